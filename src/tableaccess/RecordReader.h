// RecordReader: the live records of a table, read front to back in blocks.
//
// The reader of the "dbf" module's scans, apart from the SQL glue: it asks
// DbfFile for about 1 MiB of records at a time (the records still waiting
// in a transaction included) and steps over the records flagged deleted.
// A record is valid until the next call.  A file cut by another program
// while it is read is a TableError.
#pragma once

#include <cstdint>
#include <string>

namespace rts::dbf {

class DbfFile;

class RecordReader {
 public:
  explicit RecordReader(DbfFile& file) : file_(file) {}

  // Positions on the first live record of the records [first, end);
  // false when there is none.
  bool Seek(uint64_t first, uint64_t end);
  // The next live record; false at the end.
  bool Next();
  // The current record (RecordLength bytes, flag first) and its 0-based number.
  const char* Record() const { return record_; }
  uint64_t Index() const { return index_; }

 private:
  // Invariant: buf_ holds the records bufFirst_ .. bufFirst_ + bufCount_ - 1
  // as read; record_ points at record index_ in it while index_ < end_.
  bool SkipDeleted();
  bool Load();

  DbfFile& file_;
  std::string buf_;
  uint64_t bufFirst_ = 0, bufCount_ = 0;
  uint64_t index_ = 0, end_ = 0;
  const char* record_ = nullptr;
};

}  // namespace rts::dbf
