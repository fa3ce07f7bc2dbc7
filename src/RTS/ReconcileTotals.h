// The check's summary (RTS/Reconcile.h): records, quantity (QTY) and amount
// (PRICE x QTY) per account or per security, on the report's side and the
// table's, summed exactly at the fields' own decimals.
//
// SummaryRows keeps its rows compact (one 64-byte line and the key's bytes a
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
// A report may have an account for every few trades, and their records come
// in no order, so most adds would wait on memory twice (the slot, then the
// row).  Adds are therefore carried out a few calls late: each one hashes
// its key and asks for its slot at once, asks for the slot's row half-way,
// and is added when both are at hand.  A row is one cache line holding its
// sums and, for keys of up to kInlineKey bytes, the key itself.
// Invariant: before Sort, slots_ maps every key of rows_ to its row (open
// addressing, a power of two at least twice the rows) and pending_ holds
// the adds not yet carried out, in order; after it, slots_ and pending_ are
// empty and rows_ is in key order.  keys_ holds every row's key at keyAt;
// wide_ holds, by the row's keyAt, what overflowed its 8-byte sums.
class SummaryRows {
 public:
  enum Side { kReport = 1, kTable = 2, kBoth = 3 };
  SummaryRows();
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
  static constexpr size_t kInlineKey = 18;
  struct alignas(64) Row {
    int64_t quantity[2] = {0, 0}, amount[2] = {0, 0};
    uint32_t records[2] = {0, 0};
    uint32_t keyAt = 0;
    uint16_t keyLength = 0;
    char inlineKey[kInlineKey] = {};
  };
  static_assert(sizeof(Row) == 64);
  // An add waiting for its slot and row.  Keys longer than kPendingKey are
  // added at once.
  static constexpr size_t kPendingKey = 64;
  static constexpr size_t kLate = 16;  // adds carried out this many calls late
  struct Pending {
    size_t hash = 0;
    Side side = kBoth;
    Figures figures;
    uint32_t keyLength = 0;
    char key[kPendingKey];
  };

  std::string_view KeyOf(const Row& r) const { return std::string_view(keys_).substr(r.keyAt, r.keyLength); }
  bool HasKey(const Row& r, std::string_view key) const;
  void AddNow(std::string_view key, size_t hash, Side side, const Figures& f);
  void Flush();
  void Prefetch(size_t hash) const;
  void PrefetchRow(size_t hash) const;
  Row& Find(std::string_view key, size_t hash);
  void Grow();
  void AddTo(const Row& r, int which, int64_t& sum, Scaled v);

  std::string keys_;
  std::deque<Row> rows_;  // grows without moving what it holds
  // The high half of the key's hash over row + 1; 0 for none.
  static constexpr uint64_t kTagMask = 0xffffffff00000000ull;
  std::vector<uint64_t> slots_;
  std::vector<Pending> pending_;  // a ring of kLate
  size_t pendingFirst_ = 0, pendingCount_ = 0;
  std::unordered_map<uint32_t, std::array<ExactSum, 4>> wide_;
};

}  // namespace rts
