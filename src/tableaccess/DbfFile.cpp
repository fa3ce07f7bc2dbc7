#include "tableaccess/DbfFile.h"

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace rts::dbf {

namespace {

constexpr uint64_t kBlockBytes = 1u << 20;      // appends written at once in a transaction
constexpr uint64_t kMostWaiting = 65536;         // records waiting at most
constexpr long long kLongestWaitMs = 250;        // the longest a record waits
constexpr long long kLockWaitMs = 2000;          // for another writer to finish
constexpr long long kLockPollMs = 10;

long long NowMs() {
  timespec t {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// "" when every field is of a type the record code writes; else the first
// field that is not, named with its type (a letter, or its code).
std::string WhyNotWritable(const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    if (Writable(f)) continue;
    char type[8];
    const auto t = static_cast<unsigned char>(f.type);
    if (t > 0x20 && t < 0x7F) std::snprintf(type, sizeof type, "%c", t);
    else std::snprintf(type, sizeof type, "0x%02X", t);
    return EngineText("поле ") + f.name + EngineText(" (тип ") + type +
           EngineText(") не записывается: записываются только поля типов C, N, F, L и D");
  }
  return {};
}

}  // namespace

DbfFile::DbfFile(std::string osPath, std::string name) : path_(std::move(osPath)), name_(std::move(name)) {
  OpenFile();
  try {
    LoadHeader();
  } catch (...) {
    // No object, so no destructor: the file is closed here.
    ::close(fd_);
    throw;
  }
}

DbfFile::~DbfFile() {
  if (locked_) {
    try {
      if (transaction_) CommitTransaction();
    } catch (const std::exception&) {
      // Nothing to report to: the file was left valid by the failed write.
    }
    Unlock();
  }
  if (fd_ >= 0) ::close(fd_);
}

std::string DbfFile::Where() const { return TableFileText(name_, Utf8ToCp1251(path_)); }

void DbfFile::OpenFile() {
  Changed();
  if (fd_ >= 0) ::close(fd_);
  locked_ = false;  // a lock belongs to the descriptor closed
  openError_ = 0;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    openError_ = errno;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw FileError(Where() + EngineText("файл не открывается"), errno);
}

void DbfFile::RememberState() {
  if (::fstat(fd_, &seen_) != 0) throw FileError(Where() + EngineText("нельзя узнать состояние файла"), errno);
}

// Reads and checks the header (DecodeHeader checks every length against the
// file's size and the fields, so that no later read runs past the end).
void DbfFile::LoadHeader() {
  Changed();
  RememberState();
  const uint64_t size = static_cast<uint64_t>(seen_.st_size);
  std::string bytes(std::min<uint64_t>(size, kHeadBytes), '\0');
  try {
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      throw StatementError(EngineText("заголовок не читается"));
    bytes.resize(NeededBytes(bytes, size));
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      throw StatementError(EngineText("заголовок не читается"));
    Header h = DecodeHeader(bytes, size);
    if (h.fields != fields_) {
      ++layoutVersion_;
      writeRefusal_ = WhyNotWritable(h.fields);
      if (!writeRefusal_.empty()) writeRefusal_ = Where() + writeRefusal_;
    }
    fields_ = std::move(h.fields);
    headerLength_ = h.headerLength;
    recordLength_ = h.recordLength;
    count_ = h.recordCount;
  } catch (const TableError& e) {
    throw TableError(e.code(), Where() + e.what());
  }
}

bool DbfFile::Refresh(bool thorough) {
  struct stat now {};
  if (!thorough) {
    // The open file's identity, size and links, but not its times: asking
    // for those makes the kernel stamp every following write with a fine
    // new time, which doubles the cost of a single-record statement.
    struct statx x {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_NLINK, &x) != 0)
      throw FileError(Where() + EngineText("нельзя узнать состояние файла"), errno);
    if (x.stx_nlink > 0 && x.stx_ino == seen_.st_ino && static_cast<off_t>(x.stx_size) == seen_.st_size)
      return false;
    // Removed, replaced or changed in size: look again by name.
  }
  if (::stat(path_.c_str(), &now) != 0) throw FileError(Where() + EngineText("файла больше нет"), errno);
  if (SameState(now, seen_)) return false;
  DropWaiting();
  if (now.st_ino != seen_.st_ino || now.st_dev != seen_.st_dev) OpenFile();
  const std::vector<Field> before = fields_;
  LoadHeader();
  return fields_ != before;
}

DbfFile::Snapshot DbfFile::Now() const {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) throw FileError(Where() + EngineText("нельзя узнать состояние файла"), errno);
  return Snapshot{generation_, now.st_ino, now.st_size, now.st_mtim, now.st_ctim};
}

