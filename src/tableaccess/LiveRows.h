// LiveRows: the record numbers of a live result, in order, as runs of
// consecutive numbers.
//
// A live result (TQuery::OpenLive) keeps only the record number (rowid) of
// each of its rows.  The rows of a whole table are its live records in
// file order, mostly consecutive numbers: ten million records without a
// deleted one are one run, so keeping them costs nothing, and a row's
// record number is found by a binary search over the runs.  The grid's
// edits change the rows: a record appended is added at the end, a record
// deleted is taken out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rts {

class LiveRows {
 public:
  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  // The record number of row `row` (0-based, row < size()).
  int64_t operator[](size_t row) const;
  void clear();
  // Adds a row with the record number `rowid` after the last one.
  void push_back(int64_t rowid);
  // Adds the rows first, first + 1, ..., first + count - 1.
  void AppendRun(int64_t first, uint64_t count);
  // Takes row `row` out; the rows after it move up by one.
  void erase(size_t row);

 private:
  struct Run {
    int64_t first;  // record number of the run's first row
    uint64_t count;
    uint64_t row;  // the run's first row
  };
  size_t RunOf(size_t row) const;
  // Invariant: runs_ are in row order, none empty, each run's `row` the sum
  // of the counts before it; rows_ the sum of all counts.
  std::vector<Run> runs_;
  size_t rows_ = 0;
};

}  // namespace rts
