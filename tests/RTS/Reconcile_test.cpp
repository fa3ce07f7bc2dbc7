// Reconciliation of the output table against the report: no difference for
// any table the export writes, whatever its options; the exact difference
// for a table changed one way at a time; keys that occur several times;
// values the table refused; tables that are no output table.
#include "RTS/Reconcile.h"
#include "RTS/ReconcileReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RTS/ReportReader.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilPrgs/Progress.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/Query.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

// Report lines (the reader's tokens): security parts, operation, status,
// client(s), counterparty, price, quantity, amount, currency, settlement
// date, transaction, trade date, time, scheme, comment.
std::string Line(const std::string& sec, const std::string& op, const std::string& client, const std::string& qty,
                 const std::string& amount, const std::string& trans, const std::string& date = "05/03/2003") {
  return sec + "\t01\t" + op + "\tC\t" + client + "\tFIRM\t1\t" + qty + "\t" + amount + "\tSUR\t07/03/2003\t" + trans +
         "\t" + date + "\t10:00:00\tT3\tx";
}

TradeTable Trades() {
  TradeTable t;
  for (const std::string& l : {
           Line("SBER", "B1", "1001", "10", "12.3456", "1"),    // price rounded to 3 decimals
           Line("SBER", "B1", "1001", "20", "13", "1"),         // same order: merged with the one above
           Line("SBER", "S1", "1002-1003", "5", "100", "2"),    // a pair: two rows, opposite directions
           Line("GAZP", "B1", "1001", "2.5", "150.5", "3"),     // squeezed with line 1 by client...
           Line("SBER", "B1", "1001", "7", "11", "4"),          // ...and this one
           Line("GAZP", "S1", "1004", "1", "99.9999", "5"),
           Line("LKOH", "B1", "1005", "3", "7", "6"),
       })
    AddTradeLine(l, t);
  return t;
}

class ReconcileTest : public ::testing::Test {
 protected:
  ExportInputs Inputs(bool merge = false, bool squeeze = false) const {
    ExportInputs in;
    in.outFileName = dir_.File("OUT.DBF");
    in.tradeDate = "05.03.2003";
    in.brokerAcc = "BR01";
    in.writeMode = WriteMode::FromStart;
    in.mergeOrders = merge;
    in.squeezeClient = squeeze;
    return in;
  }
  // Exports every row (or `rows`) of `t` as the export button does.
  void Export(const TradeTable& t, const ExportInputs& in, std::vector<size_t> rows = {}) {
    MarkedList marked;
    if (rows.empty())
      for (size_t r = 1; r <= t.RowCount(); ++r) rows.push_back(r);
    for (size_t r : rows) marked.Add(r);
    ScriptedPresenter yes({1, 1, 1});
    NullProgress progress;
    ASSERT_TRUE(ExportMarkedTrades(t, marked, in, progress).completed);
    marked_ = marked;
  }
  Reconciliation Check(const TradeTable& t, const ExportInputs& in) { return CheckOutputTable(t, marked_, in); }
  void Sql(const std::string& statement) {
    TQuery q;
    q.SetDatabaseName(dir_.path().string());
    q.SetSQL(statement);
    q.ExecSQL();
  }

  testing::ScratchDir dir_{"rts_reconcile"};
  MarkedList marked_;
};

TEST_F(ReconcileTest, EveryTableTheExportWritesAgrees) {
  const TradeTable t = Trades();
  for (bool merge : {false, true})
    for (bool squeeze : {false, true}) {
      SCOPED_TRACE(std::string("merge ") + (merge ? "on" : "off") + ", squeeze " + (squeeze ? "on" : "off"));
      const ExportInputs in = Inputs(merge, squeeze);
      Export(t, in);
      const Reconciliation r = Check(t, in);
      EXPECT_TRUE(r.Agree()) << DifferenceLines(r).front();
      EXPECT_GT(r.summary.tableRecords, 0u);
      EXPECT_EQ(r.summary.reportRecords, r.summary.tableRecords);
      // Checked with other options, the same table differs.
      EXPECT_FALSE(Check(t, Inputs(!merge, squeeze)).Agree());
    }
  // Some rows only: the table holds those.
  Export(t, Inputs(), {2, 5});
  EXPECT_TRUE(Check(t, Inputs()).Agree());
}

