#include "RTS/PackedReport.h"

#include <archive.h>
#include <archive_entry.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "Utils/FileTexts.h"

namespace rts {

namespace {

// ---------------------------------------------------------------------------
// Decoders: each unpacks on demand, on whatever thread calls it.

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to `cap` unpacked bytes into `out`; 0 at the end.  Throws on damage.
  virtual size_t Produce(char* out, size_t cap) = 0;
  std::atomic<size_t> packed{0};  // bytes of the file taken; its size at the end
  size_t sizeHint = 0;
};

size_t FileSize(const platform::File& file) {
  platform::FileStatus st;
  return file.Status(st) == 0 && st.kind == platform::FileKind::Regular ? static_cast<size_t>(st.size) : 0;
}

std::runtime_error Damaged(const std::string& name, const std::string& reason) {
  return std::runtime_error("Сжатый файл " + name + " поврежден: " + reason);
}

std::runtime_error ZipDamaged(const std::string& name, const std::string& reason) {
  return std::runtime_error("Архив " + name + " поврежден: " + reason);
}

// Reads at an offset; throws on a read error.
size_t ReadAt(const platform::File& file, void* buf, size_t n, size_t at, const std::string& name) {
  size_t got = 0;
  if (const int error = file.ReadAt(buf, n, at, got))
    throw std::runtime_error(ReadErrorText(name, platform::ErrorText(error)));
  return got;
}

const char* IsalReason(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK:
      return "неверный блок сжатых данных";
    case ISAL_INVALID_SYMBOL:
    case ISAL_INVALID_LOOKBACK:
      return "неверные сжатые данные";
    case ISAL_INVALID_WRAPPER:
      return "неверный заголовок gzip";
    case ISAL_UNSUPPORTED_METHOD:
      return "неизвестный способ сжатия";
    case ISAL_INCORRECT_CHECKSUM:
      return "не сходится контрольная сумма";
    default:
      return "ошибка распаковки";
  }
}

// gzip members, one after the other, through ISA-L.  Each member's CRC and
// length are checked against its trailer by the library.  After the last
// member only zero bytes may follow (the padding some writers leave).
//
// Invariant: state_.next_in/avail_in are the bytes of in_ not yet taken;
// fileAt_ is the file offset just past in_'s bytes, so the file's bytes
// taken are fileAt_ - avail_in.
class GzipDecoder final : public Decoder {
 public:
  GzipDecoder(const platform::File& file, std::string name) : file_(file), name_(std::move(name)), in_(size_t{1} << 20) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP;
    if (const size_t size = FileSize(file); size >= 18) {
      unsigned char tail[4];
      if (ReadAt(file, tail, 4, size - 4, name_) == 4)
        sizeHint = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<size_t>(tail[3]) << 24;
    }
  }

  size_t Produce(char* out, size_t cap) override {
    if (end_) return 0;
    state_.next_out = reinterpret_cast<uint8_t*>(out);
    state_.avail_out = static_cast<uint32_t>(std::min<size_t>(cap, UINT32_MAX));
    const uint32_t room = state_.avail_out;
    while (state_.avail_out > 0) {
      if (state_.block_state == ISAL_BLOCK_FINISH) {
        if (!NextMember()) {
          end_ = true;
          break;
        }
        continue;
      }
      if (state_.avail_in == 0) Fill(1);
      const uint32_t outBefore = state_.avail_out, inBefore = state_.avail_in;
      const int ret = isal_inflate(&state_);
      if (ret < 0) throw Damaged(name_, IsalReason(ret));
      const bool moved = state_.avail_out != outBefore || state_.avail_in != inBefore;
      if (!moved && state_.block_state != ISAL_BLOCK_FINISH) {
        // Nothing more can come: the file ends inside a member.
        throw Damaged(name_, "файл обрывается до конца сжатых данных");
      }
    }
    assert(InputHeld());
    packed = fileAt_ - state_.avail_in;
    return room - state_.avail_out;
  }

 private:
  // The invariant's first half: the bytes waiting lie inside in_, and no
  // more of them than the file gave.
  bool InputHeld() const {
    if (state_.avail_in == 0) return true;
    return state_.next_in >= in_.data() && state_.next_in + state_.avail_in <= in_.data() + in_.size() &&
           state_.avail_in <= fileAt_;
  }

  // Reads until at least `n` bytes are waiting, or the file ends; the bytes
  // waiting move to the front of in_ first.
  void Fill(size_t n) {
    if (state_.avail_in > 0 && state_.next_in != in_.data())
      std::memmove(in_.data(), state_.next_in, state_.avail_in);
    state_.next_in = in_.data();
    while (state_.avail_in < n && !eof_) {
      const size_t got = ReadAt(file_, in_.data() + state_.avail_in, in_.size() - state_.avail_in, fileAt_, name_);
      if (got == 0) eof_ = true;
      fileAt_ += got;
      state_.avail_in += static_cast<uint32_t>(got);
    }
    assert(InputHeld());
  }

  // After a member: true when another one follows (the state is then set
  // for it), false at the end of the file.
  bool NextMember() {
    Fill(2);
    if (state_.avail_in == 0) return false;
    if (state_.avail_in >= 2 && state_.next_in[0] == 0x1F && state_.next_in[1] == 0x8B) {
      uint8_t* in = state_.next_in;
      const uint32_t avail = state_.avail_in;
      isal_inflate_reset(&state_);
      state_.crc_flag = ISAL_GZIP;
      state_.next_in = in;
      state_.avail_in = avail;
      return true;
    }
    // Only zeros may follow, up to the end of the file.
    for (;;) {
      for (uint32_t i = 0; i < state_.avail_in; ++i) {
        if (state_.next_in[i] != 0) throw Damaged(name_, "после сжатых данных посторонние байты");
      }
      state_.avail_in = 0;
      Fill(1);
      if (state_.avail_in == 0) return false;
    }
  }

  const platform::File& file_;
  std::string name_;
  std::vector<uint8_t> in_;
  size_t fileAt_ = 0;
  bool eof_ = false, end_ = false;
  inflate_state state_{};
};

