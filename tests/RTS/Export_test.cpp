#include "RTS/Export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "RTS/ExportLines.h"
#include "RTS/OutputTable.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "tableaccess/Query.h"
#include "Utils/Utils.h"
#include "tests/ChildProcess.h"
#include "tests/NearlyFullTable.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

namespace fs = std::filesystem;

const char kWriteError[] = "Ошибка записи в выходной файл";

struct Trade {
  const char* client;
  const char* op;
  const char* transaction;
  const char* quantity;
  const char* amount;
  const char* security = "SEC";
  const char* currency = "SUR";
};

TradeTable Table(const std::vector<Trade>& trades) {
  TradeTable t;
  for (const auto& tr : trades) {
    std::array<std::string_view, kTradeColumns> cells{};
    cells[Client] = tr.client;
    cells[Operation] = tr.op;
    cells[Transaction] = tr.transaction;
    cells[Quantity] = tr.quantity;
    cells[Amount] = tr.amount;
    cells[Price] = "999";  // never read
    cells[SecurityCode] = tr.security;
    cells[Currency] = tr.currency;
    cells[TradeDate] = "05/03/2003";
    t.AddRow(cells);
  }
  return t;
}

MarkedList Marks(std::initializer_list<size_t> rows) {
  MarkedList m;
  for (size_t r : rows) m.Add(r);
  return m;
}

std::vector<std::string> Lines(const ExportList& l) {
  std::vector<std::string> out;
  for (size_t i = 0; i < l.Count(); ++i) out.push_back(l.Line(i));
  return out;
}

ExportInputs Inputs(bool merge = false) {
  ExportInputs in;
  in.tradeDate = "05.03.2003";
  in.brokerAcc = "BR";
  in.mergeOrders = merge;
  return in;
}

TEST(ExportNumbers, ExactValueRoundedHalfAwayFromZero) {
  struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {58.15, 1, "58.1"},  // the double lies just below 58.15
      {0.0625, 3, "0.063"},  // an exact tie goes away from zero
      {-1.25, 1, "-1.3"},
      {9.9996, 3, "10.000"},
      {1234567.891, 3, "1234567.891"},
      {-0.0001, 3, "0.000"},
      {12.3456, 3, "12.346"},
      {0, 1, "0.0"},
      {0.004, 3, "0.004"},
      {-0.05, 1, "-0.1"},
      {1e16 + 2, 1, "10000000000000002.0"},  // beyond the fast road
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.decimals), c.text) << c.v;
}

TEST(BuildExportList, OneLinePerMarkedRowOrPerMergedOrder) {
  const TradeTable t = Table({
      {"1", "S1", "7", "10", "100"},       // 1
      {"1", "S1", "7", "20", "130"},       // 2
      {"1", "S1", "7", "30", "110"},       // 3
      {"2", "P1", "8", "10", "12.3456"},   // 4
      {"1", "S1", "7", "5", "1"},          // 5 same key again, after another key
  });
  const ExportList off = BuildExportList(t, Marks({3, 1, 2}), Inputs(false));
  EXPECT_EQ(Lines(off), (std::vector<std::string>{
                            "1\tSEC\tS1\t100.000\t10.0\t05.03.2003\t7\tBR\tSUR",
                            "1\tSEC\tS1\t130.000\t20.0\t05.03.2003\t7\tBR\tSUR",
                            "1\tSEC\tS1\t110.000\t30.0\t05.03.2003\t7\tBR\tSUR"}));
  // Weighted mean (1000 + 2600 + 3300) / 60 = 115; the Price cell is not read.
  EXPECT_EQ(Lines(BuildExportList(t, Marks({1, 2, 3}), Inputs(true))),
            (std::vector<std::string>{"1\tSEC\tS1\t115.000\t60.0\t05.03.2003\t7\tBR\tSUR"}));
  // An unmarked row does not break the run; a marked row of another key does.
  EXPECT_EQ(Lines(BuildExportList(t, Marks({1, 3}), Inputs(true))),
            (std::vector<std::string>{"1\tSEC\tS1\t107.500\t40.0\t05.03.2003\t7\tBR\tSUR"}));
  EXPECT_EQ(Lines(BuildExportList(t, Marks({3, 4, 5}), Inputs(true))),
            (std::vector<std::string>{"1\tSEC\tS1\t110.000\t30.0\t05.03.2003\t7\tBR\tSUR",
                                      "2\tSEC\tP1\t12.346\t10.0\t05.03.2003\t8\tBR\tSUR",
                                      "1\tSEC\tS1\t1.000\t5.0\t05.03.2003\t7\tBR\tSUR"}));
}

TEST(BuildExportList, DoublePrecisionAndFieldByFieldKeys) {
  // In single precision 1234567.891 would come out as 1234567.875.
  const TradeTable big = Table({{"1", "P", "1", "3", "1234567.891"}});
  EXPECT_EQ(BuildExportList(big, Marks({1}), Inputs()).Field(0, 4), "1234567.891");

  // Client 12 with operation 3P and client 123 with operation P join to the
  // same text; they are different accounts and are never merged.
  const TradeTable t = Table({{"12", "3P", "9", "1", "10"}, {"123", "P", "9", "1", "20"}});
  EXPECT_EQ(BuildExportList(t, Marks({1, 2}), Inputs(true)).Count(), 2u);
}

