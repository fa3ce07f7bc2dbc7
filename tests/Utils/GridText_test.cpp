// Finding a text in a grid's rows, stepping through marked rows, and rows
// as tab-separated lines, over plain rows given as UTF-8 (stored as the
// Windows-1251 bytes a grid holds).
#include "Utils/GridText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/Text1251.h"

namespace rts {
namespace {

// A GridRows over rows held in memory, so the search and copy code can be tested without a real
// grid. Titles and cells are converted from UTF-8 to Windows-1251 once, at construction, so Cell
// hands back the same bytes a grid would hold.
class PlainRows : public GridRows {
 public:
  PlainRows(std::vector<std::string> titles, std::vector<std::vector<std::string>> rows) {
    for (const std::string& t : titles) titles_.push_back(Utf8ToCp1251(t));
    for (const auto& row : rows) {
      std::vector<std::string> cells;
      for (const std::string& c : row) cells.push_back(Utf8ToCp1251(c));
      rows_.push_back(std::move(cells));
    }
  }
  size_t RowCount() const override { return rows_.size(); }
  // The column count comes from the titles alone. Cell indexes each row without checks, so every
  // row must have at least as many cells as there are titles.
  int ColumnCount() const override { return static_cast<int>(titles_.size()); }
  std::string Title(int column) const override { return titles_[column]; }
  // The cell is copied into `scratch` and a view of it is returned. That view is valid only until
  // the caller's next use of the same scratch string.
  std::string_view Cell(size_t row, int column, std::string& scratch) const override {
    ++cellsRead;
    scratch = rows_[row][column];
    return scratch;
  }
  // Mutable because Cell is const. It counts every cell read, so a test can check how much of the
  // grid one search step looked at.
  mutable size_t cellsRead = 0;

