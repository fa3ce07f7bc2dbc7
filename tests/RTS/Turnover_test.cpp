// Turnovers: the pairing of bought and sold sums (walk, evening up,
// balances) on grouping results, and the whole run on real files, read back
// as the settlement side reads them (python3-dbfread).
#include "RTS/Turnover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RTS/OutputTable.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilPrgs/Progress.h"
#include "Utils/Text1251.h"
#include "tableaccess/Query.h"
#include "tests/HeldTable.h"
#include "tests/ScratchDir.h"
#include "tests/tableaccess/TableFixture.h"

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The lists as rows "SECURITY|CLIENT|BOUGHT|SOLD|BALANCE" (numbers in the
// general format).
std::vector<std::string> Rows(const TurnoverLists& l) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < l.Count(); ++i)
    rows.push_back(l.Securities()[i] + "|" + l.Clients()[i] + "|" + NumberToText(l.Bought()[i]) + "|" +
                   NumberToText(l.Sold()[i]) + "|" + NumberToText(l.Balance()[i]));
  return rows;
}

// One walk by security, evened up, with balances.
std::vector<std::string> BySecurity(const std::vector<GroupingRow>& result) {
  TurnoverLists l;
  l.GroupWalk(result, "");
  l.EvenUp();
  l.Balances();
  return Rows(l);
}

TEST(TurnoverLayouts, ResultTablesHaveTheirHeaders) {
  ScratchDir dir("rts_turnover");
  struct Case {
    const char* file;
    std::span<const TableField> fields;
    int header, record;
    std::vector<int> offsets;
  };
  const Case cases[] = {{"ShOb.DBF", ShObFields, 161, 111, {1, 51, 71, 91}},
                        {"CLOb.DBF", CLObFields, 193, 161, {1, 51, 101, 121, 141}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(CreateDbfTable(dir.File(c.file), c.fields));
    const std::string bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.header)) << c.file;
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
    EXPECT_EQ(u16(8), c.header);
    EXPECT_EQ(u16(10), c.record);
    for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(u16(32 + 32 * i + 12), c.offsets[i]) << c.file << i;
  }
}