TEST(BuildExportList, ZeroTotalQuantityAndBadNumbersThrow) {
  const TradeTable t = Table({{"1", "S1", "7", "+0", "10"},
                              {"2", "S1", "7", "5", "10"},
                              {"2", "S1", "7", "-5", "10"},
                              {"3", "S1", "7", "x", "10"}});
  EXPECT_THROW(BuildExportList(t, Marks({1}), Inputs()), std::runtime_error);
  EXPECT_THROW(BuildExportList(t, Marks({2, 3}), Inputs(true)), std::runtime_error);
  EXPECT_EQ(BuildExportList(t, Marks({2, 3}), Inputs(false)).Count(), 2u);
  EXPECT_THROW(BuildExportList(t, Marks({4}), Inputs()), EConvertError);
}

// The lines an export makes, counted before anything is built (for the
// table's room), are the lines it builds, merging and squeezing or not.
TEST(CountExportLines, CountsTheLinesBuilt) {
  const TradeTable t = Table({{"1", "P1", "11", "1", "2"},
                              {"1", "P1", "11", "2", "2"},  // the same order: merged
                              {"2", "P1", "12", "1", "2"},
                              {"1", "P1", "11", "1", "2"},  // the first order again, after another
                              {"1", "S1", "13", "1", "2"},
                              {"3", "P1", "14", "1", "2", "OTHER"},
                              {"1", "P1", "15", "1", "2"}});
  for (const MarkedList& marks : {Marks({1, 2, 3, 4, 5, 6, 7}), Marks({1, 3, 4, 7}), Marks({2, 4})}) {
    for (const bool merge : {false, true}) {
      for (const bool squeeze : {false, true}) {
        ExportInputs in = Inputs(merge);
        in.squeezeClient = squeeze;
        ExportList built = BuildExportList(t, marks, in);
        if (squeeze) SqueezeByClient(built);
        EXPECT_EQ(CountExportLines(t, marks, in), built.Count()) << marks.Count() << " marked, merge " << merge
                                                                  << ", squeeze " << squeeze;
      }
    }
  }
}

// The lines the check reads are the export's lines, whichever way they are
// kept: read out of order (a line's figures are made again when asked), for
// every way of marking, merging and squeezing; and a line whose figures
// fail fails the reader as it fails the export, before a line is read.
TEST(ReadExportLines, AreTheExportLinesAndFailAsTheyDo) {
  const TradeTable t = Table({{"1", "P1", "11", "1", "2.0004"},
                              {"1", "P1", "11", "2", "2"},  // the same order: merged
                              {"2", "P1", "12", "1.5", "3"},
                              {"1", "P1", "11", "1", "2"},
                              {"1", "S1", "13", "3", "0.1"},
                              {"3", "P1", "14", "1", "2", "OTHER", "USD"},
                              {"4", "S1", "15", "0", "2"},  // no quantity
                              {"5", "S1", "16", "1", "x"}});  // no number
  const std::vector<size_t> order = {3, 0, 4, 1, 1, 2, 0};
  for (const MarkedList& marks : {Marks({1, 2, 3, 4, 5, 6}), Marks({6, 3, 1, 4}), Marks({2, 4}), Marks({}),
                                  Marks({1, 7}), Marks({8, 2})}) {
    for (const bool merge : {false, true}) {
      for (const bool squeeze : {false, true}) {
        ExportInputs in = Inputs(merge);
        in.squeezeClient = squeeze;
        SCOPED_TRACE(::testing::Message() << marks.Count() << " marked, merge " << merge << ", squeeze " << squeeze);
        std::string failure;
        std::optional<ExportList> lines;
        try {
          lines = ExportLines(t, marks, in);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        std::unique_ptr<ExportLineReader> reader;
        try {
          reader = ReadExportLines(t, marks, in);
          EXPECT_EQ(failure, "");
        } catch (const std::exception& e) {
          EXPECT_EQ(e.what(), failure);
          continue;
        }
        ASSERT_TRUE(lines);
        ASSERT_EQ(reader->Count(), lines->Count());
        EXPECT_EQ(DateToYmd(reader->TradeDateValue()), "20030305");
        for (const size_t i : order) {
          if (i >= lines->Count()) continue;
          for (int n = 9; n >= 1; --n) EXPECT_EQ(reader->Field(i, n), lines->Field(i, n)) << "line " << i << ", field " << n;
        }
      }
    }
  }
}

TEST(SqueezeByClient, SumsPerClientSecurityAndOperation) {
  ExportList l("05.03.2003", "BR");
  l.Append("1", "X", "P", "10.000", "5.0", "T1", "SUR");
  l.Append("12", "3AB", "P", "1.000", "1.0", "T2", "SUR");
  l.Append("1", "X", "S", "3.000", "1.0", "T3", "SUR");
  l.Append("123", "AB", "P", "2.000", "2.0", "T4", "SUR");  // joined: "123ABP" as above
  l.Append("1", "X", "P", "12.000", "7.0", "T5", "USD");
  l.Append("1", "XP", "", "4.000", "1.0", "T6", "SUR");     // joined: "1XP" as line 1
  SqueezeByClient(l);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{
                          "1\tX\tP\t22.000\t12.0\t05.03.2003\tT1\tBR\tSUR",
                          "12\t3AB\tP\t1.000\t1.0\t05.03.2003\tT2\tBR\tSUR",
                          "1\tX\tS\t3.000\t1.0\t05.03.2003\tT3\tBR\tSUR",
                          "123\tAB\tP\t2.000\t2.0\t05.03.2003\tT4\tBR\tSUR",
                          "1\tXP\t\t4.000\t1.0\t05.03.2003\tT6\tBR\tSUR"}));
}