 private:
  std::vector<std::string> titles_;
  std::vector<std::vector<std::string>> rows_;
};

// Each case folds the text and looks for it in the cell converted to Windows-1251. A match
// anywhere in the cell counts, and case is ignored. A no-break space matches a plain blank. An
// empty text is found in every cell. A text with a character that has no code-page byte, such as
// 漢, is not found even in a cell holding a literal "?".
TEST(GridText, FoldedTextFindsWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* cell;
    bool found;
  };
  const Case cases[] = {
      {"sec", "SEC01", true},
      {"ёлка", "ЁЛКА", true},          // Ё/ё fold
      {"КОМ", "комментарий", true},    // Cyrillic both ways
      {"мент", "комментарий", true},   // inside the cell
      {"ий", "комментарий", true},     // at its end
      {"комментарийй", "комментарий", false},
      {"ї", "Ї", true},                // other Cyrillic letters of the code page
      {"1 234", "1\u00A0234", true},   // a no-break space is a blank
      {"1\u00A0234", "1 234", true},
      {"05.03", "05.03.2003", true},
      {"05/03", "05.03.2003", false},
      {"?", "?", true},
      {"€", "?", false},               // a character Windows-1251 lacks: found nowhere
      {"漢", "?", false},
      {"", "anything", true},
      {"x", "", false},
  };
  for (const Case& c : cases) {
    const FoldedText text = FoldedText::FromUtf8(c.text);
    EXPECT_EQ(text.FoundIn(Utf8ToCp1251(c.cell)), c.found) << c.text << " in " << c.cell;
  }
  EXPECT_TRUE(FoldedText::FromUtf8("").Empty());
}

// Rows 0..5; "SEC01" is in rows 1 and 4, in different columns.
PlainRows SixRows() {
  // "SEC01" sits in column 1 of row 1 and column 0 of row 4, so each expected match checks the
  // column as well as the row.
  return PlainRows({"Клиент", "ЦБ", "Колич."}, {{"1234", "AAA", "10"},
                                             {"1500", "SEC01", "7"},
                                             {"567", "BBB", "3"},
                                             {"1700", "CCC", "4"},
                                             {"SEC01", "DDD", "1"},
                                             {"2500", "EEE", "2"}});
}

// One search case: the start row, the direction, and whether the start row itself may match
// (inclusive). Then the expected state and, when found, the row, column and wrapped flag.
struct Walk {
  const char* what;
  const char* text;
  size_t start;
  FindDirection direction;
  bool inclusive;
  RowFind::State state;
  size_t row;
  int column;
  bool wrapped;
};

// Searches go round the ends once. Take "sec01" forward from row 4, not inclusive: rows 5, 0 and 1
// are read, and the match in row 1 comes back as wrapped. When the only match is the start row
// itself, it is found last, also as wrapped. With kNoRow or a row past the end, the search begins
// at the first row (or the last going back), with no wrap.
TEST(GridText, RowFindWalksRoundTheEndOnce) {
  const PlainRows rows = SixRows();
  using enum FindDirection;
  const auto found = RowFind::State::Found, none = RowFind::State::NotFound;
  const Walk walks[] = {
      {"typing: the current row itself", "sec01", 1, Forward, true, found, 1, 1, false},
      {"typing: at or after the current row", "sec", 2, Forward, true, found, 4, 0, false},
      {"next: after the current row", "sec01", 1, Forward, false, found, 4, 0, false},
      {"next: round the end", "sec01", 4, Forward, false, found, 1, 1, true},
      {"next: the only row found is the current one", "CCC", 3, Forward, false, found, 3, 1, true},
      {"next from the last row: round at once", "1234", 5, Forward, false, found, 0, 0, true},
      {"previous: before the current row", "sec01", 4, Backward, false, found, 1, 1, false},
      {"previous: round the start", "sec01", 1, Backward, false, found, 4, 0, true},
      {"previous from the first row: round at once", "2500", 0, Backward, false, found, 5, 0, true},
      {"no current row: from the first", "sec", kNoRow, Forward, true, found, 1, 1, false},
      {"no current row, going back: from the last", "sec", kNoRow, Backward, true, found, 4, 0, false},
      {"a row past the end: from the first", "1234", 99, Forward, false, found, 0, 0, false},
      {"not found", "zzz", 2, Forward, true, none, 0, 0, false},
      {"not found going back", "zzz", 2, Backward, false, none, 0, 0, false},
  };
  for (const Walk& w : walks) {
    RowFind find(rows, FoldedText::FromUtf8(w.text), w.start, w.direction, w.inclusive);
    // A budget of 100 exceeds the six rows, so one Step finishes every case here.
    ASSERT_EQ(find.Step(100), w.state) << w.what;
    if (w.state != found) continue;
    EXPECT_EQ(find.Found().row, w.row) << w.what;
    EXPECT_EQ(find.Found().column, w.column) << w.what;
    EXPECT_EQ(find.Found().wrapped, w.wrapped) << w.what;
  }
}

TEST(GridText, RowFindLooksAtEveryRowOnceInSlices) {
  const PlainRows rows = SixRows();
  // From row 3 forward, not inclusive, the order is 4, 5, 0, 1 and then 2, 3. Each row has three
  // cells, so after 4 rows 12 cells are read and after all 6 rows 18 are read.
  RowFind find(rows, FoldedText::FromUtf8("zzz"), 3, FindDirection::Forward, false);
  EXPECT_EQ(find.Step(4), RowFind::State::Searching);
  EXPECT_EQ(rows.cellsRead, 4u * 3);
  EXPECT_EQ(find.Step(4), RowFind::State::NotFound);
  EXPECT_EQ(rows.cellsRead, 6u * 3);  // each row once, no more
  // Once NotFound, a further Step reads no cells at all.
  EXPECT_EQ(find.Step(4), RowFind::State::NotFound);
  EXPECT_EQ(rows.cellsRead, 6u * 3);

  const PlainRows empty({"A"}, {});
  // With no rows the search is NotFound as soon as it is constructed, before any Step.
  EXPECT_EQ(RowFind(empty, FoldedText::FromUtf8("a"), kNoRow, FindDirection::Forward, true).state(),
            RowFind::State::NotFound);
}

// StepMarked moves to the next or previous marked row, and the current row need not be marked (6
// gives 9). Going past the last marked row wraps to the first: from 9 or 20 forward it returns 2,
// wrapped. kNoRow gives the first or last marked row without wrapping. An empty list gives
// nothing.
TEST(GridText, StepMarkedGoesRoundTheEnd) {
  const std::vector<size_t> marked = {2, 5, 9};
  struct Case {
    size_t current;
    FindDirection direction;
    size_t row;
    bool wrapped;
  };
  using enum FindDirection;
  const Case cases[] = {
      {0, Forward, 2, false},  {2, Forward, 5, false},   {6, Forward, 9, false},
      {9, Forward, 2, true},   {20, Forward, 2, true},   {kNoRow, Forward, 2, false},
      {9, Backward, 5, false}, {5, Backward, 2, false},  {2, Backward, 9, true},
      {1, Backward, 9, true},  {kNoRow, Backward, 9, false},
  };
  for (const Case& c : cases) {
    const auto step = StepMarked(marked, c.current, c.direction);
    ASSERT_TRUE(step) << c.current;
    EXPECT_EQ(step->row, c.row) << c.current;
    EXPECT_EQ(step->wrapped, c.wrapped) << c.current;
  }
  EXPECT_FALSE(StepMarked({}, 3, Forward));
}

// TitleLine joins the titles with tabs and ends with a newline, keeping trailing blanks.
// AppendRowLines(rows, first, end) appends the rows from first up to, but not including, end.
// Output is UTF-8 again. A cell holding a tab or a newline, or starting with a quote, is put in
// quotes with its inner quotes doubled. "a\"b" stays as it is.
TEST(GridText, LinesAreTabSeparatedWithTitles) {
  const PlainRows rows({"Наименование ЦБ ", "Куплено "},
                       {{"AAA", "1\u00A0234"}, {"тик\tер", "5"}, {"\"quoted\"", "a\"b"}, {"two\nlines", ""}});
  EXPECT_EQ(TitleLine(rows), "Наименование ЦБ \tКуплено \n");
  std::string out;
  AppendRowLines(rows, 0, 1, out);
  EXPECT_EQ(out, "AAA\t1\u00A0234\n");
  out.clear();
  AppendRowLines(rows, 1, 4, out);
  EXPECT_EQ(out,
            "\"тик\tер\"\t5\n"
            "\"\"\"quoted\"\"\"\ta\"b\n"
            "\"two\nlines\"\t\n");
  // The count is grouped with blanks, so 3000000 reads "3 000 000". The limit stated is 1 048 575
  // rows.
  EXPECT_EQ(TooManyRowsText(3000000),
            "Слишком много строк для копирования: выделено 3 000 000, можно не более 1 048 575 "
            "(столько строк под заголовками вмещает лист электронной таблицы).");
}

}  // namespace
}  // namespace rts
