/*
 * Searches and copies grid text given as Windows-1251 bytes. FoldedText folds the searched text
 * once through a 256-entry table, and FoundIn compares cell bytes through the same table. RowFind
 * walks the rows round from a starting row in budgeted slices, fetching each cell through
 * GridRows::Cell into its own scratch string. StepMarked binary-searches a sorted list of marks.
 * TitleLine and AppendRowLines convert cells to UTF-8 through a byte table built once, quoting
 * cells that need it.
 */
#include "Utils/GridText.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "Utils/Text1251.h"

namespace rts {

namespace {

constexpr unsigned char kNoBreakSpace = 0xA0;

// "1048576" -> "1 048 576".
std::string Grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes before each digit whose count of digits to its right is a multiple of three:
    // the 7 digits of "1048575" get spaces before indexes 1 and 4, giving "1 048 575".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

bool NeedsQuotes(std::string_view cell) {
  return (!cell.empty() && cell.front() == '"') || cell.find_first_of("\t\r\n") != std::string_view::npos;
}

// The UTF-8 form of every Windows-1251 byte (Utils/Text1251.h), made once:
// a copy of a million rows writes a hundred million bytes through it.
struct Utf8Bytes {
  std::array<std::string, 256> of;
  Utf8Bytes() {
    // Each byte is converted on its own. The function-local static in AppendUtf8 builds this table
    // on first use.
    for (unsigned b = 0; b < 256; ++b) of[b] = Cp1251ToUtf8(std::string(1, static_cast<char>(b)));
  }
};

void AppendUtf8(std::string_view cp1251, std::string& out) {
  static const Utf8Bytes utf8;
  for (char c : cp1251) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Bytes below 0x80 are the same in both encodings and are copied as they are.
    if (b < 0x80) out += c;
    else out += utf8.of[b];
  }
}

// One cell of a line, Windows-1251 in, UTF-8 out.
void AppendCell(std::string_view cell, std::string& out) {
  if (!NeedsQuotes(cell)) return AppendUtf8(cell, out);
  out += '"';
  for (char c : cell) {
    // A quote is doubled: the cell "x becomes """x".
    if (c == '"') out += '"';
    AppendUtf8(std::string_view(&c, 1), out);
  }
  out += '"';
}

}  // namespace

// ---------------------------------------------------------------------------
// FoldedText

FoldedText::FoldedText(std::string_view cp1251) {
  // The table is built for each FoldedText. Cell bytes pass through the same table in FoundIn, so
  // case and no-break space fold alike on both sides.
  for (unsigned c = 0; c < 256; ++c) fold_[c] = LowerChar1251(static_cast<unsigned char>(c));
  fold_[kNoBreakSpace] = ' ';
  folded_.reserve(cp1251.size());
  for (char c : cp1251) folded_ += static_cast<char>(fold_[static_cast<unsigned char>(c)]);
}

FoldedText FoldedText::FromUtf8(std::string_view utf8) {
  const std::string bytes = Utf8ToCp1251(utf8);
  FoldedText text(bytes);
  // A character without a byte came out as "?": the text then is in no cell.
  text.nowhere_ = Cp1251ToUtf8(bytes) != utf8;
  return text;
}