TEST(ExportNumbers, OperationType) {
  for (auto [op, type] : std::vector<std::pair<const char*, int>>{
           {"P1", 1}, {"S1", 0}, {"BP", 1}, {"BS", 0}, {"B", 0}, {"", 0}, {"P", 1}}) {
    EXPECT_EQ(OperationType(op), type) << op;
  }
}

// ---------------------------------------------------------------------------
// The whole action on real files.

class ExportAction : public ::testing::Test {
 protected:
  void SetUp() override { out_ = dir_.File("OUT.DBF"); }

  ExportInputs In(int mode = 0) {
    ExportInputs in = Inputs();
    in.outFileName = out_;
    in.writeMode = WriteModeOfIndex(mode);
    return in;
  }

  // The nine columns of every record of `path` (the output table when
  // empty), as the settlement side reads them (python3-dbfread), one
  // TAB-joined line per record.  `path` is Windows-1251.
  std::vector<std::string> Records(const std::string& path = {}) {
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='replace')\n"
        "for r in t:\n"
        "    print('\\t'.join(str(r[f]) for f in ('CLIENTID','TICKER','OPERTYPE','PRICE','QTY',"
        "'DATES','SDEL','BROCID','VAL')))\n";
    dir_.Write("read.py", script);
    const std::string cmd = std::string(RTS_PYTHON) + " " + dir_.File("read.py") + " " +
                            testing::ShellQuote(OsFileName(path.empty() ? out_ : path));
    int code = -1;
    const std::string out = testing::ShellOutput(cmd, &code);
    EXPECT_EQ(code, 0) << cmd;
    return SplitLines(out);
  }

  std::string Bytes() { return testing::ReadBytes(out_); }

  testing::ScratchDir dir_{"rts_export"};
  std::string out_;
  NullProgress none_;
};

TEST_F(ExportAction, NewTableReadBackBySettlementSide) {
  ScriptedPresenter messages({1});
  const TradeTable t = Table({{"1001", "P1", "11", "3", "1234567.891"},
                              {"1002", "S1", "12", "10", "12.3456"},
                              {"1003", "BP", "13", "1", "1"},
                              {"1004", "BS", "14", "1", "1"},
                              {"1005", "B", "15", "2.25", "1", "\xc3\xc0\xc7\xcf", "USD"}});
  const ExportResult r = ExportMarkedTrades(t, Marks({1, 2, 3, 4, 5}), In(1), none_);
  EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Создать файл " + out_ + " ?"}));
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.inserted, 5u);
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "1001\tSEC\t1\t1234567.891\t3.0\t2003-03-05\t11\tBR\tSUR",
                           "1002\tSEC\t0\t12.346\t10.0\t2003-03-05\t12\tBR\tSUR",
                           "1003\tSEC\t1\t1.0\t1.0\t2003-03-05\t13\tBR\tSUR",
                           "1004\tSEC\t0\t1.0\t1.0\t2003-03-05\t14\tBR\tSUR",
                           "1005\tГАЗП\t0\t1.0\t2.3\t2003-03-05\t15\tBR\tUSD"}));
  const std::string bytes = Bytes();
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8), 417);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 5);  // record count
  EXPECT_EQ(OutputRecordCount(r.table), 5);
}

TEST_F(ExportAction, QuestionsModesAndStops) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}});
  const MarkedList m = Marks({1});
  {
    ScriptedPresenter messages;
    EXPECT_FALSE(ExportMarkedTrades(t, MarkedList(), In(), none_).completed);
    EXPECT_FALSE(ExportMarkedTrades(TradeTable(), m, In(), none_).completed);
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"Нет отмеченных сделок!", "Нет отмеченных сделок!"}));
  }
  {
    ScriptedPresenter messages({0});  // "Нет" to creating the file
    EXPECT_FALSE(ExportMarkedTrades(t, m, In(), none_).completed);
    EXPECT_FALSE(fs::exists(out_));
  }
  {
    ScriptedPresenter messages({1, 1});  // create, then append
    ASSERT_TRUE(ExportMarkedTrades(t, m, In(1), none_).completed);
    ASSERT_TRUE(ExportMarkedTrades(t, m, In(1), none_).completed);
    EXPECT_EQ(messages.texts()[1], "Выходной файл существует,режим дозаписи, продолжать?");
    EXPECT_EQ(Records().size(), 2u);
  }
  const std::string before = Bytes();
  {
    ScriptedPresenter messages({0});  // "Нет" to overwriting
    EXPECT_FALSE(ExportMarkedTrades(t, m, In(0), none_).completed);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{
                                    "Выходной файл существует и будет перезаписан, продолжать?"}));
    EXPECT_FALSE(ExportMarkedTrades(t, m, In(-1), none_).completed);
    EXPECT_EQ(messages.texts().back(), "Определите режим записи");
    EXPECT_EQ(Bytes(), before);
  }
  {
    ScriptedPresenter messages({1});  // overwrite: emptied, then one record
    ASSERT_TRUE(ExportMarkedTrades(t, m, In(0), none_).completed);
    EXPECT_EQ(Records().size(), 1u);
  }
}