// A record another program wrote with other bytes for the same values (a
// number left-aligned, a text field's blanks as they are) is equal; one
// byte of another value is not.
TEST_F(ReconcileTest, RecordsAreEqualByTheirValuesNotTheirBytes) {
  const TradeTable t = Trades();
  const ExportInputs in = Inputs();
  Export(t, in);
  const std::filesystem::path file = dir_.path() / "OUT.DBF";
  std::string bytes = testing::ReadBytes(file);
  size_t price = 1;  // PRICE's offset in the record
  for (const TableField& f : OutputTableFields) {
    if (std::string(f.name) == "PRICE") break;
    price += f.width;
  }
  const size_t at = 417 + price;  // the first record
  const std::string shown = bytes.substr(at, 20);
  const std::string number = shown.substr(shown.find_first_not_of(' '));
  bytes.replace(at, 20, number + std::string(20 - number.size(), ' '));
  ASSERT_NE(bytes.substr(at, 20), shown);
  testing::WriteBytes(file, bytes);
  Reconciliation r = Check(t, in);
  EXPECT_TRUE(r.Agree()) << DifferenceLines(r).front();

  bytes.replace(at, 1, "9");  // another price
  testing::WriteBytes(file, bytes);
  r = Check(t, in);
  ASSERT_EQ(r.changed.size(), 1u);
  EXPECT_EQ(r.changed[0].fields.size(), 1u);
  EXPECT_EQ(r.changed[0].fields[0].field, "PRICE");
}

