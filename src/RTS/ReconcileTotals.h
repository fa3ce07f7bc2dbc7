// The check's summary (RTS/Reconcile.h): records, quantity (QTY) and amount
// (PRICE x QTY) per account or per security, on the report's side and the
// table's, summed exactly at the fields' own decimals.
//
// SummaryRows keeps its rows compact (some 40 bytes and the key's bytes a
// row, the sums as 8-byte integers while they fit), since a report may
// have an account for every few trades; a row is made whole (SummaryRow)
// when it is asked for.  Keys are Windows-1251 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Utils/ExactDecimal.h"

namespace rts {

// The decimals of the figures: those of QTY and PRICE, and of their product.
inline constexpr int kQuantityScale = 5;
inline constexpr int kPriceScale = 5;
inline constexpr int kAmountScale = kQuantityScale + kPriceScale;

// A record's figures at those scales.
struct Figures {
  Scaled quantity = 0, amount = 0;
};

// Sums at kQuantityScale and kAmountScale decimals, exact.
struct Totals {
  size_t records = 0;
  ExactSum quantity;  // sum of QTY
  ExactSum amount;    // sum of PRICE x QTY
};

// One row of the summary: an account or a security and its totals on both
// sides; `differs` when the counts or the exact sums differ.
struct SummaryRow {
  std::string key;
  Totals report, table;
  bool differs = false;
};

// The rows of one summary.  The check adds to them (Add), then puts them
// in byte order of their keys (Sort); readers then index or walk them, each
// row made when asked for.
//
// A report may have an account for every few trades, so a row is small:
// the sums of the records seen on both sides (the check's usual case),
// and, only for a key that had a record on one side alone, a second part
// with the sums of each side alone.  Sums are 8-byte integers while they
// fit and go on exactly in wide sums when they do not.
// Invariant: before Sort, slots_ maps every key of rows_ to its row (open
// addressing, a power of two at least twice the rows); after it, slots_ is
// empty and rows_ is in key order.  keys_ holds every row's key at keyAt; a
// row's onlyAt, when not 0, is 1 + its part in only_; wide_ holds, by the
// row's keyAt, what overflowed its 8-byte sums (both, report alone, table
// alone: quantity and amount each).
class SummaryRows {
 public:
  enum Side { kReport = 1, kTable = 2, kBoth = 3 };
  void Add(std::string_view key, Side side, const Figures& f);
  void Sort();

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  SummaryRow operator[](size_t i) const;
  std::string_view Key(size_t i) const { return KeyOf(rows_[i]); }

  class iterator {
   public:
    iterator(const SummaryRows* rows, size_t i) : rows_(rows), i_(i) {}
    SummaryRow operator*() const { return (*rows_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const SummaryRows* rows_;
    size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_.size()}; }

 private:
  // Records, quantity and amount of one side or of both.
  struct Sums {
    int64_t quantity = 0, amount = 0;
    uint32_t records = 0;
  };
  struct Row {
    Sums both;
    uint32_t keyAt = 0;
    uint32_t onlyAt = 0;
    uint32_t keyLength = 0;
  };
  static_assert(sizeof(Row) <= 40);
  struct OneSided {
    Sums side[2];  // the report's alone, the table's alone
  };

  std::string_view KeyOf(const Row& r) const { return std::string_view(keys_).substr(r.keyAt, r.keyLength); }
  Row& Find(std::string_view key);
  void Grow();
  void AddTo(const Row& r, int part, Sums& sums, const Figures& f);
  Totals SideTotals(const Row& r, int side) const;

  std::string keys_;
  std::deque<Row> rows_;       // grows without moving what it holds
  std::deque<OneSided> only_;  // the one-sided parts of rows that have them
  // The high half of the key's hash over row + 1; 0 for none.
  static constexpr uint64_t kTagMask = 0xffffffff00000000ull;
  std::vector<uint64_t> slots_;
  std::unordered_map<uint32_t, std::array<ExactSum, 6>> wide_;
};

}  // namespace rts