TEST_F(ExportAction, TableThatCannotBeCreatedIsReportedOnceAndStops) {
  ScriptedPresenter messages({1, 1});
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "P1", "12", "3", "2"}});
  ExportInputs in = In();
  in.outFileName = dir_.File("missing/OUT.DBF");
  EXPECT_FALSE(ExportMarkedTrades(t, Marks({1, 2}), in, none_).completed);
  ASSERT_EQ(messages.shown().size(), 2u);  // the question, then one report
  EXPECT_EQ(messages.shown()[1].text, "Ошибка записи в выходной файл");
  ASSERT_EQ(messages.shown()[1].details.size(), 1u);
  EXPECT_NE(messages.shown()[1].details[0].find("не создан"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Output names that are no plain SQL identifier, in a folder with blanks:
// created, emptied and appended to like any other, and the view reaches them.
TEST_F(ExportAction, TablesOfAnyNameInEveryMode) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "S1", "12", "1", "5"}});
  fs::create_directories(dir_ / "day files");
  for (const std::string name : {"05032003.dbf", "out.2024.dbf", "day-1.dbf", "my out.dbf",
                                 "\xE2\xFB\xF5\xEE\xE4.dbf" /* выход */, "a\"b.dbf", "temp.x.dbf"}) {
    ExportInputs in = In(0);
    in.outFileName = dir_.File("day files/") + name;
    for (int mode : {0, 0, 1}) {  // created, then emptied, then appended to
      in.writeMode = WriteModeOfIndex(mode);
      ScriptedPresenter messages({1});
      const ExportResult r = ExportMarkedTrades(t, Marks({1, 2}), in, none_);
      EXPECT_EQ(messages.shown().size(), 1u) << name << ": " << messages.texts().back();
      ASSERT_TRUE(r.completed) << name;
      EXPECT_EQ(r.inserted, 2u) << name;
    }
    EXPECT_EQ(OutputRecordCount(DeriveOutputTablePath(in.outFileName)), 4) << name;
    const auto records = Records(in.outFileName);
    ASSERT_EQ(records.size(), 4u) << name;
    EXPECT_EQ(records[3], "1002\tSEC\t0\t5.0\t1.0\t2003-03-05\t12\tBR\tSUR") << name;
  }
}

// The file named is the table, whatever its name: a table NAME.DBF beside
// it (the file the statements' NAME would find in the folder) stays byte
// for byte while the named file is created, emptied and appended to.
TEST_F(ExportAction, TheFileNamedIsTheTableAndNoOther) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "S1", "12", "1", "5"}});
  struct Case {
    std::string name, neighbour;
  };
  const Case cases[] = {
      {"OUT.txt", "OUT.DBF"},
      {"OUT", "out.dbf"},
      {"day.dbf.bak", "day.dbf.DBF"},
      {"my out.dat", "my out.DBF"},
      {"\xE2\xFB\xF5\xEE\xE4.txt" /* выход */, "\xC2\xDB\xD5\xCE\xC4.DBF" /* ВЫХОД */},
  };
  for (const Case& c : cases) {
    testing::ScratchDir folder("rts_export_names");
    const std::string out = folder.File(c.name), neighbour = folder.File(c.neighbour);
    {
      ScriptedPresenter messages({1});
      ExportInputs in = In(0);
      in.outFileName = neighbour;
      ASSERT_TRUE(ExportMarkedTrades(Table({{"7", "P1", "70", "1", "1"}}), Marks({1}), in, none_).completed);
    }
    const std::string kept = testing::ReadBytes(OsFileName(neighbour));
    ExportInputs in = In();
    in.outFileName = out;
    for (int mode : {0, 0, 1}) {  // created, then emptied, then appended to
      in.writeMode = WriteModeOfIndex(mode);
      ScriptedPresenter messages({1});
      const ExportResult r = ExportMarkedTrades(t, Marks({1, 2}), in, none_);
      ASSERT_TRUE(r.completed) << c.name << " " << mode << ": " << messages.texts().back();
      EXPECT_EQ(messages.shown().size(), 1u) << c.name;  // the question only
      EXPECT_EQ(r.inserted, 2u) << c.name;
      EXPECT_EQ(testing::ReadBytes(OsFileName(neighbour)), kept) << c.name << " " << mode;
    }
    EXPECT_EQ(OutputRecordCount(DeriveOutputTablePath(out)), 4) << c.name;
    const auto records = Records(out);
    ASSERT_EQ(records.size(), 4u) << c.name;
    EXPECT_EQ(records[3], "1002\tSEC\t0\t5.0\t1.0\t2003-03-05\t12\tBR\tSUR") << c.name;
    EXPECT_EQ(Records(neighbour).size(), 1u) << c.name;
  }
}