// A libarchive reader over the zip archive in `file`, from its start.  The
// reader is freed also when opening it fails.
struct ArchiveReader {
  std::unique_ptr<archive, int (*)(archive*)> owner{archive_read_new(), archive_read_free};
  archive* a = owner.get();
  ArchiveReader(const platform::File& file, const std::string& name) {
    if (!a) throw std::bad_alloc();
    archive_read_support_format_zip(a);
    if (file.Rewind() != 0 || archive_read_open_fd(a, file.Descriptor(), size_t{1} << 20) != ARCHIVE_OK)
      Fail(name);
  }

  [[noreturn]] void Fail(const std::string& name) const {
    // libarchive keeps the system's error number of a failed read; its own
    // numbers for a damaged archive are EILSEQ, EINVAL and -1.
    const int error = archive_errno(a);
    if (error == ENOMEM) throw std::bad_alloc();
    if (error > 0 && error != EILSEQ && error != EINVAL)
      throw std::runtime_error(ReadErrorText(name, platform::ErrorText(error)));
    const char* why = archive_error_string(a);
    throw ZipDamaged(name, why ? why : "ошибка чтения");
  }
  // The next entry; false at the end of the archive.
  bool Next(archive_entry*& entry, const std::string& name) {
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return false;
    if (r < ARCHIVE_OK) Fail(name);
    return true;
  }
};

// Little-endian numbers of the zip format.
uint64_t Le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Where the central directory must end for the end record at `eocd` of
// the bytes `tail` (the last ones of the file, from file offset `tailAt`):
// at the record itself, or at a zip64 end record the locator before it
// names.  SIZE_MAX when the record points nowhere sensible.
uint64_t DirectoryEnd(const platform::File& file, const std::vector<unsigned char>& tail, size_t tailAt, size_t eocd,
                      const std::string& name, uint64_t& dirAt) {
  const unsigned char* r = tail.data() + eocd;
  dirAt = Le(r + 16, 4);
  uint64_t dirSize = Le(r + 12, 4);
  const uint64_t end = tailAt + eocd;
  const bool zip64 = dirAt == 0xFFFFFFFFu || dirSize == 0xFFFFFFFFu || Le(r + 10, 2) == 0xFFFF;
  if (!zip64) return dirAt + dirSize == end ? end : SIZE_MAX;
  // zip64: the locator (20 bytes) just before, naming the zip64 record.
  if (eocd < 20 || std::memcmp(tail.data() + eocd - 20, "PK\x06\x07", 4) != 0) return SIZE_MAX;
  const uint64_t record = Le(tail.data() + eocd - 20 + 8, 8);
  unsigned char z[56];
  if (record + sizeof z > tailAt + eocd - 20 || ReadAt(file, z, sizeof z, record, name) != sizeof z ||
      std::memcmp(z, "PK\x06\x06", 4) != 0)
    return SIZE_MAX;
  dirSize = Le(z + 40, 8);
  dirAt = Le(z + 48, 8);
  return dirAt + dirSize == record ? record : SIZE_MAX;
}

