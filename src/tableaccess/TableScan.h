// TableScan: the rows one cursor of the "dbf" module walks, by the plan the
// module's xBestIndex chose; the module (DbfVtab.cpp) is only the SQL glue
// around it.
//
// The plain scan reads records with RecordReader, the sorted ones come from
// a SortedScan, and the rows of "field = value" from the table's index over
// the field (KeptIndex), built by the first statement that asks and kept
// while the file's records stay the same.  Values are FieldCodec's.
// Failures are thrown as dbf::TableError (EngineError.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tableaccess/DbfFile.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/RecordReader.h"
#include "tableaccess/SortedScan.h"

struct sqlite3_value;

namespace rts::dbf {

// How a scan finds its rows: xBestIndex chooses, xFilter follows.
enum ScanPlan : int {
  kScan = 0,     // every live record, in file order
  kRowid = 1,    // the record of one rowid
  kSorted = 2,   // every live record, sorted (SortedScan; idxStr its plan)
  kIndexed = 3,  // the records whose field equals a value (argv[0]), sorted:
                 // idxStr is the plan of a SortedScan whose first key is the
                 // field, kept as the table's index (KeptIndex)
};

// Fields whose column has a number affinity (INTEGER or REAL); every other
// column has text affinity.
inline bool IsNumberColumn(const Field& f) { return f.type == 'N' || f.type == 'F' || f.type == 'L'; }

// The index of a table's last "col = value" plan (kIndexed): the rows
// sorted by the field and the statement's ORDER BY.
class KeptIndex {
 public:
  // The index of `plan` over `file`: the one kept while the file's records
  // are those it was built from, else a new one (kept in its place).
  std::shared_ptr<const SortedScan> Get(DbfFile& file, const std::string& plan, uint64_t used,
                                        std::vector<SortedScan::Key> keys);
  // Lets the index go at once (its memory with it) when `file` changed.
  void DropIfStale(const DbfFile& file);

 private:
  // Invariant: when index_ is set, it was built from the records of state_
  // by the plan plan_; it is used only while the file's snapshot is still
  // state_.
  std::shared_ptr<const SortedScan> index_;
  std::string plan_;
  DbfFile::Snapshot state_;
};

class TableScan {
 public:
  TableScan(DbfFile& file, KeptIndex& index) : file_(file), index_(index) {}

  // Starts the scan of `plan` (ScanPlan; `planText` xBestIndex's idxStr,
  // `argv` xFilter's arguments) from its first row.
  void Start(int plan, const char* planText, int argc, sqlite3_value** argv);
  // Moves to the next row; at a failure the scan is at its end.
  void Next();
  bool Eof() const { return eof_; }
  // Field `field` of the current row; the bytes of a text stay valid until
  // the scan moves.
  Value ValueAt(size_t field) const;
  // The current row's record as the file holds it (RecordLength bytes,
  // the flag first), valid until the scan moves; null for the rows of a
  // sorted or indexed plan, which keep fields only.
  const char* Record() const { return sorted_ || !reader_ ? nullptr : reader_->Record(); }
  // The current row's record number, 0-based.
  uint64_t RecordIndex() const;

 private:
  void StartIndexed(const char* plan, sqlite3_value* arg);
  void StartSorted(const char* plan);
  void StartRecords(int plan, int argc, sqlite3_value** argv);

  DbfFile& file_;
  KeptIndex& index_;
  // Invariant: at most one of reader_ and sorted_ is set; with sorted_,
  // pos_ <= end_ <= its rows, and eof_ == (pos_ >= end_).
  std::optional<RecordReader> reader_;       // kScan, kRowid
  std::shared_ptr<const SortedScan> sorted_;  // kSorted, kIndexed
  size_t pos_ = 0, end_ = 0;                  // the rows [pos_, end_) of `sorted_` left
  bool eof_ = true;
};

}  // namespace rts::dbf