TEST(TurnoverLists, WalkEvenUpAndBalances) {
  struct Case {
    const char* what;
    std::vector<GroupingRow> result;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"the worked example",
       {{"AAA", "0", 40}, {"AAA", "1", 105}, {"BBB", "1", 10}, {"CCC", "0", 30}},
       {"AAA||105|40|65", "BBB||10|0|10", "CCC||0|30|-30"}},
      {"only sold", {{"X", "0", 7.5}}, {"X||0|7.5|-7.5"}},
      {"only bought", {{"X", "1", 7.5}}, {"X||7.5|0|7.5"}},
      {"an empty result: one row of zeros", {}, {"||0|0|0"}},
      {"sold then bought securities alternate",
       {{"A", "1", 1}, {"B", "0", 2}, {"C", "1", 3}, {"D", "0", 4}},
       {"A||1|0|1", "B||0|2|-2", "C||3|0|3", "D||0|4|-4"}},
      // The grouping tells "AAA" from "aaa"; the pairing does not: one row,
      // named as first met, with every sum in it; the rows after it stay in step.
      {"codes differing in letter case",
       {{"AAA", "0", 40}, {"AAA", "1", 100}, {"BBB", "1", 10}, {"aaa", "0", 1}, {"aaa", "1", 5}, {"ccc", "0", 3}},
       {"AAA||105|41|64", "BBB||10|0|10", "ccc||0|3|-3"}},
      {"a case variant right after a one-sided code",
       {{"Ab", "1", 2}, {"aB", "0", 1}, {"C", "1", 1}},
       {"Ab||2|1|1", "C||1|0|1"}},
      {"a NULL sum counts 0", {{"A", "1", 0}}, {"A||0|0|0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BySecurity(c.result), c.rows) << c.what;
}

TEST(TurnoverLists, EvenUpAddsAtMostOneEntryToEachList) {
  TurnoverLists l;
  l.GroupWalk({{"A", "1", 5}}, "");
  ASSERT_EQ(l.Bought().size(), 1u);
  ASSERT_EQ(l.Sold().size(), 0u);
  l.EvenUp();
  EXPECT_EQ(l.Sold(), std::vector<double>{0});
  l.EvenUp();  // nothing more to even up
  EXPECT_EQ(l.Bought().size(), 1u);
  EXPECT_EQ(l.Sold().size(), 1u);
}

TEST(TurnoverLists, ByClientTheSeenCodesStartAgainForEachClient) {
  // The worked example by client account: client 7, then client 8.
  TurnoverLists l;
  l.GroupWalk({{"AAA", "0", 40}, {"AAA", "1", 100}, {"CCC", "0", 30}}, "7");
  l.ClearSeen();
  l.EvenUp();
  l.GroupWalk({{"AAA", "1", 5}, {"BBB", "1", 10}}, "8");
  l.ClearSeen();
  l.EvenUp();
  l.Balances();
  EXPECT_EQ(Rows(l), (std::vector<std::string>{"AAA|7|100|40|60", "CCC|7|0|30|-30", "AAA|8|5|0|5",
                                               "BBB|8|10|0|10"}));
}

TEST(TurnoverLists, CodesThatDifferOnlyInCaseArePairedWhereverTheyStand) {
  // Rows in order and out of order, the other case first or last, Cyrillic
  // letters ("\xe0" is the small and "\xc0" the capital a), a second walk
  // of the same client without forgetting the codes seen.
  struct Case {
    std::vector<GroupingRow> rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{{"AAA", "0", 1}, {"BBB", "1", 2}, {"aaa", "1", 3}}, {"AAA||3|1|2", "BBB||2|0|2"}},
      {{{"BBB", "0", 1}, {"AAA", "0", 2}, {"BBB", "1", 3}}, {"BBB||3|1|2", "AAA||0|2|-2"}},
      {{{"aaa", "1", 1}, {"AAA", "0", 2}, {"AAB", "0", 4}}, {"aaa||1|2|-1", "AAB||0|4|-4"}},
      {{{"\xc0", "1", 1}, {"B", "1", 2}, {"\xe0", "0", 5}}, {"\xc0||1|5|-4", "B||2|0|2"}},
      {{{"A", "1", 1}, {"B", "1", 2}, {"B", "0", 1}, {"C", "1", 3}, {"b", "1", 4}},
       {"A||1|0|1", "B||6|1|5", "C||3|0|3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BySecurity(c.rows), c.expected);

  TurnoverLists l;
  l.GroupWalk({{"BBB", "1", 1}}, "7");
  l.GroupWalk({{"AAA", "1", 2}, {"bbb", "0", 3}}, "7");
  l.EvenUp();
  l.Balances();
  EXPECT_EQ(Rows(l), (std::vector<std::string>{"BBB|7|1|3|-2", "AAA|7|2|0|2"}));
}

TEST(TurnoverLists, AnOperationTypeOtherThanZeroOrOneStopsThePairing) {
  // The walk would put such a sum on the bought side and, with a second
  // bought entry for one security, shift every later row.
  for (const char* type : {"2", "", "-1", "0.5", "P"}) {
    TurnoverLists l;
    try {
      l.GroupWalk({{"AAA", "0", 40}, {"AAA", "1", 100}, {"AAA", type, 3}}, "7");
      ADD_FAILURE() << "type '" << type << "' accepted";
    } catch (const ETurnoverData& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"AAA\""), std::string::npos) << text;
      EXPECT_NE(text.find("счет 7"), std::string::npos) << text;
      EXPECT_NE(text.find("Обороты не рассчитаны"), std::string::npos) << text;
    }
  }
}

// ---------------------------------------------------------------------------
// The whole run on real files.

struct Trade {
  const char* client;
  const char* ticker;
  std::optional<double> operType;  // nullopt: blank
  double qty;
};

const std::vector<Trade> kWorkedExample = {
    {"7", "AAA", 1, 100}, {"7", "AAA", 0, 40}, {"8", "BBB", 1, 10}, {"8", "AAA", 1, 5}, {"7", "CCC", 0, 30}};

// Records what the run asks of the window; Show reads the result statement
// in the display order.
class RecordingDisplay : public TurnoverDisplay {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> shown;  // rows of the displayed result, fields joined by "|"

  void Suspend() override { calls.push_back("Suspend"); }
  void CloseResult(TurnoverMode mode) override { calls.push_back("CloseResult " + Name(mode)); }
  void Show(TurnoverMode mode, const std::string& folder) override {
    calls.push_back("Show " + Name(mode));
    TQuery q;
    q.SetDatabaseName(folder);
    q.SetSQL(mode == TurnoverMode::BySecurity ? ChareOborotSQL : ClientOborotSQL);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i) row += '|';
        row += q.FieldText(i);
      }
      shown.push_back(row);
    }
  }
  void Resume() override { calls.push_back("Resume"); }

 private:
  static std::string Name(TurnoverMode mode) { return mode == TurnoverMode::BySecurity ? "shob" : "clob"; }
};