// A path that cannot be a table (a folder, a device, a pipe, a name ending
// in "/", a link to nothing) is refused, naming it, before anything is asked or touched.
TEST_F(ExportAction, PathThatCannotBeATableIsRefusedUntouched) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}});
  fs::create_directory(dir_ / "FOLDER.DBF");
  ASSERT_EQ(::mkfifo(dir_.File("PIPE.DBF").c_str(), 0644), 0);
  struct Case {
    std::string path, what;
  };
  const Case cases[] = {
      {dir_.File("FOLDER.DBF"), "это папка"},
      {"/dev/full", "это устройство"},
      {dir_.File("PIPE.DBF"), "это канал (FIFO)"},
      {dir_.File("NEW") + "/", "это папка"},
      {dir_.File("NONE") + "/", "имя оканчивается на /"},
      {dir_.File("LINK.DBF"), "это символическая ссылка на несуществующий файл"},
  };
  fs::create_directory(dir_ / "NEW");
  fs::create_symlink(dir_ / "GONE.DBF", dir_ / "LINK.DBF");
  for (const Case& c : cases) {
    for (int mode : {0, 1}) {
      ScriptedPresenter messages({1});
      ExportInputs in = In(mode);
      in.outFileName = c.path;
      EXPECT_FALSE(ExportMarkedTrades(t, Marks({1}), in, none_).completed);
      EXPECT_EQ(messages.texts(),
                (std::vector<std::string>{"Выходной файл " + c.path + " не может быть таблицей: " + c.what}));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "FOLDER.DBF"));
  EXPECT_TRUE(fs::is_empty(dir_ / "NEW"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "PIPE.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "NONE"));
  EXPECT_FALSE(fs::exists(dir_ / "GONE.DBF"));
}

// An existing table is tested before anything changes it, in either mode:
// a table of other fields is refused once, whatever the number of trades.
TEST_F(ExportAction, InsertThatCannotWorkStopsOnceBeforeAnyChange) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "P1", "12", "3", "2"}});
  // A table of other fields, appended to.
  TDBF other;
  other.AddField("CLIENTID", 'C', 16, 0);
  other.AddField("NAME", 'C', 10, 0);
  other.FileName = out_;
  ASSERT_TRUE(other.CreateTable());
  testing::WriteBytes(out_, Bytes() + " 7               x         \x1A");
  const std::string before = Bytes();
  {
    ScriptedPresenter messages({1});
    EXPECT_FALSE(ExportMarkedTrades(t, Marks({1, 2}), In(1), none_).completed);
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.texts()[1], "Файл не соответствует  формату!");
    EXPECT_EQ(Bytes(), before);
  }
  // The same under a name without ".".
  ExportInputs in = In(1);
  in.outFileName = dir_.File("NODOT");
  testing::WriteBytes(in.outFileName, before);
  for (int mode : {1, 0}) {
    in.writeMode = WriteModeOfIndex(mode);
    ScriptedPresenter messages({1});
    EXPECT_FALSE(ExportMarkedTrades(t, Marks({1, 2}), in, none_).completed);
    ASSERT_EQ(messages.shown().size(), 2u) << mode;
    EXPECT_EQ(messages.texts()[1], "Файл не соответствует  формату!");
    EXPECT_EQ(testing::ReadBytes(in.outFileName), before);
  }
}

// A table with a field the engine cannot write (a memo after the twelve
// fields, whose block number an append would fill with a client code):
// refused when the insert is prepared, so nothing is emptied or appended in
// either mode; one report names the field.
TEST_F(ExportAction, TableWithAFieldTheEngineCannotWriteIsLeftAsItWas) {
  TDBF memo;
  for (const TableField& f : OutputTableFields) memo.AddField(f.name, f.type, f.width, f.decimals);
  memo.AddField("NOTES", 'C', 10, 0);
  memo.FileName = out_;
  ASSERT_TRUE(memo.CreateTable());
  std::string bytes = Bytes();
  bytes[32 + 12 * 32 + 11] = 'M';  // NOTES is a memo
  bytes[4] = 1;
  std::string record = " 1001" + std::string(170 - 4, ' ') + "         7";
  testing::WriteBytes(out_, bytes + record + "\x1A");
  const std::string before = Bytes();
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "P1", "12", "3", "2"}});
  for (int mode : {0, 1}) {
    ScriptedPresenter messages({1});
    EXPECT_FALSE(ExportMarkedTrades(t, Marks({1, 2}), In(mode), none_).completed);
    ASSERT_EQ(messages.shown().size(), 2u) << mode;
    EXPECT_EQ(messages.texts()[1], kWriteError);
    ASSERT_EQ(messages.shown()[1].details.size(), 1u);
    EXPECT_NE(messages.shown()[1].details[0].find("NOTES (тип M)"), std::string::npos)
        << messages.shown()[1].details[0];
    EXPECT_EQ(Bytes(), before) << mode;
  }
}

TEST_F(ExportAction, WrongFormatLeavesTheFileUntouched) {
  // A table with lower-case field names fails the test.
  {
    ScriptedPresenter messages({1});
    const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}});
    ASSERT_TRUE(ExportMarkedTrades(t, Marks({1}), In(), none_).completed);
  }
  std::string bytes = Bytes();
  for (size_t at = 32; at + 32 <= 417; at += 32) {
    for (size_t k = 0; k < 11 && bytes[at + k]; ++k) bytes[at + k] = static_cast<char>(std::tolower(bytes[at + k]));
  }
  testing::WriteBytes(out_, bytes);
  ScriptedPresenter messages({1});
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}});
  EXPECT_FALSE(ExportMarkedTrades(t, Marks({1}), In(0), none_).completed);
  EXPECT_EQ(messages.texts().back(), "Файл не соответствует  формату!");
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(ExportAction, RefusedRecordIsReportedAndSkipped) {
  ScriptedPresenter messages({1});
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"},
                              {"12345678901234567", "P1", "12", "3", "2"},
                              {"1003", "P1", "13", "3", "2"}});
  const ExportResult r = ExportMarkedTrades(t, Marks({1, 2, 3}), In(), none_);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.inserted, 2u);
  EXPECT_EQ(messages.texts().back(), kWriteError);
  EXPECT_EQ(messages.shown().back().kind, TMessKind::mkInformation);
  EXPECT_FALSE(messages.shown().back().details.empty());
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].substr(0, 5), "1003\t");
}