uint64_t DbfFile::Read(uint64_t first, uint64_t n, char* out) {
  uint64_t done = 0;
  // Records already on disk.
  if (first < count_) {
    const uint64_t want = std::min(n, count_ - first);
    const uint64_t bytes = want * recordLength_;
    uint64_t got = 0;
    while (got < bytes) {
      const ssize_t r = ::pread(fd_, out + got, bytes - got, headerLength_ + first * recordLength_ + got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<uint64_t>(r);
    }
    done = got / recordLength_;
    if (done < want) return done;  // the file was cut while we read
  }
  // Records still waiting to be written.
  while (done < n && first + done >= count_ && first + done < count_ + appended_) {
    std::memcpy(out + done * recordLength_, appendBuf_.data() + (first + done - count_) * recordLength_,
                recordLength_);
    ++done;
  }
  return done;
}

std::optional<TableRoom> RoomOfTable(const std::string& osPath) {
  try {
    const DbfFile file(osPath, "");
    const uint64_t records = file.RecordCount();
    return TableRoom{records, records + file.Room()};
  } catch (const TableError&) {
    return std::nullopt;
  }
}

std::vector<uint64_t> DbfFile::DeletedRecords() {
  std::vector<uint64_t> deleted;
  const uint64_t count = RecordCount();
  const uint64_t block = std::max<uint64_t>(1, (uint64_t{8} << 20) / recordLength_);
  std::string buf(std::min(block, std::max<uint64_t>(count, 1)) * recordLength_, '\0');
  for (uint64_t first = 0; first < count;) {
    const uint64_t want = std::min(block, count - first);
    const uint64_t got = Read(first, want, buf.data());
    if (got < want) throw StatementError(Where() + EngineText("файл укоротили во время чтения"));
    for (uint64_t k = 0; k < got; ++k)
      if (buf[k * recordLength_] == '*') deleted.push_back(first + k);
    first += got;
  }
  return deleted;
}

std::string DbfFile::BlankRecord() const { return std::string(recordLength_, ' '); }

// ---------------------------------------------------------------------------
// The lock

void DbfFile::Lock() {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  const long long deadline = NowMs() + kLockWaitMs;
  while (::fcntl(fd_, F_OFD_SETLK, &l) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
      throw FileError(Where() + EngineText("файл нельзя заблокировать для записи"), errno);
    if (NowMs() >= deadline) throw BusyError(Where() + EngineText(kTableBusyText));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
  locked_ = true;
}

void DbfFile::Unlock() {
  if (!locked_) return;
  struct flock l {};
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  ::fcntl(fd_, F_OFD_SETLK, &l);
  locked_ = false;
}

void DbfFile::BeginStatement(bool transaction) {
  if (locked_) return;
  if (openError_ != 0) throw FileError(Where() + EngineText("в файл нельзя писать"), openError_);
  Lock();
  try {
    LookUnderLock();
  } catch (...) {
    Unlock();
    throw;
  }
  transaction_ = transaction;
  written_ = false;
  lastWrite_ = NowMs();
  statementStart_ = 0;
}

// The file as another writer may have left it: read again when it changed
// (a file replaced under its name is opened, and locked, anew).
void DbfFile::LookUnderLock() {
  for (int look = 0;; ++look) {
    const int fd = fd_;
    Refresh(false);
    if (fd_ == fd) break;
    if (look == 3) throw FileError(Where() + EngineText("файл всё время заменяют"), 0);
    Lock();  // the file that replaced it
  }
}

// ---------------------------------------------------------------------------
// Changes

void DbfFile::CheckWritable() const {
  if (!writeRefusal_.empty()) throw StatementError(writeRefusal_);
}

uint64_t DbfFile::Room() const {
  const uint64_t most = MaxRecords(headerLength_, recordLength_);
  return most > RecordCount() ? most - RecordCount() : 0;
}

// The statement is refused whole: the message names the room it had when
// it began (its own appends are dropped with it).
void DbfFile::CheckRoom() const {
  if (Room() > 0) return;
  const uint64_t most = MaxRecords(headerLength_, recordLength_);
  const uint64_t before = count_ + statementStart_;
  throw TableFullError(Where() + EngineText(TableLimitReason(most > before ? most - before : 0)));
}

void DbfFile::Append(const char* record) {
  Changed();
  CheckWritable();
  CheckRoom();
  appendBuf_.append(record, recordLength_);
  ++appended_;
}

char* DbfFile::NewRecord() {
  Changed();
  CheckWritable();
  CheckRoom();
  appendBuf_.append(recordLength_, ' ');
  ++appended_;
  return appendBuf_.data() + appendBuf_.size() - recordLength_;
}

void DbfFile::DropNewRecord() {
  Changed();
  appendBuf_.resize(appendBuf_.size() - recordLength_);
  --appended_;
}

void DbfFile::Overwrite(uint64_t index, const char* record) {
  Changed();
  CheckWritable();
  if (index >= count_ + appended_)
    throw StatementError(Where() + EngineText("нет записи ") + std::to_string(index + 1));
  if (index >= count_) {
    std::memcpy(appendBuf_.data() + (index - count_) * recordLength_, record, recordLength_);
    return;
  }
  WriteAt(headerLength_ + index * recordLength_, record, recordLength_);
  RememberState();
}

void DbfFile::Delete(uint64_t index) {
  Changed();
  CheckWritable();
  if (index >= count_ + appended_)
    throw StatementError(Where() + EngineText("нет записи ") + std::to_string(index + 1));
  if (index >= count_)
    appendBuf_[(index - count_) * recordLength_] = '*';
  else
    deleted_.push_back(index);
}

void DbfFile::EndStatement() {
  if (!locked_) return;
  if (!deleted_.empty()) ApplyDeletions();
  if (!transaction_ || appended_ >= kMostWaiting || appendBuf_.size() >= kBlockBytes ||
      (appended_ > 0 && NowMs() - lastWrite_ >= kLongestWaitMs))
    WriteAppends();
  statementStart_ = appended_;
}

void DbfFile::FinishStatement() {
  if (!transaction_) Unlock();
}

void DbfFile::AbortStatement() {
  if (appended_ != statementStart_ || !deleted_.empty()) Changed();
  appendBuf_.resize(statementStart_ * recordLength_);
  appended_ = statementStart_;
  deleted_.clear();
  if (!transaction_) Unlock();
}

void DbfFile::CommitTransaction() {
  if (!locked_) {
    transaction_ = false;
    return;
  }
  struct Release {
    DbfFile* f;
    ~Release() {
      f->transaction_ = false;
      f->Unlock();
    }
  } release{this};
  WriteAppends();
  if (written_ && ::fsync(fd_) != 0) throw FileError(Where() + EngineText("файл не сбрасывается на диск"), errno);
}

// Deletions of the statement: the flag byte '*', or, when no live record
// is left, the file cut back to its header.
void DbfFile::ApplyDeletions() {
  if (!std::is_sorted(deleted_.begin(), deleted_.end()))  // a scan deletes in order
    std::sort(deleted_.begin(), deleted_.end());
  deleted_.erase(std::unique(deleted_.begin(), deleted_.end()), deleted_.end());
  // Are any records left?  Count the flags, the pending deletions included.
  bool anyLeft = false;
  for (size_t k = 0; k < appended_ && !anyLeft; ++k) anyLeft = appendBuf_[k * recordLength_] != '*';
  if (!anyLeft) {
    // Blocks of up to 1 MiB, no larger than the table.
    const uint64_t block = std::clamp<uint64_t>((1u << 20) / recordLength_, 1, std::max<uint64_t>(count_, 1));
    std::string buf(block * recordLength_, '\0');
    auto del = deleted_.begin();
    for (uint64_t first = 0; first < count_ && !anyLeft; first += block) {
      const uint64_t n = Read(first, std::min(block, count_ - first), buf.data());
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t index = first + k;
        while (del != deleted_.end() && *del < index) ++del;
        if (del != deleted_.end() && *del == index) continue;
        if (buf[k * recordLength_] != '*') {
          anyLeft = true;
          break;
        }
      }
    }
  }
  if (anyLeft) {
    for (uint64_t index : deleted_) WriteAt(headerLength_ + index * recordLength_, "*", 1);
    deleted_.clear();
    if (appended_ == 0) WriteDateAndCount();
    return;
  }
  // All records are gone: the file is cut back to its header.  The count
  // goes first and the mark after it, so that a reader meanwhile sees whole
  // records or none.
  deleted_.clear();
  DropWaiting();
  count_ = 0;
  WriteDateAndCount();
  WriteAt(headerLength_, &kEndOfRecords, 1);
  if (::ftruncate(fd_, headerLength_) != 0) throw FileError(Where() + EngineText("файл нельзя укоротить"), errno);
  seen_.st_size = headerLength_;
}

// The waiting records at the end, 0x1A after them, then the count.  A large
// block (a transaction's) is written all but its first byte first, so that
// the old mark 0x1A stays right after the counted records until the block
// is whole; its first byte then makes the new records readable, and the
// count follows.  A process killed at any point leaves whole records before
// the mark, the count at most theirs.  On a failure the file is cut back to
// the counted records and the waiting ones are dropped.
void DbfFile::WriteAppends() {
  if (appended_ == 0) return;
  const uint64_t end = headerLength_ + count_ * recordLength_;
  const uint64_t before = count_;
  try {
    if (transaction_) CheckStillThere();
    appendBuf_.push_back(kEndOfRecords);
    if (transaction_) {
      // A mark first, should the counted records be followed by others'.
      if (static_cast<uint64_t>(seen_.st_size) > end + 1) WriteAt(end, &kEndOfRecords, 1);
      WriteAt(end + 1, appendBuf_.data() + 1, appendBuf_.size() - 1);
      WriteAt(end, appendBuf_.data(), 1);
    } else {
      WriteAt(end, appendBuf_.data(), appendBuf_.size());
    }
    count_ += appended_;
    WriteDateAndCount();
    // What lay beyond the old mark (a block of a writer that was killed
    // before its count) and beyond the new one goes.
    const uint64_t size = headerLength_ + count_ * recordLength_ + 1;
    if (static_cast<uint64_t>(seen_.st_size) > size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      throw FileError(Where() + EngineText("файл нельзя укоротить"), errno);
  } catch (const TableError&) {
    count_ = before;
    RestoreEnd(end);
    DropWaiting();
    throw;
  }
  seen_.st_size = static_cast<off_t>(headerLength_ + count_ * recordLength_ + 1);
  DropWaiting();
  written_ = true;
  lastWrite_ = NowMs();
}

// The date of the last update and the record count.
void DbfFile::WriteDateAndCount() {
  const std::time_t t = std::time(nullptr);
  if (t != dateTime_) {
    std::tm tm {};
    localtime_r(&t, &tm);
    date_ = {static_cast<uint8_t>(tm.tm_year % 256), static_cast<uint8_t>(tm.tm_mon + 1),
             static_cast<uint8_t>(tm.tm_mday)};
    dateTime_ = t;
  }
  const auto bytes = EncodeDateAndCount(date_, static_cast<uint32_t>(count_));
  WriteAt(kCountOffset, bytes.data(), bytes.size());
  written_ = true;
}

// While a transaction writes, the file must still be the one in the folder:
// records written into a removed file would be lost without a word.
void DbfFile::CheckStillThere() {
  struct stat mine {}, named {};
  if (::fstat(fd_, &mine) != 0) throw FileError(Where() + EngineText("нельзя узнать состояние файла"), errno);
  if (mine.st_nlink == 0) throw FileError(Where() + EngineText("файл удалён во время записи"), 0);
  if (::stat(path_.c_str(), &named) != 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev)
    throw FileError(Where() + EngineText("файл заменён во время записи"), 0);
}

// After a failed write: the counted records, 0x1A after them, nothing more.
void DbfFile::RestoreEnd(uint64_t end) {
  Changed();
  if (::ftruncate(fd_, static_cast<off_t>(end)) == 0) {
    const bool marked = ::pwrite(fd_, &kEndOfRecords, 1, static_cast<off_t>(end)) == 1;
    seen_.st_size = static_cast<off_t>(end + (marked ? 1 : 0));
  }
}

void DbfFile::DropWaiting() {
  if (appended_ != 0 || !deleted_.empty()) Changed();
  appended_ = 0;
  statementStart_ = 0;
  appendBuf_.clear();
  deleted_.clear();
}

void DbfFile::WriteAt(uint64_t offset, const char* data, size_t size) {
  Changed();
  size_t done = 0;
  while (done < size) {
    const ssize_t r = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw FileError(Where() + EngineText("запись в файл не удалась"), r < 0 ? errno : EIO);
    done += static_cast<size_t>(r);
  }
}

}  // namespace rts::dbf