class TurnoverRun : public ::testing::Test {
 protected:
  // An output table at dir/name holding `trades`.
  std::string WriteOutput(const std::string& name, const std::vector<Trade>& trades) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(CreateOutputTable(path));
    const OutputTablePath t = DeriveOutputTablePath(path);
    TQuery ins;
    PointAtOutputTable(ins, t);
    ins.SetSQL("insert into " + QuoteIdentifier(t.tableName) +
               " (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL)"
               " values (:CLIENTID,:TICKER,:OPERTYPE,:PRICE,:QTY,:DATE,:SDEL,:BROCID,:VAL)");
    ins.StartTransaction();
    for (const Trade& tr : trades) {
      ins.SetParamText("CLIENTID", tr.client);
      ins.SetParamText("TICKER", tr.ticker);
      if (tr.operType) ins.SetParamNumber("OPERTYPE", *tr.operType);
      else ins.SetParamNull("OPERTYPE");
      ins.SetParamNumber("PRICE", 1);
      ins.SetParamNumber("QTY", tr.qty);
      ins.SetParamDate("DATE", {2003, 3, 5});
      ins.SetParamText("SDEL", "1");
      ins.SetParamText("BROCID", "BR");
      ins.SetParamText("VAL", "SUR");
      ins.ExecSQL();
    }
    ins.Commit();
    return path;
  }

  TurnoverResult Run(const std::string& outFileName, int mode, ProgressSink* progress = nullptr,
                     double waitSeconds = 0) {
    TurnoverInputs in;
    in.outFileName = outFileName;
    in.waitSeconds = waitSeconds;
    in.mode = TurnoverModeOfIndex(mode);
    in.workDir = work_.path().string();
    return ComputeTurnovers(in, display_, progress);
  }

  // The result file as the settlement side reads it: one line per record,
  // fields joined by TAB, in file order.
  std::vector<std::string> Records(const char* file) {
    const std::string out = testing::RunPython(
        work_.path(),
        "import dbfread\n"
        "for r in dbfread.DBF('" + std::string(file) + "', encoding='cp1251'):\n"
        "    print('\\t'.join(str(v) for v in r.values()))\n");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
  }

  void ExpectOneGroupingAsStatementsPerClient(int numberedClients);

  ScratchDir dir_{"rts_turnover_out"};
  ScratchDir work_{"rts_turnover_work"};
  RecordingDisplay display_;
};

TEST_F(TurnoverRun, WorkedExampleInBothModes) {
  const std::string out = WriteOutput("OUT.DBF", kWorkedExample);
  struct Case {
    int mode;
    const char* file;
    std::vector<std::string> records;  // in file order
    std::vector<std::string> calls;
    std::vector<std::string> shown;    // in the display order
  };
  const Case cases[] = {
      {0, "ShOb.DBF",
       {"AAA\t105.0\t40.0\t65.0", "BBB\t10.0\t0.0\t10.0", "CCC\t0.0\t30.0\t-30.0"},
       {"Suspend", "CloseResult shob", "Show shob", "Resume"},
       {"AAA|105|40|65", "BBB|10|0|10", "CCC|0|30|-30"}},
      {1, "CLOb.DBF",
       {"7\tAAA\t100.0\t40.0\t60.0", "7\tCCC\t0.0\t30.0\t-30.0", "8\tAAA\t5.0\t0.0\t5.0",
        "8\tBBB\t10.0\t0.0\t10.0"},
       {"Suspend", "CloseResult clob", "Show clob", "Resume"},
       {"7|AAA|100|40|60", "7|CCC|0|30|-30", "8|AAA|5|0|5", "8|BBB|10|0|10"}},
  };
  for (const Case& c : cases) {
    display_ = RecordingDisplay();
    ScriptedPresenter messages;
    const TurnoverResult r = Run(out, c.mode);
    EXPECT_TRUE(messages.texts().empty()) << c.file;
    EXPECT_TRUE(r.shown) << c.file;
    EXPECT_EQ(r.rows, c.records.size()) << c.file;
    EXPECT_EQ(Records(c.file), c.records);
    EXPECT_EQ(display_.calls, c.calls);
    EXPECT_EQ(display_.shown, c.shown);
  }
}

