// The export checks its inputs and its table's layout before it touches the
// table: a failure leaves an existing table byte for byte as it was.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "RTS/Export.h"
#include "RTS/OutputTable.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Convert.h"
#include "tableaccess/Query.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

namespace fs = std::filesystem;

// Two marked trades of 05.03.2003.
TradeTable TwoTrades() {
  // Both rows share operation P1 and transaction 11, differing only in client; cells left unset
  // stay empty views.
  TradeTable t;
  for (const char* client : {"1001", "1002"}) {
    std::array<std::string_view, kTradeColumns> cells{};
    cells[Client] = client;
    cells[Operation] = "P1";
    cells[Transaction] = "11";
    cells[Quantity] = "3";
    cells[Amount] = "0.142";
    cells[SecurityCode] = "SEC";
    cells[Currency] = "SUR";
    // The row's date is in the report's slash form, while In() passes the export's trade date as
    // 05.03.2003.
    cells[TradeDate] = "05/03/2003";
    t.AddRow(cells);
  }
  return t;
}

// Rows are marked counting from 1, so 1 and 2 are both rows of TwoTrades().
MarkedList BothMarked() {
  MarkedList m;
  m.Add(1);
  m.Add(2);
  return m;
}

// The output record's fields with one of them changed.
std::vector<TableField> LayoutWith(const char* name, char type, uint8_t width, uint8_t decimals) {
  // A name that matches no field, such as the "" used below, leaves the copy unchanged, giving
  // exactly the layout the export writes.
  std::vector<TableField> fields(OutputTableFields.begin(), OutputTableFields.end());
  for (TableField& f : fields)
    if (std::string(f.name) == name) f = {f.name, type, width, decimals};
  return fields;
}

class ExportChecksFirst : public ::testing::Test {
 protected:
  void SetUp() override { out_ = dir_.File("OUT.DBF"); }

  // A table of `fields` holding 17 records.
  void MakeTable(const std::vector<TableField>& fields) {
    // A fatal assertion here ends only MakeTable, not the calling test.
    ASSERT_TRUE(CreateDbfTable(out_, fields));
    TQuery q;
    // The folder is the database, so the table name OUT in the statement resolves to OUT.DBF
    // inside it.
    q.SetDatabaseName(dir_.path().string());
    for (int i = 0; i < 17; ++i) {
      // Clients 100 to 116 give 17 records, which is why an append of two trades expects 19.
      q.SetSQL("insert into OUT (CLIENTID, SDEL) values ('" + std::to_string(100 + i) + "', 'T')");
      q.ExecSQL();
    }
  }

  ExportInputs In(const char* date = "05.03.2003", WriteMode mode = WriteMode::FromStart) {
    ExportInputs in;
    in.outFileName = out_;
    in.tradeDate = date;
    in.brokerAcc = "BR";
    in.writeMode = mode;
    return in;
  }

  testing::ScratchDir dir_{"rts_export_first"};
  std::string out_;
  NullProgress none_;
};