bool FoldedText::FoundIn(std::string_view cp1251) const {
  if (nowhere_) return false;
  const size_t m = folded_.size();
  // An empty text matches every cell, including an empty one.
  if (m == 0) return true;
  if (cp1251.size() < m) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(cp1251.data());
  const auto* f = reinterpret_cast<const unsigned char*>(folded_.data());
  // A place is looked at closely only when its first and last bytes both
  // fit: grid cells are short and full of the same digits, and one test of
  // two bytes is far less often wrong than a test of the first alone.
  const unsigned char first = f[0], end = f[m - 1];
  // The last offset at which the whole text still fits in the cell.
  const size_t last = cp1251.size() - m;
  for (size_t i = 0; i <= last; ++i) {
    // Both bytes tested without a branch between them.
    const unsigned fits = unsigned{fold_[h[i]] == first} & unsigned{fold_[h[i + m - 1]] == end};
    if (fits) {
      // Only bytes 1 to m-2 are compared here, because the first and last bytes already match.
      // With m of 1 or 2 the loop does nothing and the place matches.
      size_t k = 1;
      while (k + 1 < m && fold_[h[i + k]] == f[k]) ++k;
      if (k + 1 >= m) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// RowFind

RowFind::RowFind(const GridRows& rows, FoldedText text, size_t start, FindDirection direction, bool inclusive)
    : rows_(rows), text_(std::move(text)), count_(rows.RowCount()), columns_(rows.ColumnCount()),
      direction_(direction) {
  const bool forward = direction == FindDirection::Forward;
  // first_ is signed, so going back from row 0 gives -1, which Step maps round to the last row.
  if (start == kNoRow || start >= count_) {
    first_ = forward ? 0 : static_cast<long long>(count_) - 1;
  } else {
    const long long s = static_cast<long long>(start);
    // Example: start 5, forward, not inclusive: the first row looked at is 6.
    first_ = inclusive ? s : forward ? s + 1 : s - 1;
  }
  // An empty grid is finished at once, and Step never takes a modulo by zero.
  if (count_ == 0) state_ = State::NotFound;
}

bool RowFind::RowHolds(size_t row, int& column) {
  // The row count is read again because the grid may have shrunk since the find began.
  if (row >= rows_.RowCount()) return false;  // the grid lost rows under the find
  for (int c = 0; c < columns_; ++c) {
    if (text_.FoundIn(rows_.Cell(row, c, scratch_))) {
      column = c;
      return true;
    }
  }
  return false;
}

RowFind::State RowFind::Step(size_t budget) {
  const long long n = static_cast<long long>(count_);
  const bool forward = direction_ == FindDirection::Forward;
  for (; state_ == State::Searching && budget > 0; --budget) {
    assert(visited_ < count_);
    const long long at = forward ? first_ + static_cast<long long>(visited_) : first_ - static_cast<long long>(visited_);
    // Maps any step round the grid: at = -1 with 10 rows gives row 9. An at outside 0..n-1 means
    // the walk went round, which sets wrapped.
    const size_t row = static_cast<size_t>(((at % n) + n) % n);
    ++visited_;
    int column = 0;
    if (RowHolds(row, column)) {
      found_ = {row, column, at >= n || at < 0};
      state_ = State::Found;
    } else if (visited_ == count_) {
      state_ = State::NotFound;
    }
  }
  return state_;
}

// ---------------------------------------------------------------------------

std::optional<FoundCell> StepMarked(const std::vector<size_t>& marked, size_t current, FindDirection direction) {
  assert(std::is_sorted(marked.begin(), marked.end()));
  if (marked.empty()) return std::nullopt;
  if (direction == FindDirection::Forward) {
    if (current == kNoRow) return FoundCell{marked.front(), 0, false};
    // upper_bound skips a mark equal to current, and so does lower_bound with prev going back: the
    // current row is never its own next mark.
    auto next = std::upper_bound(marked.begin(), marked.end(), current);
    if (next == marked.end()) return FoundCell{marked.front(), 0, true};
    return FoundCell{*next, 0, false};
  }
  if (current == kNoRow) return FoundCell{marked.back(), 0, false};
  auto at = std::lower_bound(marked.begin(), marked.end(), current);
  if (at == marked.begin()) return FoundCell{marked.back(), 0, true};
  return FoundCell{*std::prev(at), 0, false};
}

std::string TitleLine(const GridRows& rows) {
  std::string out;
  for (int c = 0; c < rows.ColumnCount(); ++c) {
    if (c > 0) out += '\t';
    AppendCell(rows.Title(c), out);
  }
  out += '\n';
  return out;
}

void AppendRowLines(const GridRows& rows, size_t first, size_t last, std::string& out) {
  std::string scratch;
  const int columns = rows.ColumnCount();
  for (size_t r = first; r < last; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += '\t';
      // One scratch string serves every cell, so each view is used up before the next Cell call.
      AppendCell(rows.Cell(r, c, scratch), out);
    }
    out += '\n';
  }
}

std::string TooManyRowsText(size_t rows) {
  return "Слишком много строк для копирования: выделено " + Grouped(rows) + ", можно не более " +
         Grouped(kMaxCopiedRows) + " (столько строк под заголовками вмещает лист электронной таблицы).";
}

}  // namespace rts
