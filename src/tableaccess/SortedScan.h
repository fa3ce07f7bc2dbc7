// SortedScan: the rows of one table in the order an ORDER BY asks for (a
// GROUP BY asks SQLite for an order too), built in one pass over the file.
//
// SQLite's own sorter copies every row into records of its own; the
// turnovers group ten million records by a few hundred securities, and this
// does it many times faster.  Only the columns the statement uses are
// kept: each sort column as a 32-bit number of its distinct value, the
// other used columns as their bytes, the record number in 32 bits (a
// dBASE III header counts records in 32 bits): a row of the turnover's
// grouping by security takes 32 bytes.  Values are ordered as SQLite orders
// them (CompareValues: NULL, numbers, text byte by byte), descending terms
// reversed, and equal keys keep the file's order.  The module offers the
// plan only when the used columns fit in memory (Fits).
//
// A file whose records already stand in that order (a result table written
// in it, as the turnover grid reads CLOb.DBF) is read as it stands: a key's
// value gets a new number only where it differs from the record before, no
// value is looked up or ranked, nothing is sorted.  The first record out of
// order ends that attempt (in an unsorted file, within the first few) and
// the file is read again the usual way.
//
// Sorted first by one field, the scan is also an index over that field:
// EqualRange finds the rows of one value (the module keeps such a scan for
// the statements that ask for "col = value", see DbfVtab.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Utils/LargeArray.h"
#include "tableaccess/FieldCodec.h"

namespace rts::dbf {

class DbfFile;

class SortedScan {
 public:
  struct Key {
    int column;  // field index; -1: the record number
    bool desc;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The plan as the module hands it from xBestIndex to xFilter: "u" and the
  // used columns in hex (bit i: field i; bit 63: field 63 and after), then
  // "k<column>" with "d" for a descending term, per sort term.
  static std::string Plan(uint64_t usedColumns, const std::vector<Key>& keys);
  // False when `plan` is not one, or names a field past `fieldCount`.
  static bool ParsePlan(const char* plan, size_t fieldCount, uint64_t& usedColumns, std::vector<Key>& keys);

  // True when a scan of `records` records with these used columns and keys
  // fits the memory the engine gives a sort: a quarter of the machine's
  // memory, at least 256 MiB.  The estimate counts every key's bytes as if
  // all its values differed.
  static bool Fits(const std::vector<Field>& fields, uint64_t records, uint64_t usedColumns,
                   const std::vector<Key>& keys);

  // Reads every live record of `file` once and sorts the rows.  TableError
  // when the file is cut while it is read.
  SortedScan(DbfFile& file, uint64_t usedColumns, std::vector<Key> keys);

  size_t Rows() const { return rows_; }
  // The rows [first, end) whose first sort key equals `v` (CompareValues
  // 0), when that key is a field in ascending order: the scan then serves
  // as an index over the field ("col = value").  Empty when none does.
  std::pair<size_t, size_t> EqualRange(const Value& v) const;
  // The 0-based record number of row `row` (in output order).
  uint64_t RecordIndex(size_t row) const { return recno_[row]; }
  // The value of field `field` in row `row`; NULL for a field the
  // statement does not use.  Text points into the scan.
  Value ValueAt(size_t row, size_t field) const;

 private:
  // The distinct values of one key column as they are met: each a number
  // (its id) and its bytes, found again by a hash of the field's bytes as
  // stored.  Two stored forms of one value (trailing blanks or NULs) may
  // take two ids; their ranks are equal all the same.
  class DistinctValues {
   public:
    explicit DistinctValues(const Field& field) : field_(field) {}
    uint32_t IdOf(const char* stored);  // the field's bytes in a record
    // The id of the value in `stored` for rows read in order: the last id
    // when the value's bytes are the last one's, else a new id (never
    // looked up, so one value may take several).
    uint32_t RunIdOf(const char* stored);
    size_t Count() const { return ends_.size(); }
    std::string_view Trimmed(size_t id) const;
    Value ValueOf(size_t id) const;  // text points into this object
    int Compare(size_t a, size_t b) const;  // CompareValues of two ids' values

   private:
    void Grow();
    // Invariant: value id's trimmed bytes are bytes_[ends_[id-1] ..
    // ends_[id]).  Filled by IdOf: its bytes as stored are
    // stored_[id * width ...], and slots_ holds, at the place its hash
    // leads to, the upper half of each value's hash and id + 1 (0: a free
    // place), at most half full.  Filled by RunIdOf: stored_ and slots_
    // stay empty.
    Field field_;
    std::string stored_, bytes_;
    std::vector<uint64_t> ends_;
    std::vector<uint64_t> slots_;
  };

  // Invariant: rows_ rows are stored in output order.  Row r has
  // recno_[r]; for sort key k the value cells_[k][ids_[r * keys_.size() + k]]
  // or, with inOrder_ (the file's records stood in that order: no sort, no
  // cells_), distinct_[k].ValueOf(that id);
  // for a used field i that is no key, slot_[i] >= 0 bytes into the row's
  // rowBytes_ bytes of arena_.  slot_[i] is -1 - k for key k, kUnused for a
  // field not used.  The texts of cells_ point into distinct_.
  static constexpr int kUnused = INT32_MIN;
  bool ReadAll(DbfFile& file, uint64_t usedColumns, bool inOrder);
  bool ComesBefore(const uint32_t* row, const uint32_t* before) const;
  void GroupFirstKeyInOrder();
  std::vector<std::vector<uint32_t>> RankDistinct(const std::vector<Field>& fields,
                                                  std::vector<uint64_t>& range);
  void Sort(const std::vector<std::vector<uint32_t>>& rankOf, const std::vector<uint64_t>& range);
  void LayOutInOrder(const LargeArray<uint32_t>& order);
  void GroupFirstKey(const std::vector<std::vector<uint32_t>>& rankOf);

  std::vector<Key> keys_;
  std::vector<Field> fields_;
  bool inOrder_ = false;
  std::vector<int> slot_;
  size_t rowBytes_ = 0;
  LargeArray<char> arena_;
  LargeArray<uint32_t> ids_;
  std::vector<DistinctValues> distinct_;  // per key
  std::vector<std::vector<Value>> cells_;  // per key: the values read
  LargeArray<uint32_t> recno_;
  size_t rows_ = 0;
  // When the first key is an ascending field: per distinct value of it, in
  // order, the value and its first row.
  std::vector<Value> groupValue_;
  std::vector<size_t> groupStart_;
};

}  // namespace rts::dbf