// A zip archive ends with its central directory and the end record after
// it (and the record's comment); a streaming reader never looks there, so
// an archive cut inside its directory, or one with bytes after its end,
// would read as good.  Both are refused, as a damaged gzip file is.
void CheckZipEnd(const platform::File& file, const std::string& name) {
  const size_t size = FileSize(file);
  constexpr size_t kRecord = 22, kMaxComment = 0xFFFF;
  const size_t tailAt = size > kRecord + kMaxComment ? size - kRecord - kMaxComment : 0;
  std::vector<unsigned char> tail(size - tailAt);
  for (size_t got = 0; got < tail.size();) {
    const size_t n = ReadAt(file, tail.data() + got, tail.size() - got, tailAt + got, name);
    if (n == 0) throw std::runtime_error("Архив " + name + " изменился во время чтения");
    got += n;
  }
  // The end record is the one whose comment reaches the end of the file.
  for (size_t at = tail.size() >= kRecord ? tail.size() - kRecord + 1 : 0; at-- > 0;) {
    if (std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0) continue;
    if (at + kRecord + Le(tail.data() + at + 20, 2) != tail.size()) continue;
    uint64_t dirAt = 0;
    const uint64_t end = DirectoryEnd(file, tail, tailAt, at, name, dirAt);
    if (end == SIZE_MAX || dirAt > end) throw ZipDamaged(name, "оглавление архива не там, где указывает его конец");
    return;
  }
  throw ZipDamaged(name, "нет конца архива: файл обрезан или после архива посторонние байты");
}

bool IsFile(archive_entry* e) { return archive_entry_filetype(e) == AE_IFREG; }

std::string EntryName(archive_entry* e) {
  if (const char* utf8 = archive_entry_pathname_utf8(e)) return utf8;
  if (const char* raw = archive_entry_pathname(e)) return raw;
  return "?";
}

// The chosen file of a zip archive through libarchive, which checks its CRC
// as the file ends.  The archive is read twice: once for the names of its
// files, once up to the chosen one.
class ZipDecoder final : public Decoder {
 public:
  ZipDecoder(const platform::File& file, const std::string& name) : name_(name), size_(FileSize(file)) {
    CheckZipEnd(file, name);
    std::vector<std::string> files;
    {
      ArchiveReader list(file, name);
      for (archive_entry* e; list.Next(e, name);)
        if (IsFile(e)) files.push_back(EntryName(e));
    }
    const size_t chosen = ChooseZipMember(files, name);
    reader_ = std::make_unique<ArchiveReader>(file, name);
    size_t k = 0;
    for (archive_entry* e; reader_->Next(e, name);) {
      if (!IsFile(e)) continue;
      if (k++ < chosen) continue;
      if (archive_entry_is_encrypted(e))
        throw std::runtime_error("Архив " + name + ": файл " + EntryName(e) + " зашифрован, его не прочитать");
      if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
        sizeHint = static_cast<size_t>(archive_entry_size(e));
      return;
    }
    throw std::runtime_error("Архив " + name + " изменился во время чтения");
  }

  size_t Produce(char* out, size_t cap) override {
    const la_ssize_t n = archive_read_data(reader_->a, out, cap);
    if (n < 0) reader_->Fail(name_);
    packed = n == 0 ? size_ : static_cast<size_t>(std::max<la_int64_t>(0, archive_filter_bytes(reader_->a, -1)));
    return static_cast<size_t>(n);
  }

 private:
  std::string name_;
  size_t size_;
  std::unique_ptr<ArchiveReader> reader_;
};

