#include "tableaccess/DbfFile.h"

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"

#include <cassert>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace rts::dbf {

namespace {

constexpr uint64_t kBlockBytes = 1u << 20;      // appends written at once in a transaction
constexpr uint64_t kWriteBackBytes = 8u << 20;  // written blocks sent on to the disk at once
constexpr uint64_t kMostWaiting = 65536;         // records waiting at most
constexpr long long kLongestWaitMs = 250;        // the longest a record waits
constexpr long long kLockWaitMs = 2000;          // for another writer to finish
constexpr long long kLockPollMs = 10;

long long NowMs() { return platform::MonotonicMs(); }

// The same file, of the same size and times.
bool SameState(const platform::FileState& a, const platform::FileState& b) {
  return a.SameFile(b) && a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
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
  LoadHeader();  // when it fails, file_ closes the file as a member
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
}

std::string DbfFile::Where() const { return TableFileText(name_, Utf8ToCp1251(path_)); }

void DbfFile::OpenFile() {
  Changed();
  file_.Close();
  locked_ = false;  // a lock belongs to the file closed
  openError_ = 0;
  ++opens_;
  int error = file_.OpenToUpdate(path_);
  if (error == EACCES || error == EROFS || error == EPERM) {
    openError_ = error;
    error = file_.OpenToRead(path_);
  }
  if (error != 0) throw FileError(Where() + EngineText("файл не открывается"), error);
}

void DbfFile::RememberState() {
  if (const int error = file_.State(seen_)) throw FileError(Where() + EngineText("нельзя узнать состояние файла"), error);
}

// Reads and checks the header (DecodeHeader checks every length against the
// file's size and the fields, so that no later read runs past the end).
void DbfFile::LoadHeader() {
  Changed();
  RememberState();
  const uint64_t size = seen_.size;
  std::string bytes(std::min<uint64_t>(size, kHeadBytes), '\0');
  try {
    ReadHead(bytes);
    bytes.resize(NeededBytes(bytes, size));
    ReadHead(bytes);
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

// The first bytes.size() bytes of the file into `bytes`, all of them.
void DbfFile::ReadHead(std::string& bytes) const {
  size_t got = 0;
  if (const int error = file_.ReadAt(bytes.data(), bytes.size(), 0, got))
    throw FileError(EngineText("заголовок не читается"), error);
  if (got != bytes.size()) throw StatementError(EngineText("заголовок не читается"));
}

bool DbfFile::Refresh(bool thorough) {
  if (!thorough) {
    // The open file's identity, size and links, but not its times: asking
    // for those makes the kernel stamp every following write with a fine
    // new time, which doubles the cost of a single-record statement.
    platform::FileState quick;
    if (const int error = file_.QuickState(quick))
      throw FileError(Where() + EngineText("нельзя узнать состояние файла"), error);
    if (quick.links > 0 && quick.inode == seen_.inode && quick.size == seen_.size) return false;
    // Removed, replaced or changed in size: look again by name.
  }
  platform::FileState now;
  if (const int error = platform::StateOf(path_, now)) throw FileError(Where() + EngineText("файла больше нет"), error);
  if (SameState(now, seen_)) return false;
  DropWaiting();
  if (!now.SameFile(seen_)) OpenFile();
  const std::vector<Field> before = fields_;
  LoadHeader();
  return fields_ != before;
}

DbfFile::Snapshot DbfFile::Now() const {
  platform::FileState now;
  if (const int error = file_.State(now))
    throw FileError(Where() + EngineText("нельзя узнать состояние файла"), error);
  return Snapshot{generation_, now.inode, static_cast<int64_t>(now.size), now.modifiedNs, now.changedNs};
}

uint64_t DbfFile::Read(uint64_t first, uint64_t n, char* out) {
  uint64_t done = 0;
  // Records already on disk.
  if (first < count_) {
    const uint64_t want = std::min(n, count_ - first);
    const uint64_t bytes = want * recordLength_;
    uint64_t got = 0;
    while (got < bytes) {
      size_t r = 0;
      if (const int error = file_.ReadAt(out + got, bytes - got, headerLength_ + first * recordLength_ + got, r))
        throw FileError(Where() + EngineText("ошибка чтения"), error);
      if (r == 0) break;
      got += r;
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
  const long long deadline = NowMs() + kLockWaitMs;
  while (const int error = file_.TryLockWrite()) {
    if (error != EAGAIN) throw FileError(Where() + EngineText("файл нельзя заблокировать для записи"), error);
    if (NowMs() >= deadline) throw BusyError(Where() + EngineText(kTableBusyText));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
  locked_ = true;
}

void DbfFile::Unlock() {
  if (!locked_) return;
  file_.UnlockWrite();
  locked_ = false;
}

void DbfFile::BeginStatement(bool transaction, bool writeBack) {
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
  writeBack_ = transaction && writeBack;
  written_ = false;
  lastWrite_ = NowMs();
  statementStart_ = 0;
}

// The file as another writer may have left it: read again when it changed
// (a file replaced under its name is opened, and locked, anew).
void DbfFile::LookUnderLock() {
  for (int look = 0;; ++look) {
    const unsigned opens = opens_;
    Refresh(false);
    if (opens_ == opens) break;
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
  CheckWaiting();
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
  if (index >= count_) {
    appendBuf_[(index - count_) * recordLength_] = '*';
    return;
  }
  if (deleted_.empty()) deleted_.assign((count_ + 63) / 64, 0);
  deleted_[index / 64] |= uint64_t{1} << (index % 64);
}

bool DbfFile::DeletedByStatement(uint64_t index) const {
  return index / 64 < deleted_.size() && (deleted_[index / 64] >> (index % 64) & 1) != 0;
}

void DbfFile::EndStatement() {
  if (!locked_) return;
  if (!deleted_.empty()) ApplyDeletions();
  if (!transaction_ || appended_ >= kMostWaiting || appendBuf_.size() >= kBlockBytes ||
      (appended_ > 0 && NowMs() - lastWrite_ >= kLongestWaitMs))
    WriteAppends();
  statementStart_ = appended_;
  CheckWaiting();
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
  CheckWaiting();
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
  if (written_) {
    if (const int error = file_.Sync()) throw FileError(Where() + EngineText("файл не сбрасывается на диск"), error);
  }
}

// Deletions of the statement: the flag byte '*', or, when no live record
// is left, the file cut back to its header.
void DbfFile::ApplyDeletions() {
  // Are any records left?  Count the flags, the pending deletions included.
  bool anyLeft = false;
  for (size_t k = 0; k < appended_ && !anyLeft; ++k) anyLeft = appendBuf_[k * recordLength_] != '*';
  if (!anyLeft) {
    // Blocks of up to 1 MiB, no larger than the table.
    const uint64_t block = std::clamp<uint64_t>((1u << 20) / recordLength_, 1, std::max<uint64_t>(count_, 1));
    std::string buf(block * recordLength_, '\0');
    for (uint64_t first = 0; first < count_ && !anyLeft; first += block) {
      const uint64_t n = Read(first, std::min(block, count_ - first), buf.data());
      for (uint64_t k = 0; k < n; ++k) {
        if (DeletedByStatement(first + k)) continue;
        if (buf[k * recordLength_] != '*') {
          anyLeft = true;
          break;
        }
      }
    }
  }
  if (anyLeft) {
    for (size_t w = 0; w < deleted_.size(); ++w)
      for (uint64_t bits = deleted_[w]; bits != 0; bits &= bits - 1) {
        const uint64_t index = w * 64 + static_cast<uint64_t>(std::countr_zero(bits));
        WriteAt(headerLength_ + index * recordLength_, "*", 1);
      }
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
  if (const int error = file_.Truncate(headerLength_))
    throw FileError(Where() + EngineText("файл нельзя укоротить"), error);
  seen_.size = headerLength_;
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
      if (seen_.size > end + 1) WriteAt(end, &kEndOfRecords, 1);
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
    if (seen_.size > size) {
      if (const int error = file_.Truncate(size)) throw FileError(Where() + EngineText("файл нельзя укоротить"), error);
    }
  } catch (const TableError&) {
    count_ = before;
    RestoreEnd(end);
    DropWaiting();
    throw;
  }
  seen_.size = headerLength_ + count_ * recordLength_ + 1;
  DropWaiting();
  written_ = true;
  lastWrite_ = NowMs();
  if (writeBack_) StartWriteBack(end);
}

// With writeBack_ the blocks written go to the disk while the writer goes
// on, some megabytes at a time from `from` on, so that the commit's flush
// waits only for the last of them.
void DbfFile::StartWriteBack(uint64_t from) {
  writeBackFrom_ = std::min(writeBackFrom_, from);
  const uint64_t end = headerLength_ + count_ * recordLength_;
  if (end < writeBackFrom_ + kWriteBackBytes) return;
  file_.StartWriteBack(writeBackFrom_, end - writeBackFrom_);
  writeBackFrom_ = end;
}

// The date of the last update and the record count.
void DbfFile::WriteDateAndCount() {
  const std::time_t t = std::time(nullptr);
  if (t != dateTime_) {
    const std::tm tm = platform::LocalTime(t);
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
  platform::FileState mine, named;
  if (const int error = file_.State(mine))
    throw FileError(Where() + EngineText("нельзя узнать состояние файла"), error);
  if (mine.links == 0) throw FileError(Where() + EngineText("файл удалён во время записи"), 0);
  if (platform::StateOf(path_, named) != 0 || !named.SameFile(mine))
    throw FileError(Where() + EngineText("файл заменён во время записи"), 0);
}

// After a failed write: the counted records, 0x1A after them, nothing more.
void DbfFile::RestoreEnd(uint64_t end) {
  Changed();
  if (file_.Truncate(end) == 0) {
    const bool marked = file_.WriteAt(&kEndOfRecords, 1, end) == 0;
    seen_.size = end + (marked ? 1 : 0);
  }
}

void DbfFile::CheckWaiting() const {
  assert(appendBuf_.size() == appended_ * recordLength_ && statementStart_ <= appended_ &&
         "the waiting records are those counted");
  assert((appended_ == 0 || locked_) && "records wait only under the lock");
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
  if (const int error = file_.WriteAt(data, size, offset))
    throw FileError(Where() + EngineText("запись в файл не удалась"), error);
}

}  // namespace rts::dbf