// An export that would take the table past the format's limit of 2 GiB is
// refused before the file is touched (and before any question), naming the
// room left; the room is counted in lines, so merged fills that fit go in.
TEST_F(ExportAction, AppendPastTheSizeLimitIsRefusedBeforeTheFileIsTouched) {
  ASSERT_TRUE(CreateOutputTable(out_));
  testing::FillUpTo(out_, 2);
  auto state = [this] {  // the header's first 32 bytes and the file's size
    std::ifstream in(out_, std::ios::binary);
    std::string head(32, '\0');
    in.read(head.data(), 32);
    return std::make_pair(head, fs::file_size(out_));
  };
  const auto before = state();
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1001", "P1", "11", "1", "2"}, {"1002", "S1", "12", "1", "2"}});
  {
    ScriptedPresenter messages({1});
    EXPECT_FALSE(ExportMarkedTrades(t, Marks({1, 2, 3}), In(1), none_).completed);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, TMessKind::mkError);
    const std::string& text = messages.shown()[0].text;
    for (const std::string& part : {"Экспорт в файл " + out_ + " не выполнен", std::string("записей к экспорту: 3"),
                                   std::string("файл не изменён"), std::string("не более 2 записей")})
      EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(state(), before);
  }
  {
    ScriptedPresenter messages({1});
    ExportInputs in = In(1);
    in.mergeOrders = true;  // the two fills of transaction 11 make one line
    const ExportResult r = ExportMarkedTrades(t, Marks({1, 2, 3}), in, none_);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.inserted, 2u);
    EXPECT_EQ(fs::file_size(out_), before.second + 2 * 171);
  }
}

TEST_F(ExportAction, FailuresWhileBuildingLeaveAnExistingTableAsItWas) {
  const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "P1", "12", "0", "2"}});
  {
    // No table: it is created, as asked, and stays empty.
    ScriptedPresenter messages({1});
    EXPECT_THROW(ExportMarkedTrades(t, Marks({1, 2}), In(), none_), std::runtime_error);
    EXPECT_TRUE(fs::exists(out_));
    EXPECT_TRUE(Records().empty());
  }
  {
    ScriptedPresenter messages({1});
    ASSERT_TRUE(ExportMarkedTrades(t, Marks({1}), In(0), none_).completed);
  }
  const std::string before = Bytes();
  for (int mode : {0, 1}) {
    ScriptedPresenter messages({1});
    EXPECT_THROW(ExportMarkedTrades(t, Marks({1, 2}), In(mode), none_), std::runtime_error);
    EXPECT_EQ(Bytes(), before) << mode;
  }
  // A trade date that is no date: before any question.
  fs::remove(out_);
  ExportInputs in = In(1);
  in.tradeDate = "";
  ScriptedPresenter messages({1});
  EXPECT_THROW(ExportMarkedTrades(t, Marks({1}), in, none_), EConvertError);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_FALSE(fs::exists(out_));
}

// Records what the export tells the progress display; cancels at `cancelAt`.
class RecordingProgress : public ProgressSink {
 public:
  explicit RecordingProgress(int cancelAt = -1) : cancelAt_(cancelAt) {}
  void Start(const std::string& caption, const std::vector<std::string>& steps) override {
    caption_ = caption;
    steps_ = steps;
  }
  void UpdateStep(int step, int position, int total) override {
    updates_.push_back(std::to_string(step) + ":" + std::to_string(position) + "/" + std::to_string(total));
    if (position == cancelAt_) throw EProgressTerminate("Прервано", steps_.at(0), position);
  }
  void Finish() override { finished_ = true; }
  std::string caption_;
  std::vector<std::string> steps_, updates_;
  bool finished_ = false;
  int cancelAt_;
};

TEST_F(ExportAction, ProgressCountsAndCancelKeepsWhatWasWritten) {
  ScriptedPresenter messages({1, 1});
  const TradeTable t = Table({{"1", "P1", "1", "1", "1"}, {"2", "P1", "2", "1", "1"}, {"3", "P1", "3", "1", "1"}});
  RecordingProgress progress;
  ASSERT_TRUE(ExportMarkedTrades(t, Marks({1, 2, 3}), In(), progress).completed);
  EXPECT_EQ(progress.caption_, "Экспорт данных в OUT");
  EXPECT_EQ(progress.steps_, (std::vector<std::string>{" Экспорт данных"}));
  EXPECT_EQ(progress.updates_, (std::vector<std::string>{"0:1/3", "0:2/3", "0:3/3"}));
  EXPECT_TRUE(progress.finished_);

  RecordingProgress cancel(2);
  try {
    ExportMarkedTrades(t, Marks({1, 2, 3}), In(0), cancel);
    ADD_FAILURE() << "no cancel";
  } catch (const ExportCancelled& e) {
    // What was done goes with the cancel, whose message it keeps.
    EXPECT_STREQ(e.what(), "Прервано");
    EXPECT_FALSE(e.interrupted);
    EXPECT_EQ(e.done.inserted, 2u);
    EXPECT_EQ(e.done.lines, 3u);
  }
  EXPECT_FALSE(cancel.finished_);
  EXPECT_EQ(Records().size(), 2u);
}