TEST_F(ExportChecksFirst, BadDateLeavesTheTableAsItWas) {
  MakeTable(LayoutWith("", 'C', 0, 0));
  const std::string before = testing::ReadBytes(out_);
  // The dates cover an empty text, a day February lacks, and a date without a year, each tried in
  // both write modes.
  for (const char* date : {"", "31.02.2003", "05.03"}) {
    for (WriteMode mode : {WriteMode::FromStart, WriteMode::Append}) {
      ScriptedPresenter messages({1});
      EXPECT_THROW(ExportMarkedTrades(TwoTrades(), BothMarked(), In(date, mode), none_), EConvertError) << date;
      // No question is shown, so the date must be rejected before the user is asked to create or
      // overwrite.
      EXPECT_TRUE(messages.texts().empty()) << "asked before the date was known good: " << date;
      EXPECT_EQ(testing::ReadBytes(out_), before) << date;
    }
  }
  // No table yet: none is created.
  fs::remove(out_);
  // The presenter would answer "yes" to creating the file, yet the bad date must stop the export
  // before any file is made.
  ScriptedPresenter messages({1});
  EXPECT_THROW(ExportMarkedTrades(TwoTrades(), BothMarked(), In(""), none_), EConvertError);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(ExportChecksFirst, TableOfAnotherLayoutIsRefusedUntouched) {
  struct Case {
    std::vector<TableField> fields;
    std::string detail;  // the detail naming the field, "" when accepted
  };
  // Dropping the last field (VAL) leaves eleven fields, so the detail names field 12 as missing.
  std::vector<TableField> eleven(OutputTableFields.begin(), OutputTableFields.end() - 1);
  const Case cases[] = {
      {LayoutWith("PRICE", 'N', 20, 2), "поле 4 PRICE N(20,2): экспорт записывает PRICE N(20,5)"},
      {LayoutWith("CLIENTID", 'C', 3, 0), "поле 1 CLIENTID C(3): экспорт записывает CLIENTID C(16)"},
      {LayoutWith("QTY", 'C', 20, 0), "поле 5 QTY C(20): экспорт записывает QTY N(20,5)"},
      {LayoutWith("DATES", 'C', 8, 0), "поле 6 DATES C(8): экспорт записывает DATES D(8)"},
      {eleven, "поле 12: нет в файле, экспорт записывает VAL C(3)"},
      // Wider fields take what the export writes.
      {LayoutWith("PRICE", 'N', 24, 8), ""},
      {LayoutWith("CLIENTID", 'C', 40, 0), ""},
  };
  for (const Case& c : cases) {
    for (WriteMode mode : {WriteMode::FromStart, WriteMode::Append}) {
      fs::remove(out_);
      // A fresh table per case and mode is needed because an accepted export changes the file.
      MakeTable(c.fields);
      const std::string before = testing::ReadBytes(out_);
      ScriptedPresenter messages({1});
      const ExportResult r = ExportMarkedTrades(TwoTrades(), BothMarked(), In("05.03.2003", mode), none_);
      if (c.detail.empty()) {
        EXPECT_TRUE(r.completed);
        // FromStart empties the 17 records and writes 2; Append keeps them, giving 17 + 2.
        EXPECT_EQ(OutputRecordCount(r.table), mode == WriteMode::Append ? 19 : 2);
        continue;
      }
      EXPECT_FALSE(r.completed) << c.detail;
      ASSERT_FALSE(messages.shown().empty());
      // The refusal is the last message, after the question answered by the scripted 1.
      const ScriptedPresenter::Shown& last = messages.shown().back();
      EXPECT_EQ(last.kind, TMessKind::mkError);
      EXPECT_EQ(last.text, "Файл не соответствует  формату!");
      EXPECT_EQ(last.details, std::vector<std::string>{c.detail});
      EXPECT_EQ(testing::ReadBytes(out_), before) << c.detail;
    }
  }
}

TEST_F(ExportChecksFirst, BrokerAccountLongerThanItsFieldIsRefusedUntouched) {
  MakeTable(LayoutWith("", 'C', 0, 0));
  const std::string before = testing::ReadBytes(out_);
  ExportInputs in = In();
  // A 17-character account must be refused by the default layout without altering the existing
  // table.
  in.brokerAcc = std::string(17, 'B');
  ScriptedPresenter messages({1});
  EXPECT_FALSE(ExportMarkedTrades(TwoTrades(), BothMarked(), in, none_).completed);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].kind, TMessKind::mkError);
  EXPECT_EQ(testing::ReadBytes(out_), before);
  // A wider BROCID takes it.
  fs::remove(out_);
  // Widening BROCID to 20 lets the same 17-character account through.
  MakeTable(LayoutWith("BROCID", 'C', 20, 0));
  ScriptedPresenter accepted({1});
  EXPECT_TRUE(ExportMarkedTrades(TwoTrades(), BothMarked(), in, none_).completed);
}

}  // namespace
}  // namespace rts
