#include "tableaccess/AppendingDigest.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>
#include <exception>
#include <limits>

#include "tableaccess/DbfHeader.h"

namespace rts::dbf {

namespace {

// How much the thread reads at once, and how long it sleeps when the
// writer has counted nothing new.
constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr std::chrono::milliseconds kIdle{4};

// Today's date as a writer puts it in the header (YY MM DD, local time).
std::array<uint8_t, 3> Today() {
  const std::tm tm = platform::LocalTime(std::time(nullptr));
  return {static_cast<uint8_t>(tm.tm_year % 256), static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday)};
}

uint32_t CountIn(const char* head) {
  const auto* p = reinterpret_cast<const unsigned char*>(head);
  return uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
}

}  // namespace

AppendingDigest::AppendingDigest(const std::string& osPath) : path_(osPath), buffer_(kBlockBytes, '\0') {
  if (file_.OpenToRead(osPath) != 0 || file_.State(opened_) != 0) return;
  std::string head(kHeadBytes, '\0');
  size_t got = 0;
  if (file_.ReadAt(head.data(), head.size(), 0, got) != 0 || got != head.size()) return;
  try {
    head.resize(NeededBytes(head, opened_.size));
    if (!ReadHeader(head)) return;
    const Header h = DecodeHeader(head, opened_.size);
    headerLength_ = h.headerLength;
    recordLength_ = h.recordLength;
    expected_ = h.recordCount;
  } catch (const std::exception&) {
    return;  // no table: no digest
  }
  predicted_ = std::move(head);
  usable_ = recordLength_ > 0;
}

AppendingDigest::~AppendingDigest() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void AppendingDigest::Follow(uint64_t appends) {
  assert(!thread_.joinable());
  if (!usable_) return;
  expected_ += appends;
  if (expected_ > std::numeric_limits<uint32_t>::max()) {
    usable_ = false;
    return;
  }
  const auto bytes = EncodeDateAndCount(Today(), static_cast<uint32_t>(expected_));
  std::copy(bytes.begin(), bytes.end(), predicted_.begin() + kCountOffset);
  sha_.Update(predicted_.data(), predicted_.size());
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    usable_ = false;  // no thread, no digest: the writer goes on all the same
  }
}

// Hashes what the header counts until told to stop or a read fails.
void AppendingDigest::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && !failed_) {
    lock.unlock();
    const bool more = HashCounted();
    lock.lock();
    if (!more) wake_.wait_for(lock, kIdle, [this] { return stop_; });
  }
}

// The records the header counts now, hashed; false when there were none
// new (or a read failed).
bool AppendingDigest::HashCounted() {
  char head[kHeadBytes];
  size_t got = 0;
  if (file_.ReadAt(head, sizeof head, 0, got) != 0 || got != sizeof head) {
    failed_ = true;
    return false;
  }
  const uint64_t counted = std::min<uint64_t>(CountIn(head), expected_);
  if (counted <= hashed_) return false;
  return HashRecords(counted);
}

// Records hashed_ .. upTo, in blocks.
bool AppendingDigest::HashRecords(uint64_t upTo) {
  const uint64_t perBlock = std::max<uint64_t>(1, buffer_.size() / recordLength_);
  while (hashed_ < upTo) {
    const uint64_t n = std::min(perBlock, upTo - hashed_);
    const size_t bytes = static_cast<size_t>(n * recordLength_);
    size_t got = 0;
    if (file_.ReadAt(buffer_.data(), bytes, headerLength_ + hashed_ * recordLength_, got) != 0 || got != bytes) {
      failed_ = true;
      return false;
    }
    sha_.Update(buffer_.data(), bytes);
    hashed_ += n;
  }
  return true;
}

bool AppendingDigest::ReadHeader(std::string& bytes) const {
  size_t got = 0;
  return file_.ReadAt(bytes.data(), bytes.size(), 0, got) == 0 && got == bytes.size();
}

std::optional<FileDigest> AppendingDigest::Finish() {
  if (!thread_.joinable()) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (failed_) return std::nullopt;
  // The table predicted, still the file of that name?
  std::string head(predicted_.size(), '\0');
  platform::FileState now, named;
  if (!ReadHeader(head) || head != predicted_) return std::nullopt;
  if (file_.State(now) != 0 || platform::StateOf(path_, named) != 0 || !named.SameFile(now)) return std::nullopt;
  if (!HashRecords(expected_)) return std::nullopt;
  // What follows the records (the end mark), as a plain read takes it.
  uint64_t at = headerLength_ + expected_ * recordLength_;
  if (now.size < at) return std::nullopt;
  while (at < now.size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), now.size - at));
    size_t got = 0;
    if (file_.ReadAt(buffer_.data(), want, at, got) != 0 || got != want) return std::nullopt;
    sha_.Update(buffer_.data(), got);
    at += got;
  }
  return FileDigest{now.size, sha_.HexDigest()};
}

}  // namespace rts::dbf