// ---------------------------------------------------------------------------
// The table while the export writes it, and after a failure of the file.

// `n` trades of clients 1 .. n, each its own line.
TradeTable ManyTrades(size_t n) {
  std::vector<std::string> clients;
  for (size_t i = 1; i <= n; ++i) clients.push_back(std::to_string(i));
  std::vector<Trade> trades;
  for (const std::string& c : clients) trades.push_back({c.c_str(), "P1", "7", "1", "2"});
  return Table(trades);
}

MarkedList MarkAll(size_t n) {
  MarkedList m;
  for (size_t r = 1; r <= n; ++r) m.Add(r);
  return m;
}

uint32_t HeaderCount(const std::string& b) {
  return static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 | static_cast<uint8_t>(b[6]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24;
}

// The header counts whole records and 0x1A follows them.
uint32_t ValidCount(const std::string& bytes) {
  const uint32_t count = HeaderCount(bytes);
  EXPECT_EQ(bytes.size(), 417u + 171u * count + (count ? 1 : 0));
  if (count) {
    EXPECT_EQ(bytes.back(), '\x1A');
  }
  return count;
}

// Runs `at(position)` at each step of the progress.
class StepAction : public NullProgress {
 public:
  explicit StepAction(std::function<void(int)> at) : at_(std::move(at)) {}
  void UpdateStep(int, int position, int) override { at_(position); }

 private:
  std::function<void(int)> at_;
};

// Many refused records are told once, at the end, in one report: their
// count, then one line per record naming its account, security and
// transaction with the reason.  The same records are written and skipped as
// when each was told on its own, the progress counts every line, and the
// result lists the refused records.
TEST_F(ExportAction, RefusedRecordsAreToldOnceAtTheEnd) {
  const size_t n = 2000;
  std::vector<std::string> clients, transactions;
  for (size_t i = 1; i <= n; ++i) {
    clients.push_back(i % 3 == 0 ? "1234567890123456" + std::to_string(i) : std::to_string(i));
    transactions.push_back(std::to_string(100000 + i));
  }
  std::vector<Trade> trades;
  for (size_t i = 0; i < n; ++i) trades.push_back({clients[i].c_str(), "P1", transactions[i].c_str(), "1", "2"});
  const TradeTable t = Table(trades);
  ScriptedPresenter messages({1});
  RecordingProgress progress;
  const ExportResult r = ExportMarkedTrades(t, MarkAll(n), In(), progress);
  ASSERT_TRUE(r.completed);
  EXPECT_EQ(r.inserted, n - n / 3);
  ASSERT_EQ(r.refused.size(), n / 3);
  EXPECT_EQ(r.refused[0].client, clients[2]);
  EXPECT_EQ(r.refused[0].security, "SEC");
  EXPECT_EQ(r.refused[0].transaction, "100003");
  EXPECT_NE(r.refused[0].reason.find("CLIENTID"), std::string::npos) << r.refused[0].reason;
  EXPECT_EQ(progress.updates_.size(), n);
  EXPECT_EQ(progress.updates_.back(), "0:2000/2000");
  EXPECT_TRUE(progress.finished_);

  ASSERT_EQ(messages.shown().size(), 2u);  // the question, then one report
  const ScriptedPresenter::Shown& told = messages.shown()[1];
  EXPECT_EQ(told.text, kWriteError);
  EXPECT_EQ(told.kind, TMessKind::mkInformation);
  ASSERT_EQ(told.details.size(), 1 + n / 3);
  EXPECT_EQ(told.details[0], "Не записано записей: 666 из 2000");
  EXPECT_EQ(told.details[1].rfind("Счет " + clients[2] + ", ЦБ SEC, транзакция 100003: ", 0), 0u) << told.details[1];
  EXPECT_NE(told.details[1].find(r.refused[0].reason), std::string::npos) << told.details[1];
  EXPECT_EQ(told.details.back().rfind("Счет " + clients[1997] + ", ЦБ SEC, транзакция 101998: ", 0), 0u);

  const auto records = Records();
  ASSERT_EQ(records.size(), n - n / 3);
  EXPECT_EQ(records[2].substr(0, 2), "4\t");
}

// A failure that stops the export is told at once, once; the records
// refused before it are told after it, in their own report.
TEST_F(ExportAction, StoppingFailureAtOnceThenTheRefusedRecords) {
  const size_t n = 20000;
  std::vector<std::string> clients;
  for (size_t i = 1; i <= n; ++i) clients.push_back(i == 5 ? std::string(17, '9') : std::to_string(i));
  std::vector<Trade> trades;
  for (const std::string& c : clients) trades.push_back({c.c_str(), "P1", "7", "1", "2"});
  ScriptedPresenter messages({1});
  std::vector<size_t> toldAt;
  StepAction remove([&](int position) {
    toldAt.push_back(messages.shown().size());
    if (position == 100) fs::remove(out_);
  });
  const ExportResult r = ExportMarkedTrades(Table(trades), MarkAll(n), In(), remove);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(toldAt.back(), 1u);  // nothing told while the lines were inserted
  ASSERT_EQ(messages.shown().size(), 3u);
  EXPECT_EQ(messages.texts()[1], kWriteError);
  EXPECT_EQ(messages.texts()[2], kWriteError);
  ASSERT_EQ(messages.shown()[2].details.size(), 2u);
  EXPECT_EQ(messages.shown()[2].details[0], "Не записано записей: 1 из 20000");
}

TEST_F(ExportAction, TableIsValidWhileItIsWritten) {
  ScriptedPresenter messages({1});
  const size_t n = 80000;
  std::vector<uint32_t> seen;
  StepAction look([&](int position) {
    if (position == 10) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (position == 11 || position == 70000) seen.push_back(ValidCount(Bytes()));
  });
  ASSERT_TRUE(ExportMarkedTrades(ManyTrades(n), MarkAll(n), In(), look).completed);
  // 250 ms after the last write, and at least every 65,536 records.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 11u);
  EXPECT_GE(seen[1], 70000u - 65536u);
  EXPECT_EQ(ValidCount(Bytes()), n);
}

TEST_F(ExportAction, FileRemovedOrReplacedWhileWrittenStopsOnce) {
  const size_t n = 20000;
  for (bool folder : {false, true}) {
    fs::remove_all(out_);
    ScriptedPresenter messages({1});
    StepAction remove([&](int position) {
      if (position != 100) return;
      fs::remove(out_);
      if (folder) fs::create_directory(out_);
    });
    const ExportResult r = ExportMarkedTrades(ManyTrades(n), MarkAll(n), In(), remove);
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(messages.shown().size(), 2u) << folder;  // the question, then one report
    EXPECT_EQ(messages.texts()[1], kWriteError);
    ASSERT_FALSE(messages.shown()[1].details.empty());
    EXPECT_NE(messages.shown()[1].details[0].find("файл удалён во время записи"), std::string::npos)
        << messages.shown()[1].details[0];
    EXPECT_EQ(fs::is_directory(out_), folder);
  }
}

// A write that fails (here the file size limit of the process, a genuine
// EFBIG) stops the export with one message and leaves a valid table with
// the records written before.
TEST_F(ExportAction, WriteFailureStopsOnceAndLeavesAValidTable) {
  const size_t n = 40000;
  const TradeTable t = ManyTrades(n);
  const MarkedList m = MarkAll(n);
  const off_t limit = 417 + 171 * 20000 + 50;  // within the fourth block of 1 MiB
  const pid_t child = ::fork();
  if (child == 0) {
    struct rlimit lim {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::signal(SIGXFSZ, SIG_IGN);
    ScriptedPresenter messages({1});
    const ExportResult r = ExportMarkedTrades(t, m, In(), none_);
    std::string report = std::to_string(r.completed) + "\n";
    for (const auto& shown : messages.shown())
      report += shown.text + (shown.details.empty() ? "" : " | " + shown.details[0]) + "\n";
    dir_.Write("child.txt", report);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string report = dir_.Read("child.txt");
  EXPECT_EQ(report.substr(0, 2), "0\n");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;  // question, one report
  EXPECT_NE(report.find(std::string(kWriteError) + " | "), std::string::npos) << report;
  EXPECT_NE(report.find("File too large"), std::string::npos) << report;
  const uint32_t count = ValidCount(Bytes());
  EXPECT_GT(count, 0u);
  EXPECT_LE(417 + 171 * count + 1, limit);
  EXPECT_EQ(Records().size(), count);
}

// However the export ends, what it inserted is committed: on disk, valid,
// and the table free for the next writer at once.
TEST_F(ExportAction, CancelAndZeroQuantityCommit) {
  auto freeForTheNextWriter = [&] {
    TQuery q;
    q.SetDatabaseName(dir_.path().string());
    q.SetSQL("insert into OUT (CLIENTID) values ('next')");
    const auto t0 = std::chrono::steady_clock::now();
    q.ExecSQL();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  };
  {
    ScriptedPresenter messages({1});
    StepAction cancel([](int position) {
      if (position == 3) throw EProgressTerminate("Прервано", " Экспорт данных", position);
    });
    EXPECT_THROW(ExportMarkedTrades(ManyTrades(10), MarkAll(10), In(), cancel), EProgressTerminate);
    EXPECT_EQ(ValidCount(Bytes()), 3u);
    freeForTheNextWriter();
    EXPECT_EQ(ValidCount(Bytes()), 4u);
  }
  {
    ScriptedPresenter messages({1});  // mode "Сначала": the zero quantity before the emptying
    const TradeTable t = Table({{"1001", "P1", "11", "3", "2"}, {"1002", "P1", "12", "0", "2"}});
    EXPECT_THROW(ExportMarkedTrades(t, Marks({1, 2}), In(0), none_), std::runtime_error);
    EXPECT_EQ(ValidCount(Bytes()), 4u);
    freeForTheNextWriter();
    EXPECT_EQ(ValidCount(Bytes()), 5u);
  }
}

}  // namespace
}  // namespace rts
