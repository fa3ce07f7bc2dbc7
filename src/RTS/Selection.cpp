#include "RTS/Selection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "RTS/ReplaceList.h"
#include "RTS/ReportReader.h"
#include "Utils/Convert.h"
#include "Utils/Messages.h"
#include "Utils/Utils.h"

namespace rts {

// ---------------------------------------------------------------------------
// MarkedList

namespace {

void SetBit(std::vector<uint64_t>& bits, size_t i, bool on) {
  const uint64_t b = uint64_t{1} << (i % 64);
  if (on) {
    bits[i / 64] |= b;
  } else {
    bits[i / 64] &= ~b;
  }
}

bool BitOf(const std::vector<uint64_t>& bits, size_t i) {
  return i / 64 < bits.size() && (bits[i / 64] >> (i % 64) & 1) != 0;
}

// The lowest set bit at `from` or above; 0 when there is none (bit 0,
// row 0, is never set).
size_t NextBit(const std::vector<uint64_t>& bits, size_t from) {
  size_t w = from / 64;
  if (w >= bits.size()) return 0;
  uint64_t word = bits[w] & (~uint64_t{0} << (from % 64));
  for (;;) {
    if (word) return w * 64 + static_cast<size_t>(std::countr_zero(word));
    if (++w >= bits.size()) return 0;
    word = bits[w];
  }
}

}  // namespace

void MarkedList::Clear() {
  bits_.clear();
  rising_.clear();
  risingEnd_ = 0;
  later_.clear();
  laterAt_.clear();
  count_ = 0;
}

void MarkedList::Reserve(size_t rows) {
  if (rows / 64 + 1 > bits_.size()) {
    bits_.resize(rows / 64 + 1, 0);
    rising_.resize(rows / 64 + 1, 0);
  }
}

bool MarkedList::Add(size_t row) {
  if (row == 0 || row > UINT32_MAX || Contains(row)) return false;
  if (row / 64 >= bits_.size()) Reserve(std::max(row, bits_.size() * 128));
  if (laterAt_.empty() && row >= risingEnd_) {
    later_.clear();
    SetBit(rising_, row, true);
    risingEnd_ = row + 1;
  } else {
    laterAt_.emplace(static_cast<uint32_t>(row), later_.size());
    later_.push_back(static_cast<uint32_t>(row));
  }
  SetBit(bits_, row, true);
  ++count_;
  return true;
}

bool MarkedList::Remove(size_t row) {
  if (!Contains(row)) return false;
  if (BitOf(rising_, row)) {
    SetBit(rising_, row, false);
  } else {
    const auto it = laterAt_.find(static_cast<uint32_t>(row));
    later_[it->second] = 0;
    laterAt_.erase(it);
    if (later_.size() > 1024 && laterAt_.size() < later_.size() / 2) CompactLater();
  }
  SetBit(bits_, row, false);
  --count_;
  return true;
}

void MarkedList::CompactLater() {
  size_t n = 0;
  for (const uint32_t row : later_) {
    if (row != 0) {
      laterAt_[row] = n;
      later_[n++] = row;
    }
  }
  later_.resize(n);
}

size_t MarkedList::NextMarkedRow(size_t row) const { return NextBit(bits_, row + 1); }

std::vector<std::string> MarkedList::Entries() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (size_t row = NextBit(rising_, 1); row != 0; row = NextBit(rising_, row + 1)) out.push_back(std::to_string(row));
  for (const uint32_t row : later_) {
    if (row != 0) out.push_back(std::to_string(row));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Marking

namespace {

std::string PadTo8(std::string_view s) {
  if (s.size() >= 8) return std::string(s);
  std::string out(8 - s.size(), '0');
  out.append(s);
  return out;
}

std::string_view WithoutTrailingSlash(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool BeginsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

std::string PaddedAccount(std::string_view client) { return PadTo8(WithoutTrailingSlash(client)); }
std::string PaddedBound(std::string_view bound) { return PadTo8(bound); }

namespace {

// The account of a client cell (without one trailing "/") compared with a
// padded bound as PaddedAccount(client) would be, without making it.
int ComparePadded(std::string_view client, std::string_view paddedBound) {
  const std::string_view account = WithoutTrailingSlash(client);
  if (account.size() >= 8) return account.compare(paddedBound);
  char padded[8];
  const size_t zeros = 8 - account.size();
  std::memset(padded, '0', zeros);
  std::memcpy(padded + zeros, account.data(), account.size());
  return std::string_view(padded, 8).compare(paddedBound);
}

// A bound that the accounts of row after row are compared with: when it
// and the account both pad to eight bytes (the usual case), compared as two
// big-endian numbers, which order as the texts do; else as texts.
class BoundKey {
 public:
  explicit BoundKey(std::string_view bound) : text_(PaddedBound(bound)) {
    if (text_.size() == 8) number_ = PaddedNumber(text_);
  }
  // The sign of PaddedAccount(client) against the bound.
  int CompareAccount(std::string_view client) const {
    const std::string_view account = WithoutTrailingSlash(client);
    if (text_.size() != 8 || account.size() > 8) return ComparePadded(client, text_);
    const uint64_t a = PaddedNumber(account);
    return a < number_ ? -1 : a > number_ ? 1 : 0;
  }

 private:
  // "0"s in front up to eight bytes, read as one big-endian number.
  static uint64_t PaddedNumber(std::string_view eightOrFewer) {
    uint64_t v = 0x3030303030303030ull;  // "00000000"
    for (const char c : eightOrFewer) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }

  std::string text_;    // the padded bound
  uint64_t number_ = 0;  // it as a number, when eight bytes long
};

// Whether two texts are equal; those of 8 to 16 bytes (a date) compared as
// two overlapping words, without a library call.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 8 || a.size() > 16) return a == b;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&a1, a.data() + a.size() - 8, 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&b1, b.data() + b.size() - 8, 8);
  return a0 == b0 && a1 == b1;
}

// The trade date of a row: the cell with "/" as ".", read as a date.
// Reports carry one date in row after row: the last cell read is kept with
// its verdict.
class RowDates {
 public:
  bool Read(std::string_view cell, Date& date) {
    if (!valid_ || !SameText(cell, cell_)) {
      cell_.assign(cell);
      text_.assign(cell);
      ReplaceChar(text_, '/', '.');
      ok_ = TryTextToDate(text_, date_);
      valid_ = true;
    }
    date = date_;
    return ok_;
  }

 private:
  // Invariant: when valid_, ok_ and date_ are the verdict on cell_.
  std::string cell_, text_;
  Date date_;
  bool ok_ = false, valid_ = false;
};

// The marking rule over a stretch of rows, judged without changing the
// table, so that two stretches can be judged at once: which rows are marked
// and which clients the substitution list rewrites (applied afterwards).
// Marks a row of the trade date whose client, rewritten, begins with a digit
// and pads to no less than the lower bound and no more than the upper one;
// without a lower bound, any row whose client (as it stands) does not pad
// above the upper bound.
class MarkRule {
 public:
  // What one stretch of rows came to.
  struct Stretch {
    size_t from = 1, to = 1;                       // rows [from, to)
    std::vector<uint8_t> marked;                   // per row of the stretch
    std::vector<std::pair<size_t, int>> replaced;  // row, index in the substitution list
    MarkFlags flags;
    std::exception_ptr failure;
  };

  // `lists` must have been made ready for concurrent look-ups.
  MarkRule(const SelectionInputs& in, const ReplaceLists& lists, Date tradeDate)
      : lists_(lists),
        date_(tradeDate),
        haveMin_(!IsBlank(in.minClient)),
        haveMax_(!IsBlank(in.maxClient)),
        min_(in.minClient),
        max_(in.maxClient) {}

  void Judge(const TradeTable& table, Stretch& s) const {
    try {
      s.marked.assign(s.to - s.from, 0);
      RowDates dates;
      for (size_t r = s.from; r < s.to; ++r)
        s.marked[r - s.from] = haveMin_ ? InRange(table, r, dates, s) : BelowMax(table, r);
    } catch (...) {
      s.failure = std::current_exception();
    }
  }

 private:
  bool InRange(const TradeTable& table, size_t r, RowDates& dates, Stretch& s) const {
    Date rowDate;
    if (!dates.Read(table.Cell(r, TradeDate), rowDate)) {
      s.flags.dateProblem = true;
      return false;
    }
    if (rowDate != date_) {
      s.flags.allDatesMatch = false;
      return false;
    }
    std::string_view client = table.Cell(r, Client);
    if (IsBlank(client)) return false;
    if (const int i = lists_.FindReplace(WithoutTrailingSlash(client)); i >= 0) {
      s.replaced.emplace_back(r, i);
      client = lists_.ReplaceToList[static_cast<size_t>(i)];
    }
    if (!BeginsWithDigit(client) || min_.CompareAccount(client) < 0) return false;
    return !haveMax_ || max_.CompareAccount(client) <= 0;
  }

  bool BelowMax(const TradeTable& table, size_t r) const {
    if (!haveMax_) return false;
    const std::string_view client = table.Cell(r, Client);
    return !IsBlank(client) && BeginsWithDigit(client) && max_.CompareAccount(client) <= 0;
  }

  const ReplaceLists& lists_;
  const Date date_;
  const bool haveMin_, haveMax_;
  const BoundKey min_, max_;  // each used only when given
};

// A report smaller than this is marked by one thread.
constexpr size_t kMarkSplitFrom = size_t{1} << 16;

// Judges the rows 1 .. n in two halves at once (or in one, for a small
// table or when no thread can be started).
std::vector<MarkRule::Stretch> JudgeRows(const TradeTable& table, const MarkRule& rule) {
  const size_t n = table.RowCount();
  const size_t half = n >= kMarkSplitFrom ? n / 2 + 1 : n + 1;
  std::vector<MarkRule::Stretch> stretches(half <= n ? 2 : 1);
  stretches[0].to = half;
  if (stretches.size() == 2) {
    stretches[1].from = half;
    stretches[1].to = n + 1;
    try {
      std::thread second([&] { rule.Judge(table, stretches[1]); });
      rule.Judge(table, stretches[0]);
      second.join();
      return stretches;
    } catch (const std::system_error&) {
      // No thread: both halves on this one.
    }
  }
  for (MarkRule::Stretch& s : stretches) rule.Judge(table, s);
  return stretches;
}

}  // namespace

void MarkTrades(TradeTable& table, const SelectionInputs& in, const ReplaceLists& lists,
                MarkedList& marked, MarkFlags& flags) {
  marked.Clear();
  marked.Reserve(table.RowCount());
  Date date;
  if (!IsBlank(in.minClient) && !TryTextToDate(in.tradeDate, date)) {
    InfoMess("Не задана дата торгов. Сделки не отмечены.");
    return;
  }
  lists.PrepareConcurrentLookups();
  const MarkRule rule(in, lists, date);
  for (MarkRule::Stretch& s : JudgeRows(table, rule)) {
    if (s.failure) std::rethrow_exception(s.failure);
    flags.dateProblem |= s.flags.dateProblem;
    flags.allDatesMatch &= s.flags.allDatesMatch;
    for (const auto& [row, i] : s.replaced) table.SetCell(row, Client, lists.ReplaceToList[static_cast<size_t>(i)]);
    for (size_t r = s.from; r < s.to; ++r)
      if (s.marked[r - s.from]) marked.Add(r);
  }
}

std::string MarkedStatusText(const MarkedList& marked) {
  return "Отмеченных  сделок: " + std::to_string(marked.Count());
}

OpenStatus FinishOpen(const TradeTable& table, const MarkedList& marked, const MarkFlags& flags) {
  if (flags.dateProblem) {
    ErrorMess("Проблема с датой. Проверьте системные установки в Regional Settings");
  }
  if (!flags.allDatesMatch) {
    ErrorMess(
        "Имеются неотмеченные сделки из - за несовпадения даты торгов, назначенной оператором и "
        "даты в файле ");
  }
  return StatusTexts(table, marked);
}

OpenStatus StatusTexts(const TradeTable& table, const MarkedList& marked) {
  return {"Всего " + std::to_string(table.RowCount()) + " сделок", MarkedStatusText(marked)};
}

OpenResult OpenReport(std::string_view reportFieldText, const SelectionInputs& in,
                      const ReplaceLists& lists, TradeTable& table, MarkedList& marked,
                      ProgressSink* progress) {
  OpenResult result;
  MarkFlags flags;
  try {
    result.found = ReadTradeReport(reportFieldText, table, progress);
    if (result.found) MarkTrades(table, in, lists, marked, flags);
  } catch (...) {
    // The closing steps run also when a failure interrupts the action; the
    // failure itself goes on to the caller's error handler.
    FinishOpen(table, marked, flags);
    throw;
  }
  result.status = FinishOpen(table, marked, flags);
  return result;
}

std::string ToggleMark(const TradeTable& table, MarkedList& marked, size_t currentRow) {
  if (table.RowCount() == 0 || currentRow < 1 || currentRow > table.RowCount()) return {};
  if (!marked.Remove(currentRow)) marked.Add(currentRow);
  return MarkedStatusText(marked);
}

bool IsGroupedRow(const TradeTable& table, size_t row) {
  const size_t n = table.RowCount();
  if (row < 1 || row > n || n < 2) return false;
  return (row > 1 && table.SameTradeKey(row, row - 1)) ||
         (row < n && table.SameTradeKey(row, row + 1));
}

bool BoundTextAccepted(std::string_view text) {
  int32_t value;
  return IsBlank(text) || TryTextToInt32(text, value);
}

}  // namespace rts
