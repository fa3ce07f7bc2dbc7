// The conversion messages of an export quote the cell as it stands in the
// grid the report gave, never a value the tool made on the way ("INF").
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RTS/Export.h"
#include "RTS/ReportReader.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Convert.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

struct Case {
  const char* what;
  std::string quantity, amount;  // the report's tokens
  const char* tradeDate;
  std::string message;
};

// A report line of one trade whose quantity and amount tokens are given.
std::string ReportLine(const std::string& quantity, const std::string& amount) {
  return "GAZP\t01\tB1\tC\t1500\tFIRM\t10.5\t" + quantity + "\t" + amount +
         "\tSUR\t08/09/2004\t777\t05/09/2004\t12:00:00\tT0\tok";
}

TEST(ConversionMessages, QuoteTheCellAsItStands) {
  const Case cases[] = {
      {"amount times quantity beyond the range", "10", "1e308", "05.09.2004",
       "'1e308': число вне допустимых пределов"},
      {"quantity beyond the range in the product", "1e308", "10", "05.09.2004",
       "'1e308': число вне допустимых пределов"},
      {"a number too large to hold", "1", "-1e400", "05.09.2004",
       "'-1e400': число вне допустимых пределов"},
      {"a decimal comma, made a hyphen by the comma repair", "12,5", "3", "05.09.2004",
       "'12-5' не является числом"},
      {"an empty amount (a blank and a tab around it)", "3 ", "", "05.09.2004", "'' не является числом"},
      {"letters", "3", "abc", "05.09.2004", "'abc' не является числом"},
      {"a trade date that is no date", "3", "10", "31.02.2004", "'31.02.2004' не является датой"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rts::testing::ScratchDir dir("rts_convmsg");
    TradeTable table;
    AddTradeLine(ReportLine(c.quantity, c.amount), table);
    ASSERT_GE(table.RowCount(), 1u);
    MarkedList marked;
    marked.Add(1);
    ExportInputs in;
    in.outFileName = dir.File("OUT.DBF");
    in.tradeDate = c.tradeDate;
    in.brokerAcc = std::string("B");  // a literal assigned here trips GCC 12 at -O3 (-Wrestrict)
    in.writeMode = WriteMode::FromStart;
    ScriptedPresenter answers({1});  // "Создать файл ... ?" - "Да"
    NullProgress none;
    try {
      ExportMarkedTrades(table, marked, in, none);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The same texts from the conversions themselves, made in one place.
TEST(ConversionMessages, NumbersOutOfRangeAreNamedSo) {
  for (const char* text : {"1e400", "-1e400", "0.01e311"}) {
    try {
      TextToNumber(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "': число вне допустимых пределов");
    }
  }
  EXPECT_EQ(TextToNumber("1e-400"), 0);  // too small to tell from zero is zero
}

}  // namespace
}  // namespace rts