// ---------------------------------------------------------------------------
// Unpacking ahead of the reader, on a thread of its own.
//
// Invariant: full_ holds at most kAhead blocks, unpacked and not yet read,
// in order; cur_ is the block being read, its bytes before curAt_ handed
// out; spare_ holds blocks to reuse.  finished_ is set once the worker has
// stopped, error_ then holding what stopped it (null at the end of the
// data).  Without a worker (no thread to be had) Read unpacks itself.
class Pipelined final : public UnpackedReport {
 public:
  explicit Pipelined(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~Pipelined() override {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  size_t Read(char* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const size_t got =
          worker_.joinable() ? TakeUnpacked(buf + done, n - done) : decoder_->Produce(buf + done, n - done);
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  size_t PackedBytesRead() const override { return decoder_->packed.load(); }
  size_t SizeHint() const override { return decoder_->sizeHint; }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kAhead = 4;
  struct Block {
    std::vector<char> bytes;
    size_t size = 0;
  };

  // Up to `n` bytes of the blocks the worker unpacked: what is left of the
  // current one, else of the next, waited for; 0 at the end of the data.
  size_t TakeUnpacked(char* buf, size_t n) {
    while (curAt_ == cur_.size) {
      std::unique_lock<std::mutex> lock(m_);
      if (!cur_.bytes.empty()) spare_.push_back(std::move(cur_.bytes));
      cur_ = Block{};
      curAt_ = 0;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !full_.empty() || finished_; });
      if (full_.empty()) {
        if (error_) std::rethrow_exception(error_);
        return 0;
      }
      cur_ = std::move(full_.front());
      full_.pop_front();
      assert(cur_.size > 0 && cur_.size <= cur_.bytes.size());
    }
    const size_t take = std::min(n, cur_.size - curAt_);
    std::memcpy(buf, cur_.bytes.data() + curAt_, take);
    curAt_ += take;
    return take;
  }

  void Run() {
    std::exception_ptr error;
    try {
      for (;;) {
        Block b;
        {
          std::unique_lock<std::mutex> lock(m_);
          cv_.wait(lock, [this] { return full_.size() < kAhead || stop_; });
          if (stop_) break;
          if (!spare_.empty()) {
            b.bytes = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        b.bytes.resize(kBlock);
        b.size = decoder_->Produce(b.bytes.data(), kBlock);
        if (b.size == 0) break;
        std::lock_guard<std::mutex> lock(m_);
        assert(full_.size() < kAhead);
        full_.push_back(std::move(b));
        cv_.notify_all();
      }
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m_);
    error_ = error;
    finished_ = true;
    cv_.notify_all();
  }

  std::unique_ptr<Decoder> decoder_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Block> full_;
  std::vector<std::vector<char>> spare_;
  bool stop_ = false, finished_ = false;
  std::exception_ptr error_;
  Block cur_;
  size_t curAt_ = 0;
  std::thread worker_;
};

// The unpacked bytes of another report, each read preceded by the check.
class Checked final : public UnpackedReport {
 public:
  Checked(UnpackedReport& report, std::function<void(size_t)> check) : report_(report), check_(std::move(check)) {}
  size_t Read(char* buf, size_t n) override {
    check_(handedOut_);
    const size_t got = report_.Read(buf, n);
    handedOut_ += got;
    return got;
  }
  size_t PackedBytesRead() const override { return report_.PackedBytesRead(); }
  size_t SizeHint() const override { return report_.SizeHint(); }

 private:
  UnpackedReport& report_;
  std::function<void(size_t)> check_;
  size_t handedOut_ = 0;
};

bool EndsWithTxt(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".txt";
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

ReportPacking DetectPacking(const platform::File& file, const std::string& name) {
  unsigned char head[4] = {};
  size_t got = 0;
  // A short read is retried: only the end of the file ends the look.
  while (got < sizeof head) {
    size_t more = 0;
    if (const int error = file.ReadAt(head + got, sizeof head - got, got, more))
      throw std::runtime_error(ReadErrorText(name, platform::ErrorText(error)));
    if (more == 0) break;
    got += more;
  }
  if (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) return ReportPacking::Gzip;
  if (got == 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
    return ReportPacking::Zip;
  return ReportPacking::Plain;
}

std::unique_ptr<UnpackedReport> CheckedBeforeEachRead(UnpackedReport& report, std::function<void(size_t)> check) {
  return std::make_unique<Checked>(report, std::move(check));
}

size_t ChooseZipMember(const std::vector<std::string>& files, const std::string& archive) {
  if (files.size() == 1) return 0;
  if (files.empty()) throw std::runtime_error("В архиве " + archive + " нет файлов");
  std::vector<size_t> txt;
  for (size_t i = 0; i < files.size(); ++i)
    if (EndsWithTxt(files[i])) txt.push_back(i);
  if (txt.size() == 1) return txt.front();
  if (txt.empty())
    throw std::runtime_error("В архиве " + archive + " несколько файлов, и ни один не оканчивается на .txt: " +
                             JoinNames(files));
  std::vector<std::string> names;
  for (size_t i : txt) names.push_back(files[i]);
  throw std::runtime_error("В архиве " + archive + " несколько файлов .txt, отчет не выбрать: " + JoinNames(names));
}

std::unique_ptr<UnpackedReport> OpenUnpackedReport(const platform::File& file, ReportPacking packing,
                                                   const std::string& name) {
  std::unique_ptr<Decoder> decoder;
  if (packing == ReportPacking::Gzip) decoder = std::make_unique<GzipDecoder>(file, name);
  else if (packing == ReportPacking::Zip) decoder = std::make_unique<ZipDecoder>(file, name);
  else throw std::logic_error("OpenUnpackedReport: a plain file");
  return std::make_unique<Pipelined>(std::move(decoder));
}

}  // namespace rts
