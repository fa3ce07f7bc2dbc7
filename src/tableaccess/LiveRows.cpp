/*
 * Holds the record numbers of a result as runs of consecutive numbers. Each run keeps its first
 * number, its length and the index of its first row, and rows_ is their total. A lookup finds the
 * run by binary search on starting rows. Appending extends the last run when numbers continue it,
 * and erasing trims or splits one run, then shifts the starting rows of the runs after it.
 */
#include "tableaccess/LiveRows.h"

#include <cassert>
#include <algorithm>

namespace rts {

size_t LiveRows::RunOf(size_t row) const {
  // upper_bound finds the first run starting after the row; the run before it holds it. With runs
  // starting at rows 0, 2 and 4, row 3 gives index 2 - 1 = 1.
  const auto at = std::upper_bound(runs_.begin(), runs_.end(), row,
                                   [](size_t r, const Run& run) { return r < run.row; });
  return static_cast<size_t>(at - runs_.begin()) - 1;
}

int64_t LiveRows::operator[](size_t row) const {
  assert(row < rows_ && "a row of the result");
  const Run& run = runs_[RunOf(row)];
  return run.first + static_cast<int64_t>(row - run.row);
}

void LiveRows::clear() {
  runs_.clear();
  rows_ = 0;
}

void LiveRows::push_back(int64_t rowid) { AppendRun(rowid, 1); }

void LiveRows::AppendRun(int64_t first, uint64_t count) {
  if (count == 0) return;
  // A number continuing the last run extends it: a run 1..2 followed by 3 becomes 1..3.
  if (!runs_.empty() && runs_.back().first + static_cast<int64_t>(runs_.back().count) == first) {
    runs_.back().count += count;
  } else {
    runs_.push_back({first, count, rows_});
  }
  rows_ += count;
  assert(runs_.back().row + runs_.back().count == rows_ && "the runs add up to the rows");
}

void LiveRows::erase(size_t row) {
  assert(row < rows_ && "a row of the result");
  const size_t k = RunOf(row);
  Run& run = runs_[k];
  const uint64_t at = row - run.row;
  if (run.count == 1) {
    runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(k));
  } else if (at == 0) {
    ++run.first;
    --run.count;
  } else if (at == run.count - 1) {
    --run.count;
  } else {
    // The run splits around the row: its tail becomes a run of its own.
    const Run tail{run.first + static_cast<int64_t>(at) + 1, run.count - at - 1, run.row + at};
    run.count = at;
    runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(k) + 1, tail);
  }
  // The runs after it start one row earlier.
  for (Run& r : runs_)
    if (r.row > row) --r.row;
  --rows_;
  assert(runs_.empty() ? rows_ == 0 : runs_.back().row + runs_.back().count == rows_);
}

}  // namespace rts
