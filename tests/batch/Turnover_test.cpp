// The worked example of the turnovers through `rtsbatch turnover`: the five
// trades of tests/batch/turnover/OUT.tsv as an output table, and the rows
// printed by security and by client account (by-security.out,
// by-client.out); then the command's options, texts and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "RTS/OutputTable.h"
#include "Utils/Text1251.h"
#include "tableaccess/Query.h"
#include "tests/FaultInjection.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

using rts::testing::ReadBytes;
using rts::testing::ScratchDir;

const std::string kExample = std::string(RTS_TEST_DIR) + "/turnover/";

using rts::testing::Outcome;

class RtsbatchTurnover : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
  }

  // An output table from a TAB-separated file with a title line: CLIENTID,
  // TICKER, OPERTYPE, QTY (Windows-1251).
  void WriteOutput(const std::string& name, const std::string& tsv) {
    ASSERT_TRUE(rts::CreateOutputTable(dir_.File(name)));
    const rts::OutputTablePath t = rts::DeriveOutputTablePath(dir_.File(name));
    rts::TQuery ins;
    rts::PointAtOutputTable(ins, t);
    ins.SetSQL("insert into " + rts::QuoteIdentifier(t.tableName) +
               " (CLIENTID,TICKER,OPERTYPE,QTY) values (:c,:t,:o,:q)");
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);  // titles
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string c, tk, o, q;
      std::getline(f, c, '\t');
      std::getline(f, tk, '\t');
      std::getline(f, o, '\t');
      std::getline(f, q, '\t');
      ins.SetParamText("c", c);
      ins.SetParamText("t", tk);
      ins.SetParamNumber("o", std::stod(o));
      ins.SetParamNumber("q", std::stod(q));
      ins.ExecSQL();
    }
  }

  // Runs rtsbatch in the folder with the settings file RTS.INI.
  Outcome Exec(const std::string& args) {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI " + args);
  }

  ScratchDir dir_{"rts_batch_turnover"};
};

TEST_F(RtsbatchTurnover, WorkedExampleBothModes) {
  WriteOutput("OUT.DBF", ReadBytes(kExample + "OUT.tsv"));
  // The output table is the file named: OUT.DBF beside OUT.txt is not read.
  WriteOutput("DAY.txt", ReadBytes(kExample + "OUT.tsv"));
  WriteOutput("DAY.DBF", "t\n9\tZZZ\t0\t1\n");
  struct Case {
    const char* args;
    const char* expected;
    const char* file;
  };
  const Case cases[] = {{"turnover --out OUT.DBF --by security", "by-security.out", "ShOb.DBF"},
                        {"turnover --out OUT.DBF --by client", "by-client.out", "CLOb.DBF"},
                        {"turnover --out DAY.txt --by security", "by-security.out", "ShOb.DBF"},
                        {"turnover --out DAY.txt --by client", "by-client.out", "CLOb.DBF"}};
  for (const Case& c : cases) {
    const Outcome r = Exec(c.args);
    EXPECT_EQ(r.code, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, ReadBytes(kExample + c.expected)) << c.args;
    EXPECT_TRUE(std::filesystem::exists(dir_ / c.file)) << c.args;
  }
}

TEST_F(RtsbatchTurnover, StoredValuesAndUsage) {
  WriteOutput("OUT.DBF", ReadBytes(kExample + "OUT.tsv"));
  // Neither --by nor a stored mode: a usage error, nothing computed.
  Outcome r = Exec("turnover --out OUT.DBF");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--by"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ShOb.DBF"));
  EXPECT_EQ(Exec("turnover --out OUT.DBF --by ticker").code, 2);

  // The stored output file and mode, as the window left them.
  dir_.Write("RTS.INI", "[TRTSForm]\nOutFilenameEdit_Text=\"" + dir_.File("OUT.DBF") +
                            "\"\nOborotModeRadioGroup_ItemIndex=1\n");
  r = Exec("turnover");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, ReadBytes(kExample + "by-client.out"));
  r = Exec("turnover --by security");  // an option before the stored value
  EXPECT_EQ(r.out, ReadBytes(kExample + "by-security.out"));
}

