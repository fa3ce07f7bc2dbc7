/*
 * Walks the live records of a range. Seek and Next move index_, and SkipDeleted steps over records
 * flagged '*'. Load reads a new block whenever index_ leaves the buffered records.
 */
#include "tableaccess/RecordReader.h"

#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"

#include <cassert>
#include <algorithm>

namespace rts::dbf {

namespace {
constexpr uint64_t kBlockBytes = 1u << 20;
}

bool RecordReader::Seek(uint64_t first, uint64_t end) {
  index_ = first;
  end_ = end;
  // An empty buffer makes the first Load read.
  bufCount_ = 0;
  return SkipDeleted();
}

bool RecordReader::Next() {
  ++index_;
  return SkipDeleted();
}

bool RecordReader::SkipDeleted() {
  for (; index_ < end_; ++index_) {
    if (!Load()) throw StatementError(EngineText("таблица ") + file_.Name() + EngineText(": файл укоротили во время чтения"));
    if (*record_ != '*') return true;
  }
  return false;
}

// Makes record index_ current, reading the block that holds it.
bool RecordReader::Load() {
  const uint64_t len = file_.RecordLength();
  if (index_ < bufFirst_ || index_ >= bufFirst_ + bufCount_) {
    // With a record length of 100, a block holds 10485 records, capped by the records left. A
    // record longer than 1 MiB is still read alone.
    const uint64_t n = std::min(std::max<uint64_t>(1, kBlockBytes / len), end_ - index_);
    if (buf_.size() < n * len) buf_.resize(n * len);
    bufFirst_ = index_;
    bufCount_ = file_.Read(index_, n, buf_.data());
    // Reading no records means the file is shorter than end_, which SkipDeleted raises as an
    // error.
    if (bufCount_ == 0) return false;
  }
  assert(index_ >= bufFirst_ && index_ < bufFirst_ + bufCount_ && "the current record is in the block");
  record_ = buf_.data() + (index_ - bufFirst_) * len;
  return true;
}

}  // namespace rts::dbf