// By client account the table is grouped once; the result must be what one
// statement per client of the client query gives (the Part's walk, run
// here on the same table as the oracle): the clients in the engine's order,
// each client's securities in letter case as first met, evened up.  The
// second table has result rows enough to be written in several batches
// while the grouping goes on.
TEST_F(TurnoverRun, ByClientOneGroupingGivesWhatOneStatementPerClientGives) {
  for (const int numbered : {0, 900}) {
    SCOPED_TRACE(numbered);
    ExpectOneGroupingAsStatementsPerClient(numbered);
  }
}

void TurnoverRun::ExpectOneGroupingAsStatementsPerClient(int numberedClients) {
  std::mt19937 rng(11);
  const char* tickers[] = {"AAA", "aaa", "Bbb", "BBB", "CCC", "\xc3\xc0\xc7\xcf", "\xe3\xe0\xe7\xef", "ZZ"};
  std::vector<std::string> clients = {"", " 7", "7", "10", "9", "1000", "\xc0\xc1", "A-1", "a-1"};
  for (int i = 0; i < numberedClients; ++i) clients.push_back(std::string("C").append(std::to_string(i)));
  std::vector<Trade> trades;
  for (size_t i = 0; i < 400 + 4 * clients.size(); ++i)
    trades.push_back({clients[rng() % clients.size()].c_str(), tickers[rng() % 8], static_cast<double>(rng() % 2),
                      static_cast<double>(rng() % 1000) / 8});
  const std::string out = WriteOutput(std::string("OUT").append(std::to_string(numberedClients)).append(".DBF"), trades);

  TurnoverLists oracle;
  const OutputTablePath t = DeriveOutputTablePath(out);
  TQuery clientQuery, grouping;
  PointAtOutputTable(clientQuery, t);
  PointAtOutputTable(grouping, t);
  clientQuery.SetSQL(ClientQuerySQL(t.tableName));
  grouping.SetSQL(GroupingForClientSQL(t.tableName));
  for (clientQuery.Open(); !clientQuery.Eof(); clientQuery.Next()) {
    const std::string client = clientQuery.FieldText(0);
    grouping.Close();
    grouping.SetParamText("clientid", client);
    grouping.Open();
    oracle.GroupWalk(ReadGrouping(grouping), client);
    oracle.ClearSeen();
    oracle.EvenUp();
  }
  oracle.Balances();

  ScriptedPresenter messages;
  ASSERT_TRUE(Run(out, 1).shown);
  EXPECT_TRUE(messages.texts().empty());
  std::vector<std::string> expected, written;
  for (size_t i = 0; i < oracle.Count(); ++i)
    expected.push_back(oracle.Clients()[i] + "|" + oracle.Securities()[i] + "|" + NumberToText(oracle.Bought()[i]) +
                       "|" + NumberToText(oracle.Sold()[i]) + "|" + NumberToText(oracle.Balance()[i]));
  TQuery clob;
  clob.SetDatabaseName(work_.path().string());
  clob.SetSQL("select clientid, ticker, buy, sal, saldo from clob");
  for (clob.Open(); !clob.Eof(); clob.Next())
    written.push_back(clob.FieldText(0) + "|" + clob.FieldText(1) + "|" + clob.FieldText(2) + "|" +
                      clob.FieldText(3) + "|" + clob.FieldText(4));
  EXPECT_EQ(written, expected);
  EXPECT_GT(written.size(), numberedClients ? 2500u : 30u);
}