// On a terminal the run is counted on standard error (clients by client
// account, result rows by security) and the line is cleared before the
// result is printed; --quiet and a standard error that is a file show none.
TEST_F(RtsbatchTurnover, ProgressOnATerminalOnly) {
  WriteOutput("OUT.DBF", ReadBytes(kExample + "OUT.tsv"));
  rts::testing::RunOptions terminal;
  terminal.terminal = true;
  struct Case {
    const char* by;
    const char* line;
    const char* expected;
  };
  const Case cases[] = {{"security", "\rОбороты по ЦБ [", "by-security.out"},
                        {"client", "\rОбороты по счетам [", "by-client.out"}};
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"--settings", "RTS.INI", "turnover", "--out", "OUT.DBF", "--by", c.by};
    rts::testing::Outcome r = rts::testing::RunRtsbatch(dir_.path(), args, terminal);
    EXPECT_EQ(r.code, 0) << c.by << "\n" << r.err;
    EXPECT_EQ(r.out, ReadBytes(kExample + c.expected)) << c.by;
    const size_t drawn = r.err.rfind(c.line);
    ASSERT_NE(drawn, std::string::npos) << c.by << ": " << r.err;
    EXPECT_NE(r.err.find(c.by == std::string("client") ? "] 2 / 2" : "] 3 / 3", drawn), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\r\033[K", drawn), std::string::npos) << "the line is cleared at the end";

    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    r = rts::testing::RunRtsbatch(dir_.path(), quiet, terminal);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Обороты"), std::string::npos) << r.err;
    r = rts::testing::RunRtsbatch(dir_.path(), args);
    EXPECT_EQ(r.err, "") << c.by;
  }
}

TEST_F(RtsbatchTurnover, FailuresAndTheirExitCode) {
  WriteOutput("ODD.DBF", "t\n7\tAAA\t2\t1\n");
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"turnover --out NONE.DBF --by security", "Не могу открыть запрос\n    нет файла таблицы NONE: NONE.DBF"},
      {"turnover --out OUT --by security", "Не могу открыть запрос\n    нет файла таблицы OUT: OUT\n"},
      {"turnover --out . --by security", "Не могу открыть запрос\n    Выходной файл . не может быть таблицей: это папка"},
      {"turnover --by client", "Не могу открыть запрос\n    Не задан выходной файл"},
      {"turnover --out ODD.DBF --by client", "Тип операции \"2\" у ЦБ \"AAA\" (счет 7)"},
  };
  for (const Case& c : cases) {
    const Outcome r = Exec(c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

TEST_F(RtsbatchTurnover, TextAsStoredWithRawElseUtf8) {
  const std::string gazp = rts::Utf8ToCp1251("ГАЗП");
  WriteOutput("OUT.DBF", "t\n7\t" + gazp + "\t1\t1234567.5\n");
  Outcome r = Exec("turnover --out OUT.DBF --by security");
  EXPECT_EQ(r.out, "TICKER\tBUY\tSAL\tSALDO\nГАЗП\t1234567.5\t0\t1234567.5\n");
  r = Exec("turnover --out OUT.DBF --by security --raw");
  EXPECT_EQ(r.out, "TICKER\tBUY\tSAL\tSALDO\n" + gazp + "\t1234567.5\t0\t1234567.5\n");
}

// The result table is built beside its file and renamed over it only when
// complete: a disk that fails while it is made, written, flushed or put in
// place leaves the former table byte for byte, and no file of the run.
TEST_F(RtsbatchTurnover, AFailingDiskLeavesTheFormerResultAsItWas) {
  WriteOutput("OUT.DBF", ReadBytes(kExample + "OUT.tsv"));
  WriteOutput("NEXT.DBF", "t\n9\tZZZ\t1\t5\n");  // its result would differ
  for (const char* by : {"client", "security"}) {
    SCOPED_TRACE(by);
    const std::string file = std::string(by) == "client" ? "CLOb.DBF" : "ShOb.DBF";
    const std::vector<std::string> args = {"--settings", "RTS.INI", "turnover", "--out", "OUT.DBF", "--by", by};
    ASSERT_EQ(rts::testing::RunRtsbatch(dir_.path(), args).code, 0);
    const std::string before = ReadBytes(dir_ / file);
    const rts::testing::Fault faults[] = {
        {.path = file + ".tmp", .op = "write", .after = 0, .error = "ENOSPC"},
        {.path = file + ".tmp", .op = "fsync", .after = 0, .error = "EIO"},
        {.path = file + ".tmp", .op = "rename", .after = 0, .error = "EXDEV"},
        {.path = file + ".tmp", .op = "open", .after = 0, .error = "EACCES"},
    };
    for (const rts::testing::Fault& f : faults) {
      SCOPED_TRACE(f.op);
      rts::testing::RunOptions o;
      o.env = rts::testing::FaultEnv(f);
      std::vector<std::string> next = args;
      next[4] = "NEXT.DBF";
      const Outcome r = rts::testing::RunRtsbatch(dir_.path(), next, o);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Ошибка при расчете оборотов"), std::string::npos) << r.err;
      EXPECT_EQ(ReadBytes(dir_ / file), before);
      for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
