// What a grid shows, as text an operator looks for and copies: finding a
// text in its rows without regard to letter case, stepping through marked
// rows, and rows as tab-separated lines for a spreadsheet or a letter.
//
// A grid is seen through GridRows: its rows and columns, and each cell's
// text exactly as the grid shows it (numbers and dates formatted as shown),
// as Windows-1251 bytes.  Nothing here knows a screen: the find strip and
// the copy of the main window's grids drive these, tests drive them over
// plain rows.  Rows and columns count from 0, in the grid's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

// The rows of a grid as it shows them.
class GridRows {
 public:
  virtual ~GridRows() = default;
  virtual size_t RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  // The column's title as shown, Windows-1251.
  virtual std::string Title(int column) const = 0;
  // The cell's text as shown, Windows-1251.  The view may point into
  // `scratch` (then valid until the next call with it) or into the grid's
  // own data (valid while the grid is not changed).
  virtual std::string_view Cell(size_t row, int column, std::string& scratch) const = 0;
};

// A text looked for without regard to letter case: Latin and Cyrillic
// letters fold as Utils/Text1251.h folds them (Ё/ё included), and a no-break
// space counts as a blank, so "1 234" typed finds the "1 234" a grid shows
// with its digit groups.
class FoldedText {
 public:
  // From what the operator typed (UTF-8).  A character Windows-1251 lacks
  // is in no cell, so such a text is found nowhere.
  static FoldedText FromUtf8(std::string_view utf8);
  explicit FoldedText(std::string_view cp1251 = {});

  bool Empty() const { return folded_.empty(); }
  // Whether `cp1251` holds the text; an empty text is held by every cell.
  bool FoundIn(std::string_view cp1251) const;

 private:
  // Invariant: folded_ is the text with every byte put through fold_; when
  // nowhere_ is set, FoundIn answers false whatever folded_ holds.
  std::array<unsigned char, 256> fold_;
  std::string folded_;
  bool nowhere_ = false;
};

enum class FindDirection { Forward, Backward };

// Where a find or a step through marked rows landed.
struct FoundCell {
  size_t row = 0;
  int column = 0;
  // The walk went past the last row and on from the first (going back:
  // past the first and on from the last).
  bool wrapped = false;
};

// "No current row": a find then starts at the first row (the last, going
// back), a step at the first mark (the last).
constexpr size_t kNoRow = SIZE_MAX;

// One find of a text over a grid's rows: from a row in one direction to the
// end, then round from the other end, every row looked at once.  A row is
// found when one of its cells holds the text; the cell is the first such
// one from the left.  A find walks the rows the grid had when it began: the
// caller drops it when the grid changes (a row the grid no longer has is
// never read).
class RowFind {
 public:
  // start: the row looked at first when `inclusive`, else the one after it
  // (before it, going back); kNoRow or a row past the end: from the first
  // row (the last, going back).
  RowFind(const GridRows& rows, FoldedText text, size_t start, FindDirection direction, bool inclusive);

  enum class State { Searching, Found, NotFound };
  // Looks at up to `budget` more rows (a caller that must stay responsive
  // walks a large grid in slices) and tells where the find stands.
  State Step(size_t budget);
  State state() const { return state_; }
  // Rows looked at so far, of how many.
  size_t Looked() const { return visited_; }
  size_t RowCount() const { return count_; }
  // The cell found; meaningful once the state is Found.
  const FoundCell& Found() const { return found_; }

 private:
  bool RowHolds(size_t row, int& column);

  // Invariant: visited_ <= count_; state_ is Searching while visited_ <
  // count_ and nothing was found; the row visited at step k is first_ + k
  // going forward, first_ - k going back, taken modulo count_.
  const GridRows& rows_;
  FoldedText text_;
  size_t count_;
  int columns_;
  FindDirection direction_;
  long long first_ = 0;
  size_t visited_ = 0;
  State state_ = State::Searching;
  FoundCell found_;
  std::string scratch_;
};

// The next of the marked rows after `current` (before it, going back),
// round the end once; `marked` ascending, without repeats.  Nothing when no
// row is marked.  The column is 0.
std::optional<FoundCell> StepMarked(const std::vector<size_t>& marked, size_t current, FindDirection direction);

// Rows as text for a spreadsheet: tab-separated cells, a line feed after
// every line, UTF-8.  A cell that holds a tab or a line break or begins with
// a double quote is put in double quotes with its quotes doubled, as
// spreadsheets read pasted text, so that it stays one cell; every other
// cell is exactly as shown.
std::string TitleLine(const GridRows& rows);
// The lines of rows first .. last - 1, appended to `out`.
void AppendRowLines(const GridRows& rows, size_t first, size_t last, std::string& out);

// A sheet of a spreadsheet holds 1,048,576 rows: the titles and this many.
constexpr size_t kMaxCopiedRows = 1048575;
// What the operator is told when more rows than that are to be copied.
std::string TooManyRowsText(size_t rows);

}  // namespace rts
