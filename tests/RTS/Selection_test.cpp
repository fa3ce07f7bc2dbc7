/*
 * Tests for marking trades by client account bounds and trade date. Each case builds a small trade
 * table, runs MarkTrades and then FinishOpen, and compares the rows marked and the messages a
 * ScriptedPresenter collected. A table of many repeated blocks must mark and substitute exactly as
 * one block does. Further tests cover the padded text comparison of accounts, client substitution
 * from replace lists, opening a missing report, the MarkedList order and the grid helpers.
 */
#include "RTS/Selection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RTS/ReplaceList.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Utils.h"

namespace rts {
namespace {

// Expected message texts, compared whole against what the presenter collected.
const char kDateProblem[] = "Проблема с датой. Проверьте системные установки в Regional Settings";
const char kMismatch[] =
    "Имеются неотмеченные сделки из - за несовпадения даты торгов, назначенной оператором и "
    "даты в файле ";
const char kNoDate[] = "Не задана дата торгов. Сделки не отмечены.";

// Fills only client, trade date, operation and transaction; every other cell stays an empty view.
size_t AddTrade(TradeTable& t, std::string_view client, std::string_view date,
                std::string_view op = "S1", std::string_view transaction = "1") {
  std::array<std::string_view, kTradeColumns> cells{};
  cells[Client] = client;
  cells[TradeDate] = date;
  cells[Operation] = op;
  cells[Transaction] = transaction;
  return t.AddRow(cells);
}

// Rows 1..9 of the selection cases (after the rows `t` has).
void AddSampleRows(TradeTable& t) {
  AddTrade(t, "1234", "05/03/2003");       // 1
  AddTrade(t, "567", "05/03/2003");        // 2
  AddTrade(t, "1234", "06/03/2003");       // 3 another date
  AddTrade(t, "ABC", "05/03/2003");        // 4 substituted to 1500
  AddTrade(t, "1234/", "05/03/2003");      // 5 trailing slash
  AddTrade(t, "123456789", "05.03.2003");  // 6 nine digits, dots
  AddTrade(t, "X9", "05/03/2003");         // 7 not a digit
  AddTrade(t, "1000", "bad");              // 8 unreadable date
  AddTrade(t, " ", "05/03/2003");          // 9 blank client
}

// The nine sample rows on an empty table, so row numbers match the comments in AddSampleRows.
TradeTable SampleTable() {
  TradeTable t;
  AddSampleRows(t);
  return t;
}

// The entry is written "abc", yet it rewrites row 4's "ABC", so the lookup ignores letter case.
ReplaceLists SampleLists() {
  ReplaceLists lists;
  lists.BuildFromLines({"$abc=1500;"});
  return lists;
}

// Asks Contains for each row 1..n, so marks past the table's last row are not counted.
std::set<size_t> MarkedRows(const MarkedList& m, size_t n) {
  std::set<size_t> out;
  for (size_t r = 1; r <= n; ++r)
    if (m.Contains(r)) out.insert(r);
  return out;
}

// One selection case: the inputs given as {date, lower bound, upper bound}, the rows expected
// marked, and the messages expected in order of showing.
struct Case {
  const char* name;
  SelectionInputs in;
  std::set<size_t> marked;
  std::vector<std::string> messages;
};

// In "both bounds", row 1 "00001234" lies between "00001000" and "00002000". Row 4 becomes 1500 by
// substitution, and row 5 drops its "/". Row 2 "00000567" lies below the bound. The date cases
// also warn about row 8's unreadable date and row 3's other date.
std::vector<Case> SelectionCases() {
  return {
      {"both bounds", {"05.03.2003", "1000", "2000"}, {1, 4, 5}, {kDateProblem, kMismatch}},
      {"lower only", {"05.03.2003", "1000", ""}, {1, 4, 5, 6}, {kDateProblem, kMismatch}},
      // Nine digits compare as text: "123456789" lies below "20000000".
      {"nine digits", {"05.03.2003", "1000", "20000000"}, {1, 4, 5, 6}, {kDateProblem, kMismatch}},
      // No date needed, no substitution, every date.
      {"upper only", {"", "   ", "2000"}, {1, 2, 3, 5, 8}, {}},
      {"none", {"05.03.2003", "", " "}, {}, {}},
      {"no date", {"", "1000", "2000"}, {}, {kNoDate}},
      {"bad date", {"31.02.2003", "1000", ""}, {}, {kNoDate}},
      // "000000-5" lies below every account of digits.
      {"lower -5", {"05.03.2003", "-5", ""}, {1, 2, 4, 5, 6}, {kDateProblem, kMismatch}},
  };
}

TEST(MarkTrades, OutcomeByTheBoundsGiven) {
  for (const auto& c : SelectionCases()) {
    ScriptedPresenter messages;
    TradeTable t = SampleTable();
    MarkedList marked;
    // Row 2 is outside most expectations, so a mark left from before would show as a failure.
    marked.Add(2);  // emptied first
    MarkFlags flags;
    MarkTrades(t, c.in, SampleLists(), marked, flags);
    FinishOpen(t, marked, flags);
    EXPECT_EQ(MarkedRows(marked, t.RowCount()), c.marked) << c.name;
    EXPECT_EQ(messages.texts(), c.messages) << c.name;
  }
}

// A report big enough to be judged in two halves at once marks, warns and
// substitutes exactly as the sample does, block after block.
TEST(MarkTrades, ABigReportMarksAsItsBlocksDo) {
  // Row r of block b is row b*9+r of the table.
  constexpr size_t kBlocks = 8000, kBlockRows = 9;  // 72,000 rows
  for (const auto& c : SelectionCases()) {
    ScriptedPresenter messages;
    TradeTable t;
    for (size_t b = 0; b < kBlocks; ++b) AddSampleRows(t);
    MarkedList marked;
    MarkFlags flags;
    MarkTrades(t, c.in, SampleLists(), marked, flags);
    FinishOpen(t, marked, flags);
    std::set<size_t> want;
    for (size_t b = 0; b < kBlocks; ++b)
      for (const size_t r : c.marked) want.insert(b * kBlockRows + r);
    EXPECT_EQ(MarkedRows(marked, t.RowCount()), want) << c.name;
    // NextMarkedRow(0) gives the smallest marked row, or 0 when nothing is marked.
    EXPECT_EQ(marked.NextMarkedRow(0), want.empty() ? 0 : *want.begin()) << c.name;
    EXPECT_EQ(messages.texts(), c.messages) << c.name;
    // Substitution goes with the lower bound, once the trade date is read.
    const bool substituted = !IsBlank(c.in.minClient) && c.messages != std::vector<std::string>{kNoDate};
    for (const size_t b : {size_t{0}, kBlocks / 2, kBlocks - 1})
      EXPECT_EQ(t.Cell(b * kBlockRows + 4, Client), substituted ? "1500" : "ABC") << c.name << " block " << b;
  }
}

// Accounts against bounds of every length, letters above the digits
// included: marked exactly as their padded texts compare.
TEST(MarkTrades, AccountsCompareAsTheirPaddedTexts) {
  // Byte 0xC0 and byte 0xFF follow digits; the expectation below is the plain string comparison of
  // the padded texts.
  const std::vector<std::string> accounts = {"1",  "0",        "19",       "1\xc0",    "1234/",    "00001234",
                                             "2",  "99999999", "100000000", "12345678/", "9\xff", "123456789"};
  const std::vector<std::string> bounds = {"1", "19", "1\xc0", "12345678", "123456789", "-5", "2", "99999999\xc0"};
  TradeTable t;
  for (const std::string& a : accounts) AddTrade(t, a, "05/03/2003");
  for (const std::string& b : bounds) {
    for (const bool lower : {true, false}) {
      // The upper-only form passes no date, as in the "upper only" case, where none is needed.
      const SelectionInputs in = lower ? SelectionInputs{"05.03.2003", b, ""} : SelectionInputs{"", "", b};
      MarkedList marked;
      MarkFlags flags;
      MarkTrades(t, in, ReplaceLists(), marked, flags);
      for (size_t r = 1; r <= accounts.size(); ++r) {
        const std::string account = PaddedAccount(accounts[r - 1]), bound = PaddedBound(b);
        EXPECT_EQ(marked.Contains(r), lower ? account >= bound : account <= bound)
            << accounts[r - 1] << (lower ? " >= " : " <= ") << b;
      }
    }
  }
}

// Row 1 becomes "77", padded "00000077", which lies below "00001000", so only row 4 stays marked.
TEST(MarkTrades, SubstitutionRewritesTheTableOnlyWithTheLowerBound) {
  ScriptedPresenter messages;
  TradeTable t = SampleTable();
  ReplaceLists lists;
  lists.BuildFromLines({"$ABC=1500;1234=77;"});
  MarkedList marked;
  MarkFlags flags;
  MarkTrades(t, {"05.03.2003", "1000", "2000"}, lists, marked, flags);
  EXPECT_EQ(t.Cell(4, Client), "1500");
  EXPECT_EQ(t.Cell(1, Client), "77");   // substituted, then below the bound
  EXPECT_EQ(t.Cell(5, Client), "77");   // looked up without its "/"
  EXPECT_EQ(t.Cell(3, Client), "1234");  // other date: untouched
  EXPECT_EQ(MarkedRows(marked, t.RowCount()), (std::set<size_t>{4}));

  // The same lists with a blank lower bound rewrite nothing, even with an upper bound given.
  TradeTable u = SampleTable();
  MarkTrades(u, {"05.03.2003", "", "2000"}, lists, marked, flags);
  EXPECT_EQ(u.Cell(4, Client), "ABC");
  EXPECT_EQ(u.Cell(5, Client), "1234/");
}

// One trailing "/" is dropped and the rest is left-padded with '0' to eight characters: "1234//"
// gives "0001234/". Nine digits stay as they are.
TEST(MarkTrades, PaddedAccountsAndBounds) {
  EXPECT_EQ(PaddedAccount("1234/"), "00001234");
  EXPECT_EQ(PaddedAccount("1234//"), "0001234/");
  EXPECT_EQ(PaddedAccount("123456789"), "123456789");
  EXPECT_EQ(PaddedBound("-5"), "000000-5");
  // Bytes compare unsigned: a Cyrillic letter sorts above every digit.
  EXPECT_GT(PaddedAccount("1\xc0"), PaddedAccount("19"));
}

// The marks and the table survive the failed open, and the status still counts 9 trades and 1
// mark.
TEST(OpenReport, MissingFileKeepsMarksAndStillGivesTheStatus) {
  ScriptedPresenter messages;
  TradeTable t = SampleTable();
  MarkedList marked;
  marked.Add(3);
  const OpenResult r =
      OpenReport("/nonexistent/report.txt", {"05.03.2003", "1", ""}, ReplaceLists(), t, marked);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.status.total, "Всего 9 сделок");
  EXPECT_EQ(r.status.marked, "Отмеченных  сделок: 1");
  EXPECT_EQ(messages.texts(),
            (std::vector<std::string>{"Файл /nonexistent/report.txt  не найден."}));
}

// Add and Remove report whether the set changed; row 0 is never added. Entries keeps the order of
// addition, as text. NextMarkedRow(r) gives the smallest marked row above r, or 0 when there is
// none.
TEST(MarkedList, MembershipOrderAndNextRow) {
  MarkedList m;
  EXPECT_EQ(m.NextMarkedRow(0), 0u);
  EXPECT_TRUE(m.Add(200));
  EXPECT_TRUE(m.Add(3));
  EXPECT_FALSE(m.Add(3));
  EXPECT_TRUE(m.Add(64));
  EXPECT_FALSE(m.Add(0));
  EXPECT_EQ(m.Entries(), (std::vector<std::string>{"200", "3", "64"}));
  EXPECT_EQ(m.NextMarkedRow(0), 3u);
  EXPECT_EQ(m.NextMarkedRow(3), 64u);
  EXPECT_EQ(m.NextMarkedRow(64), 200u);
  EXPECT_EQ(m.NextMarkedRow(200), 0u);
  EXPECT_TRUE(m.Remove(64));
  EXPECT_FALSE(m.Remove(64));
  EXPECT_EQ(m.NextMarkedRow(3), 200u);
  EXPECT_TRUE(m.Add(64));  // added again: last in order
  EXPECT_EQ(m.Entries(), (std::vector<std::string>{"200", "3", "64"}));
  EXPECT_EQ(m.Count(), 3u);

  // Many removals compact the order without losing an entry.
  MarkedList big;
  // Removing 4500 of 5000 rows leaves 10, 20, ..., 5000 in order. The 7 added afterwards comes
  // last in Entries, yet NextMarkedRow still goes by row number.
  for (size_t r = 1; r <= 5000; ++r) big.Add(r);
  for (size_t r = 1; r <= 5000; ++r)
    if (r % 10) big.Remove(r);
  big.Add(7);
  std::vector<std::string> want;
  for (size_t r = 10; r <= 5000; r += 10) want.push_back(std::to_string(r));
  want.push_back("7");
  EXPECT_EQ(big.Entries(), want);
  EXPECT_EQ(big.NextMarkedRow(7), 10u);
  // Once the rows added out of order are gone, rows past the last keep
  // their order of addition too.
  EXPECT_TRUE(big.Remove(7));
  // 5500 is added after 6000 and is listed after it, though it is smaller.
  EXPECT_TRUE(big.Add(6000));
  EXPECT_TRUE(big.Add(5500));
  want.back() = "6000";
  want.push_back("5500");
  EXPECT_EQ(big.Entries(), want);
  EXPECT_EQ(big.Count(), want.size());
}

// Rows 1 and 2 share client, operation and transaction, so both are grouped. Rows 4 and 5 differ
// field by field, even though "12"+"3P" and "123"+"P" join to the same text. ToggleMark returns
// the marked-count status, and "" for a row the table does not have.
TEST(Grid, ToggleAndGrouping) {
  TradeTable t;
  AddTrade(t, "1", "d", "S1", "5");
  AddTrade(t, "1", "d", "S1", "5");
  AddTrade(t, "2", "d", "S1", "5");
  AddTrade(t, "12", "d", "3P", "9");
  AddTrade(t, "123", "d", "P", "9");  // joined keys would be equal
  MarkedList m;
  m.Add(2);
  EXPECT_EQ(ToggleMark(t, m, 2), "Отмеченных  сделок: 0");
  EXPECT_EQ(ToggleMark(t, m, 2), "Отмеченных  сделок: 1");
  EXPECT_TRUE(m.Contains(2));
  EXPECT_EQ(ToggleMark(TradeTable(), m, 1), "");

  std::vector<bool> grouped;
  for (size_t r = 1; r <= t.RowCount(); ++r) grouped.push_back(IsGroupedRow(t, r));
  EXPECT_EQ(grouped, (std::vector<bool>{true, true, false, false, false}));
  TradeTable one;
  AddTrade(one, "1", "d");
  EXPECT_FALSE(IsGroupedRow(one, 1));
}

// Blank text, a sign, "$" or "0x" hex and a leading space pass. A lone sign, trailing letters, an
// inner space and eleven digits fail.
TEST(Grid, BoundFieldRule) {
  for (const char* ok : {"", "  ", "1234", "-5", "+7", "$1F", "0x10", " 12"}) {
    EXPECT_TRUE(BoundTextAccepted(ok)) << ok;
  }
  for (const char* bad : {"-", "12a", "1 2", "99999999999"}) {
    EXPECT_FALSE(BoundTextAccepted(bad)) << bad;
  }
}

}  // namespace
}  // namespace rts