// A CLIENTID that is no text field (a table of other origin) is grouped one
// statement per client, as the engine compares an account given as text: a
// blank account is NULL there, and its statement finds no rows.
TEST_F(TurnoverRun, ByClientANumberClientIdGoesOneStatementPerClient) {
  std::vector<TableField> fields(OutputTableFields.begin(), OutputTableFields.end());
  fields[0] = {"CLIENTID", 'N', 16, 0};
  const std::vector<Trade> trades = {{"20", "BBB", 0, 5}, {"10", "aaa", 0, 2}, {"", "ZZZ", 1, 7}, {"10", "AAA", 1, 3}};
  for (const bool text : {true, false}) {
    const std::string out = text ? WriteOutput("C.DBF", trades) : dir_.File("N.DBF");
    if (!text) {
      ASSERT_TRUE(CreateDbfTable(out, fields));
      TQuery ins;
      ins.SetDatabaseName(dir_.path().string());
      for (const Trade& tr : trades) {
        ins.SetSQL(std::string("insert into N (CLIENTID,TICKER,OPERTYPE,QTY) values (") +
                   (*tr.client ? tr.client : "NULL") + ",'" + tr.ticker + "'," + NumberToText(*tr.operType) + "," +
                   NumberToText(tr.qty) + ")");
        ins.ExecSQL();
      }
    }
    ScriptedPresenter messages;
    ASSERT_TRUE(Run(out, 1).shown);
    EXPECT_EQ(Records("CLOb.DBF"),
              (std::vector<std::string>{text ? "\tZZZ\t7.0\t0.0\t7.0" : "\t\t0.0\t0.0\t0.0",
                                        "10\tAAA\t3.0\t2.0\t1.0", "20\tBBB\t0.0\t5.0\t-5.0"}))
        << (text ? "CLIENTID C" : "CLIENTID N");
  }
}