TEST_F(ReconcileTest, EachChangeOfTheTableIsToldExactly) {
  const TradeTable t = Trades();
  struct Case {
    const char* what;
    std::vector<std::string> statements;
    size_t missing, extra;
    std::vector<std::string> changedFields;  // of the one changed record, if any
  };
  const std::vector<Case> cases = {
      {"record deleted", {"delete from OUT where SDEL='5'"}, 1, 0, {}},
      {"record added",
       {"insert into OUT (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL) values "
        "('1009','SBER01',1,1,1,'20030305','77','BR01','SUR')"},
       0, 1, {}},
      {"quantity changed", {"update OUT set QTY=11 where SDEL='4'"}, 0, 0, {"QTY"}},
      {"date changed", {"update OUT set DATES='20030306' where SDEL='6'"}, 0, 0, {"DATES"}},
      {"price and broker changed", {"update OUT set PRICE=12.35, BROCID='X' where SDEL='3'"}, 0, 0,
       {"PRICE", "BROCID"}},
      {"two records swapped",  // records 1 (1001, SDEL 1) and 3 (1002, SDEL 2) change places
       {"update OUT set CLIENTID='1002', OPERTYPE=0, PRICE=100, QTY=5, SDEL='2' where rowid=1",
        "update OUT set CLIENTID='1001', OPERTYPE=1, PRICE=12.346, QTY=10, SDEL='1' where rowid=3"},
       0, 0, {}},
      {"two records swapped, one changed on the way",
       {"update OUT set CLIENTID='1002', OPERTYPE=0, PRICE=100, QTY=5, SDEL='2' where rowid=1",
        "update OUT set CLIENTID='1001', OPERTYPE=1, PRICE=12.345, QTY=10, SDEL='1' where rowid=3"},
       0, 0, {"PRICE"}},
      {"a field the export leaves empty filled", {"update OUT set BUYID='Z' where SDEL='2' and CLIENTID='1003'"}, 0, 0, {"BUYID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExportInputs in = Inputs();
    Export(t, in);
    for (const std::string& s : c.statements) Sql(s);
    const Reconciliation r = Check(t, in);
    EXPECT_EQ(r.missing.size(), c.missing);
    EXPECT_EQ(r.extra.size(), c.extra);
    ASSERT_EQ(r.changed.size(), c.changedFields.empty() ? 0u : 1u);
    if (!c.changedFields.empty()) {
      std::vector<std::string> fields;
      for (const FieldDifference& d : r.changed[0].fields) fields.push_back(d.field);
      EXPECT_EQ(fields, c.changedFields);
    }
    EXPECT_EQ(DifferenceLines(r).size(), r.summary.Differences());
  }
}

TEST_F(ReconcileTest, ChangedRecordNamesTheFieldWithBothValuesInTextAndJson) {
  const TradeTable t = Trades();
  const ExportInputs in = Inputs();
  Export(t, in);
  Sql("update OUT set QTY=11 where SDEL='4'");
  const Reconciliation r = Check(t, in);
  const std::vector<std::string> lines = DifferenceLines(r);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("QTY по отчету 7, в таблице 11"), std::string::npos) << lines[0];
  EXPECT_NE(ReconciliationVerdict(r.summary).find("1 расхождение"), std::string::npos);

  const auto j = nlohmann::json::parse(ReconciliationJson(r, "OUT.DBF", "REPORT.TXT"));
  EXPECT_EQ(j["agree"], false);
  EXPECT_EQ(j["differences"], 1);
  EXPECT_EQ(j["records"]["report"], j["records"]["table"]);
  ASSERT_EQ(j["changed"].size(), 1u);
  EXPECT_EQ(j["changed"][0]["fields"][0], (nlohmann::json{{"field", "QTY"}, {"report", "7"}, {"table", "11"}}));
  EXPECT_EQ(j["changed"][0]["values"]["SDEL"], "4");
  // The summary tells the account and the security that differ, on both sides.
  for (const auto& row : j["by_account"])
    EXPECT_EQ(row["differs"], row["account"] == "1001") << row;
  for (const auto& row : j["by_security"]) {
    if (row["security"] != "SBER01") continue;
    EXPECT_EQ(row["table"]["quantity"].get<double>() - row["report"]["quantity"].get<double>(), 4);
  }
}

TEST_F(ReconcileTest, TotalsAreExactDecimalsAndComparedExactly) {
  // Binary floating point holds none of these: summed as doubles they give
  // 636163.6000000001 and 5686356471.876101.
  TradeTable t;
  for (const std::string& l : {Line("SBER", "B1", "1001", "0.1", "0.1", "1"), Line("SBER", "B1", "1001", "0.2", "0.2", "2"),
                               Line("SBER", "B1", "1001", "636163.3", "8938.517", "3")})
    AddTradeLine(l, t);
  const ExportInputs in = Inputs();
  Export(t, in);
  Reconciliation r = Check(t, in);
  ASSERT_TRUE(r.Agree());
  ASSERT_EQ(r.summary.byAccount.size(), 1u);
  const SummaryRow& row = r.summary.byAccount[0];
  EXPECT_EQ(row.report.quantity.Text(kQuantityScale), "636163.6");  // 0.1 + 0.2 + 636163.3
  EXPECT_EQ(row.table.amount.Text(kAmountScale), "5686356471.8761");  // 0.01 + 0.04 + 5686356471.8261
  EXPECT_FALSE(row.differs);
  const std::string json = ReconciliationJson(r, "OUT.DBF", "REPORT.TXT");
  EXPECT_NE(json.find("\"quantity\": 636163.6, \"amount\": 5686356471.8761}"), std::string::npos) << json;
  EXPECT_TRUE(nlohmann::json::accept(json));
  bool shown = false;
  for (const std::string& line : ReconciliationText(r, "OUT.DBF", "REPORT.TXT"))
    shown = shown || (line.find("636163.6 ") != std::string::npos && line.find("5686356471.8761") != std::string::npos);
  EXPECT_TRUE(shown);

  // A hundred-thousandth more in the table, which four decimals would not
  // show: the account and the security differ, and the sums say by what.
  Sql("update OUT set QTY=QTY+0.00001 where SDEL='1'");
  r = Check(t, in);
  ASSERT_EQ(r.changed.size(), 1u);
  EXPECT_TRUE(r.summary.byAccount[0].differs);
  EXPECT_TRUE(r.summary.bySecurity[0].differs);
  EXPECT_EQ(r.summary.byAccount[0].table.quantity.Text(kQuantityScale), "636163.60001");
  EXPECT_EQ(r.summary.byAccount[0].table.amount.Text(kAmountScale), "5686356471.876101");  // + 0.1 x 0.00001
}

TEST_F(ReconcileTest, DifferencesStreamInTheirOrderAndTheJsonIsOneDocument) {
  const TradeTable t = Trades();
  const ExportInputs in = Inputs();
  Export(t, in);
  Sql("delete from OUT where SDEL='5'");
  Sql("update OUT set QTY=11 where SDEL='4'");
  Sql("insert into OUT (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL) values "
      "('1009','SBER01',1,1,1,'20030305','77','BR01','SUR')");
  // The sink hears the summary first, then missing, extra, changed.
  struct Order : DifferenceSink {
    std::string seen;
    void Summary(const ReconcileSummary& s) override { seen += "S" + std::to_string(s.Differences()); }
    void Missing(const OutRecord&) override { seen += "M"; }
    void Extra(const OutRecord&) override { seen += "E"; }
    void Changed(const ChangedRecord&) override { seen += "C"; }
  } order;
  NullProgress none;
  const ReconcileSummary s = CheckOutputTable(t, marked_, in, order, none);
  EXPECT_EQ(order.seen, "S3MEC");
  EXPECT_EQ(s.Differences(), 3u);
  const auto j = nlohmann::json::parse(ReconciliationJson(Check(t, in), "OUT.DBF", "REPORT.TXT"));
  EXPECT_EQ(j["missing"].size(), 1u);
  EXPECT_EQ(j["extra"].size(), 1u);
  EXPECT_EQ(j["changed"].size(), 1u);
  EXPECT_EQ(j["extra"][0]["values"]["CLIENTID"], "1009");
  // With nothing to tell, the arrays are there and empty.
  Export(t, in);
  const auto agree = nlohmann::json::parse(ReconciliationJson(Check(t, in), "OUT.DBF", "REPORT.TXT"));
  EXPECT_EQ(agree["agree"], true);
  EXPECT_EQ(agree["missing"], nlohmann::json::array());
  EXPECT_EQ(agree["changed"], nlohmann::json::array());
}

TEST_F(ReconcileTest, KeysThatOccurSeveralTimesArePairedOneForOne) {
  TradeTable t;
  for (int i = 0; i < 3; ++i) AddTradeLine(Line("SBER", "B1", "1001", "10", "5", "1"), t);  // one key thrice
  const ExportInputs in = Inputs();
  Export(t, in);
  EXPECT_TRUE(Check(t, in).Agree());
  Sql("update OUT set QTY=12 where rowid=2");
  Reconciliation r = Check(t, in);
  EXPECT_EQ(r.changed.size(), 1u);
  EXPECT_EQ(r.summary.Differences(), 1u);
  EXPECT_EQ(r.changed[0].table.record, 2u);
  // The same lines appended again ("Дозапись"): each record is there twice.
  ExportInputs append = in;
  append.writeMode = WriteMode::Append;
  Export(t, append);
  r = Check(t, in);
  EXPECT_EQ(r.extra.size(), 3u);
  EXPECT_EQ(r.changed.size(), 0u);  // the changed record is paired off as an extra one
  EXPECT_EQ(r.missing.size(), 0u);
}

TEST_F(ReconcileTest, ARecordTheTableRefusedIsMissing) {
  TradeTable t = Trades();
  AddTradeLine(Line("SBER", "B1", "12345678901234567", "1", "1", "9"), t);  // 17 characters: CLIENTID is 16
  const ExportInputs in = Inputs();
  MarkedList marked;
  for (size_t r = 1; r <= t.RowCount(); ++r) marked.Add(r);
  ScriptedPresenter p({1});
  NullProgress progress;
  const ExportResult result = ExportMarkedTrades(t, marked, in, progress);
  ASSERT_EQ(result.inserted + 1, result.lines);
  const Reconciliation r = CheckOutputTable(t, marked, in);
  ASSERT_EQ(r.missing.size(), 1u);
  EXPECT_EQ(r.missing[0].values[0], "12345678901234567");
  EXPECT_EQ(r.summary.Differences(), 1u);
}

TEST_F(ReconcileTest, ATableThatIsNoOutputTableIsRefused) {
  const TradeTable t = Trades();
  MarkedList marked;
  marked.Add(1);
  EXPECT_THROW(CheckOutputTable(t, marked, Inputs()), EDatabaseError);  // no file
  ScriptedPresenter quiet;
  ASSERT_TRUE(CreateDbfTable(dir_.File("OUT.DBF"), std::array<TableField, 1>{{{"OTHER", 'C', 10, 0}}}));
  try {
    CheckOutputTable(t, marked, Inputs());
    ADD_FAILURE() << "checked";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Файл не соответствует  формату!");
  }
}

}  // namespace
}  // namespace rts