TEST_F(TurnoverRun, EmptyOutputTableGivesOneRowOfZeros) {
  const std::string out = WriteOutput("EMPTY.DBF", {});
  ScriptedPresenter messages;
  EXPECT_TRUE(Run(out, 0).shown);
  EXPECT_EQ(Records("ShOb.DBF"), std::vector<std::string>{"\t0.0\t0.0\t0.0"});
  EXPECT_TRUE(Run(out, 1).shown);
  EXPECT_EQ(Records("CLOb.DBF"), std::vector<std::string>{"\t\t0.0\t0.0\t0.0"});
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(TurnoverRun, OneSecurityOfTwoClientsAndSecuritiesOnOneSideOnly) {
  const std::string out =
      WriteOutput("OUT.DBF", {{"1", "GAZP", 1, 10}, {"2", "GAZP", 1, 5}, {"2", "GAZP", 0, 2.5},
                              {"1", "SBER", 0, 3}, {"3", "LKOH", 1, 4}});
  ScriptedPresenter messages;
  Run(out, 0);
  EXPECT_EQ(Records("ShOb.DBF"), (std::vector<std::string>{"GAZP\t15.0\t2.5\t12.5", "LKOH\t4.0\t0.0\t4.0",
                                                           "SBER\t0.0\t3.0\t-3.0"}));
  Run(out, 1);
  EXPECT_EQ(display_.shown.size(), 3u + 4u);
  EXPECT_EQ(std::vector<std::string>(display_.shown.begin() + 3, display_.shown.end()),
            (std::vector<std::string>{"1|GAZP|10|0|10", "1|SBER|0|3|-3", "2|GAZP|5|2.5|2.5", "3|LKOH|4|0|4"}));
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(TurnoverRun, QuotedAndDottedOutputNamesReachTheirTable) {
  // A name in double quotes, and names that are no plain identifier.
  for (const std::string name : {"OUT.DBF", "05032003.dbf", "out.2024.dbf", "day-1 out.dbf"}) {
    const std::string out = WriteOutput(name, kWorkedExample);
    for (const std::string& typed : {out, "\"" + out + "\""}) {
      ScriptedPresenter messages;
      display_.shown.clear();
      EXPECT_TRUE(Run(typed, 0).shown) << typed;
      EXPECT_TRUE(messages.texts().empty()) << typed;
      EXPECT_EQ(display_.shown, (std::vector<std::string>{"AAA|105|40|65", "BBB|10|0|10", "CCC|0|30|-30"}))
          << typed;
    }
  }
}

// The output table is the file named: OUT.DBF beside OUT.txt or OUT is
// never read in its place.
TEST_F(TurnoverRun, TheFileNamedIsReadAndNoOther) {
  WriteOutput("OUT.DBF", {{"9", "ZZZ", 0, 1}});
  for (const std::string name : {"OUT.txt", "OUT", "OUT.DBF.bak"}) {
    const std::string out = WriteOutput(name, kWorkedExample);
    for (int mode : {0, 1}) {
      ScriptedPresenter messages;
      display_.shown.clear();
      EXPECT_TRUE(Run(out, mode).shown) << name;
      EXPECT_TRUE(messages.texts().empty()) << name;
      ASSERT_FALSE(display_.shown.empty()) << name;
      EXPECT_EQ(display_.shown[0], mode == 0 ? "AAA|105|40|65" : "7|AAA|100|40|60") << name;
    }
  }
}

TEST_F(TurnoverRun, EachRunReplacesTheResultFile) {
  ScriptedPresenter messages;
  Run(WriteOutput("A.DBF", kWorkedExample), 0);
  Run(WriteOutput("B.DBF", {{"9", "ZZZ", 0, 1}}), 0);
  EXPECT_EQ(Records("ShOb.DBF"), std::vector<std::string>{"ZZZ\t0.0\t1.0\t-1.0"});
  Run(WriteOutput("C.DBF", kWorkedExample), 1);
  Run(dir_.File("B.DBF"), 1);
  EXPECT_EQ(Records("CLOb.DBF"), std::vector<std::string>{"9\tZZZ\t0.0\t1.0\t-1.0"});
  EXPECT_TRUE(messages.texts().empty());
}

// A progress display that notes its calls among the window's.
class RecordingProgress : public ProgressSink {
 public:
  explicit RecordingProgress(std::vector<std::string>& calls) : calls_(calls) {}
  void Start(const std::string& caption, const std::vector<std::string>& steps) override {
    calls_.push_back("Start " + caption + ":" + (steps.empty() ? "" : steps[0]));
  }
  void UpdateStep(int step, int position, int total) override {
    calls_.push_back(std::to_string(step) + " " + std::to_string(position) + "/" + std::to_string(total));
  }
  void Finish() override { calls_.push_back("Finish"); }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(TurnoverRun, ProgressCountsClientsOrInsertedRowsAndFinishesBeforeTheDisplay) {
  const std::string out = WriteOutput("OUT.DBF", kWorkedExample);
  const std::string bad = WriteOutput("BAD.DBF", {{"7", "AAA", 1, 1}, {"8", "AAA", 2, 1}});
  struct Case {
    const char* what;
    std::string file;
    int mode;
    std::vector<std::string> calls;
    size_t messages;
  };
  const Case cases[] = {
      {"by security: the rows inserted", out, 0,
       {"Suspend", "CloseResult shob", "Start Обороты по ЦБ:Запись оборотов", "0 1/3", "0 2/3", "0 3/3", "Finish",
        "Show shob", "Resume"},
       0},
      {"by client account: the clients", out, 1,
       {"Suspend", "Start Обороты по счетам:Счета клиентов", "0 1/2", "0 2/2", "CloseResult clob", "Finish",
        "Show clob", "Resume"},
       0},
      {"a failure after the start still finishes the display", bad, 1,
       {"Suspend", "Start Обороты по счетам:Счета клиентов", "0 1/2", "Finish", "Resume"}, 1},
      {"a failure before the start shows nothing", dir_.File("NONE.DBF"), 1, {"Suspend", "Resume"}, 1},
  };
  for (const Case& c : cases) {
    display_ = RecordingDisplay();
    RecordingProgress progress(display_.calls);
    ScriptedPresenter messages;
    Run(c.file, c.mode, &progress);
    EXPECT_EQ(display_.calls, c.calls) << c.what;
    EXPECT_EQ(messages.texts().size(), c.messages) << c.what;
  }
}

TEST_F(TurnoverRun, NoModeSelectedDoesNothing) {
  ScriptedPresenter messages;
  const TurnoverResult r = Run(WriteOutput("OUT.DBF", kWorkedExample), -1);
  EXPECT_FALSE(r.shown);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(display_.calls.empty());
  EXPECT_FALSE(fs::exists(work_ / "ShOb.DBF"));
  EXPECT_FALSE(fs::exists(work_ / "CLOb.DBF"));
}

// Failures: the heading, the calls made, and the result file left as it was
// when the failure came before it was replaced.
TEST_F(TurnoverRun, FailuresAreReportedOnceUnderTheirHeadings) {
  const std::string good = WriteOutput("OUT.DBF", kWorkedExample);
  const std::string odd = WriteOutput("ODD.DBF", {{"7", "AAA", 1, 1}, {"7", "AAA", std::nullopt, 2}});
  const std::string huge = WriteOutput("HUGE.DBF", {{"7", "AAA", 1, 9e13}, {"8", "AAA", 1, 9e13}});
  struct Case {
    const char* what;
    std::string outFileName;
    int mode;
    std::string heading;      // the message shown
    std::string detailPart;   // within its details (or its text for an error)
    std::vector<std::string> calls;
    bool resultKept;          // the previous ShOb.DBF is untouched (always: a result replaces it whole)
  };
  const std::vector<std::string> toResume = {"Suspend", "Resume"};
  const Case cases[] = {
      {"an empty output name", "", 0, "Не могу открыть запрос", "Не задан выходной файл", {}, true},
      {"quotes only", "\"\"", 0, "Не могу открыть запрос", "Не задан выходной файл", {}, true},
      {"a missing file beside OUT.DBF", dir_.File("OUT"), 0, "Не могу открыть запрос",
       "нет файла таблицы OUT: " + dir_.File("OUT"), toResume, true},
      {"a missing output table", dir_.File("NONE.DBF"), 0, "Не могу открыть запрос", "NONE", toResume, true},
      {"a folder", dir_.path().string(), 0, "Не могу открыть запрос",
       "Выходной файл " + dir_.path().string() + " не может быть таблицей: это папка", {}, true},
      {"a blank operation type", odd, 0, "", "Тип операции пустой у ЦБ \"AAA\"", toResume, true},
      {"a sum too wide for its field", huge, 0, "Ошибка при расчете оборотов", "BUY",
       {"Suspend", "CloseResult shob", "Resume"}, true},
  };
  for (const Case& c : cases) {
    ScriptedPresenter prepare;
    Run(good, 0);  // a previous result
    const std::string before = work_.Read("ShOb.DBF");
    display_.calls.clear();
    ScriptedPresenter messages;
    const TurnoverResult r = Run(c.outFileName, c.mode);
    EXPECT_FALSE(r.shown) << c.what;
    ASSERT_EQ(messages.shown().size(), 1u) << c.what;
    const ScriptedPresenter::Shown& m = messages.shown()[0];
    if (c.heading.empty()) {
      EXPECT_EQ(m.kind, TMessKind::mkError) << c.what;
      EXPECT_NE(m.text.find(c.detailPart), std::string::npos) << c.what << ": " << m.text;
    } else {
      EXPECT_EQ(m.text, c.heading) << c.what;
      std::string details;
      for (const auto& d : m.details) details += d + "\n";
      EXPECT_NE(details.find(c.detailPart), std::string::npos) << c.what << ": " << details;
    }
    EXPECT_EQ(display_.calls, c.calls) << c.what;
    EXPECT_EQ(work_.Read("ShOb.DBF") == before, c.resultKept) << c.what;
  }
}

TEST_F(TurnoverRun, AResultTableThatCannotBeCreatedIsReportedOnce) {
  // A folder where the result file should be: the writer cannot replace it.
  const std::string out = WriteOutput("OUT.DBF", kWorkedExample);
  fs::create_directory(work_ / "CLOb.DBF");
  fs::create_directory(work_ / "CLOb.DBF" / "keep");
  ScriptedPresenter messages;
  const TurnoverResult r = Run(out, 1);
  EXPECT_FALSE(r.shown);
  ASSERT_EQ(messages.texts(), std::vector<std::string>{"Ошибка при расчете оборотов"});
  ASSERT_FALSE(messages.shown()[0].details.empty());
  EXPECT_NE(messages.shown()[0].details[0].find("CLOb.DBF не создан"), std::string::npos)
      << messages.shown()[0].details[0];
  EXPECT_EQ(display_.calls, (std::vector<std::string>{"Suspend", "CloseResult clob", "Resume"}));
}

TEST_F(TurnoverRun, CyrillicCodesStayTheirBytes) {
  const std::string gazp = Utf8ToCp1251("ГАЗП");
  const std::string client = Utf8ToCp1251("Иванов");
  const std::string out = WriteOutput("OUT.DBF", {{client.c_str(), gazp.c_str(), 1, 3},
                                                  {client.c_str(), Utf8ToCp1251("газп").c_str(), 0, 1}});
  ScriptedPresenter messages;
  Run(out, 1);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(display_.shown, std::vector<std::string>{client + "|" + gazp + "|3|1|2"});
  EXPECT_EQ(Records("CLOb.DBF"), std::vector<std::string>{"Иванов\tГАЗП\t3.0\t1.0\t2.0"});
}

// An export (any writer) holding the output table: the run says the table
// is busy before it reads anything, the former result as it was; a writer
// that lets go within the wait is waited for.
TEST_F(TurnoverRun, AnOutputTableAWriterHoldsIsBusyOrWaitedFor) {
  const std::string out = WriteOutput("OUT.DBF", kWorkedExample);
  {
    ScriptedPresenter quiet;
    ASSERT_TRUE(Run(out, 1).shown);
  }
  const std::string before = work_.Read("CLOb.DBF");
  testing::HeldTable writer(out);
  display_.calls.clear();
  {
    ScriptedPresenter messages;
    EXPECT_FALSE(Run(out, 1).shown);
    ASSERT_EQ(messages.texts(), std::vector<std::string>{"Не могу открыть запрос"});
    ASSERT_FALSE(messages.shown()[0].details.empty());
    EXPECT_NE(messages.shown()[0].details[0].find("таблица OUT (" + out + "): таблица занята другой программой"),
              std::string::npos)
        << messages.shown()[0].details[0];
    EXPECT_EQ(work_.Read("CLOb.DBF"), before);
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"Suspend", "Resume"}));
  }
  writer.ReleaseAfter(std::chrono::milliseconds(300));
  ScriptedPresenter messages;
  EXPECT_TRUE(Run(out, 1, nullptr, 30).shown);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(work_.Read("CLOb.DBF"), before);  // the same table, written anew
}

// By client account rows are written while the grouping goes on: a failure
// there, or of the grouping after rows were written, is still reported
// once, and leaves the former result and no file of the run.
TEST_F(TurnoverRun, ByClientAFailureAfterRowsWereWrittenLeavesTheFormerResult) {
  std::vector<std::string> clients;
  for (int i = 0; i < 1100; ++i) clients.push_back(std::string("C").append(std::to_string(1000 + i)));
  std::vector<Trade> many;
  for (const std::string& c : clients) many.push_back({c.c_str(), "AAA", 1, 1});
  struct Case {
    const char* what;
    std::vector<Trade> extra;  // besides one trade of each of 1,100 clients
    std::string heading;       // "" for an error of the data
    std::string part;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the first client's sum is too wide for its field", {{"A", "AAA", 1, 9e13}, {"A", "AAA", 1, 9e13}},
       "Ошибка при расчете оборотов", "BUY", {"Suspend", "CloseResult clob", "Resume"}},
      {"the last client's operation type is neither 0 nor 1", {{"ZZ", "AAA", 2, 1}}, "",
       "Тип операции \"2\" у ЦБ \"AAA\" (счет ZZ)", {"Suspend", "Resume"}},
  };
  {
    ScriptedPresenter quiet;
    ASSERT_TRUE(Run(WriteOutput("GOOD.DBF", kWorkedExample), 1).shown);
  }
  const std::string before = work_.Read("CLOb.DBF");
  int n = 0;
  for (const Case& c : cases) {
    std::vector<Trade> trades = many;
    trades.insert(trades.end(), c.extra.begin(), c.extra.end());
    const std::string out = WriteOutput(std::string("OUT").append(std::to_string(++n)).append(".DBF"), trades);
    display_.calls.clear();
    ScriptedPresenter messages;
    EXPECT_FALSE(Run(out, 1).shown) << c.what;
    ASSERT_EQ(messages.shown().size(), 1u) << c.what;
    const ScriptedPresenter::Shown& m = messages.shown()[0];
    std::string said = m.text + "\n";
    for (const auto& d : m.details) said += d + "\n";
    if (!c.heading.empty()) {
      EXPECT_EQ(m.text, c.heading) << c.what;
    }
    EXPECT_NE(said.find(c.part), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(display_.calls, c.calls) << c.what;
    EXPECT_EQ(work_.Read("CLOb.DBF"), before) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 1) << c.what;
  }
}

// A result is written beside its file and renamed over it: no file of the
// run is left in the working folder, whatever its end.
TEST_F(TurnoverRun, NoFileOfTheRunIsLeftBeside) {
  const std::string out = WriteOutput("OUT.DBF", kWorkedExample);
  const std::string huge = WriteOutput("HUGE.DBF", {{"7", "AAA", 1, 9e13}});
  ScriptedPresenter messages;
  for (const std::string& table : {out, huge})
    for (int mode : {0, 1}) Run(table, mode);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CLOb.DBF", "ShOb.DBF"}));
}

}  // namespace
}  // namespace rts
