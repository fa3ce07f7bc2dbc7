// rtsbatch's command line as a user meets it: help and version, usage
// errors, the output formats of read and mark, --quiet, and the progress
// shown on a terminal only.
#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>

#include "RtsVersion.h"
#include "tests/batch/RunRtsbatch.h"

namespace rts::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Characters (not bytes) of the longest line of a UTF-8 text.
size_t LongestLine(const std::string& text) {
  // longest holds the widest line finished so far and n counts the characters of the current line.
  size_t longest = 0, n = 0;
  for (const char c : text) {
    if (c == '\n') {
      longest = std::max(longest, n);
      n = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++n;
    }
  }
  // The last line needs no newline to be counted: its length is compared here.
  return std::max(longest, n);
}

// Fixture: a scratch folder with a minimal settings file and a two-trade report written in place,
// with no copied examples.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    // Header, then two trades of 05.09.2004: client 1500 (ГАЗП in the
    // comment, Windows-1251) and client 900, outside the range.
    dir_.Write("REPORT.TXT",
               "header\r\n"
               "GAZP\t01\tB1\tC\t1500\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t777\t05/09/2004\t"
               "12:00:00\tT0\t\xC3\xC0\xC7\xCF\r\n"
               "LKOH\t01\tS1\tC\t900\tFIRM\t20\t1\t20\tSUR\t08/09/2004\t778\t05/09/2004\t"
               "12:00:01\tT0\tx\r\n");
  }

  // args comes by value so the settings options can be put in front of the caller's arguments;
  // options defaults to a run without a terminal.
  Outcome Run(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), {"--settings", "RTS.INI"});
    return RunRtsbatch(dir_.path(), args, options);
  }

  ScratchDir dir_{"rts_cmdline"};
};

TEST_F(CommandLine, VersionAndHelpOfEveryCommand) {
  Outcome r = Run({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("rtsbatch ") + RTS_VERSION + "\n");

  // The empty string stands for the top-level --help with no command.
  for (const std::string command : {"", "read", "mark", "export", "turnover", "sql"}) {
    SCOPED_TRACE(command);
    r = Run(command.empty() ? std::vector<std::string>{"--help"} : std::vector<std::string>{command, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The usage line names the command after "rtsbatch", or nothing for the top level.
    EXPECT_THAT(r.out, HasSubstr("Использование: rtsbatch" + (command.empty() ? "" : " " + command)));
    EXPECT_THAT(r.out, HasSubstr("Коды завершения:"));
    // Every help text lists each of the exit codes 0, 1, 2, 3 and 130, indented by two spaces.
    for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  130 "}) EXPECT_THAT(r.out, HasSubstr(code));
    // Russian descriptions throughout: none of the parser's English texts.
    for (const char* english : {"Print this help", "Options:", "Positionals:", "Usage:", "REQUIRED", " TEXT"})
      EXPECT_THAT(r.out, Not(HasSubstr(english)));
    // Lines are measured in characters through LongestLine, so Cyrillic text is not counted twice
    // against the 80-column limit.
    EXPECT_LE(LongestLine(r.out), 80u) << r.out;
  }
  for (const std::string command : {"read", "mark", "turnover", "sql"})
    EXPECT_THAT(Run({command, "--help"}).out, HasSubstr("--format FORMAT"));
  EXPECT_THAT(Run({"--help"}).out, HasSubstr("-q,--quiet"));
}

TEST_F(CommandLine, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  // A command line and a fragment its standard error must contain.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "rtsbatch: не задана команда (read, mark, export, check, turnover, sql, journal)"},
      {{"nope"}, "rtsbatch: неизвестная команда nope"},
      {{"--bogus"}, "rtsbatch: неизвестный параметр --bogus"},
      {{"read"}, "rtsbatch read: не задан обязательный аргумент REPORT"},
      {{"read", "REPORT.TXT", "extra"}, "rtsbatch read: неизвестный или лишний аргумент: extra"},
      {{"mark", "REPORT.TXT", "--format", "xml"}, "rtsbatch mark: --format: недопустимое значение"},
      {{"sql", "--timeout", "0", "select 1"}, "rtsbatch sql: --timeout: недопустимое значение"},
      {{"read", "REPORT.TXT", "--raw", "--format", "json"}, "--raw: вывод json всегда в UTF-8"},
  };
  // Each case must exit with 2, say its message on standard error, and print nothing on standard
  // output.
  for (const Case& c : cases) {
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CommandLine, ReadAndMarkInEachFormat) {
  Outcome r = Run({"read", "REPORT.TXT"});
  EXPECT_EQ(r.code, 0);
  // The default text output lists the fields in its own order rather than the report's: the
  // security code joined with its board (GAZP01), B1 shown as P1, and the Windows-1251 comment as
  // UTF-8.
  EXPECT_EQ(r.out,
            "1500\tP1\t05/09/2004\t12:00:00\t777\tGAZP01\t10.5\t3\t10.25\tSUR\tFIRM\tC\tT0\t08/09/2004\tГАЗП\n"
            "900\tS1\t05/09/2004\t12:00:01\t778\tLKOH01\t20\t1\t20\tSUR\tFIRM\tC\tT0\t08/09/2004\tx\n");
  r = Run({"read", "REPORT.TXT", "--format", "csv"});
  EXPECT_EQ(r.code, 0);
  // The CSV output opens with a header line of field names and ends its lines with CRLF.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "Client,Operation,TradeDate,TradeTime,Transaction,SecurityCode,Price,Quantity,Amount,"
            "Currency,Counterparty,Status,Scheme,SettlementDate,Comment\r\n");
  EXPECT_THAT(r.out, HasSubstr("\r\n1500,P1,05/09/2004,"));
  EXPECT_THAT(r.out, HasSubstr(",ГАЗП\r\n"));

  // With --min 1000 only client 1500 is marked; client 900 lies below the bound but is still
  // listed.
  const std::vector<std::string> mark = {"mark", "REPORT.TXT", "--date", "05.09.2004", "--min", "1000"};
  // The lambda copies the mark arguments so each format run starts from the same command line.
  auto withFormat = [&mark](const char* format) {
    auto a = mark;
    a.insert(a.end(), {"--format", format});
    return a;
  };
  r = Run(mark);
  EXPECT_EQ(r.code, 0);
  // In text, a marked trade starts with "*" and a tab, an unmarked one with an empty first field.
  EXPECT_THAT(r.out, HasSubstr("*\t1500\tP1\t"));
  EXPECT_THAT(r.out, HasSubstr("\n\t900\tS1\t"));
  r = Run(withFormat("json"));
  EXPECT_EQ(r.code, 0);
  // JSON output is an array with one object per line, each beginning with its Marked flag.
  EXPECT_THAT(r.out, HasSubstr("[\n{\"Marked\":true,\"Client\":\"1500\",\"Operation\":\"P1\","));
  EXPECT_THAT(r.out, HasSubstr("\"Comment\":\"ГАЗП\"},\n{\"Marked\":false,\"Client\":\"900\""));
  r = Run(withFormat("csv"));
  EXPECT_THAT(r.out, HasSubstr("Marked,Client,"));
  EXPECT_THAT(r.out, HasSubstr("\r\n*,1500,P1,"));
  EXPECT_THAT(r.out, HasSubstr("\r\n,900,S1,"));
}

TEST_F(CommandLine, QuietSilencesTheStatusTextsButNeverTheErrors) {
  Outcome r = Run({"mark", "REPORT.TXT", "--date", "05.09.2004", "--min", "1000"});
  // Without --quiet, the totals (2 trades, 1 marked) go to standard error.
  EXPECT_THAT(r.err, HasSubstr("Всего 2 сделок\nОтмеченных  сделок: 1\n"));
  r = Run({"mark", "REPORT.TXT", "--date", "05.09.2004", "--min", "1000", "--quiet"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // -q given before the command still lets the error about the missing file through, with exit 1.
  r = Run({"-q", "mark", "NOPE.TXT"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Файл NOPE.TXT  не найден."));
  // A question and its answer are shown too.
  r = Run({"export", "REPORT.TXT", "--out", "OUT.DBF", "--date=05.09.2004", "--min=1000", "--broker=B", "-q"});
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.err, HasSubstr("Создать файл OUT.DBF ?\nНет"));
  EXPECT_THAT(r.err, Not(HasSubstr("Всего")));
}

// Progress is drawn only when the run sees a terminal; the same export is also run without one and
// under --quiet.
TEST_F(CommandLine, ProgressOnlyOnATerminal) {
  const std::vector<std::string> exportArgs = {"export", "REPORT.TXT", "--out", "OUT.DBF", "--date=05.09.2004",
                                               "--min=1000", "--broker=B", "--mode=new", "--yes"};
  RunOptions terminal;
  terminal.terminal = true;
  Outcome r = Run(exportArgs, terminal);
  EXPECT_EQ(r.code, 0) << r.err;
  // One record is exported: only client 1500 lies within the date and --min 1000 selection.
  EXPECT_EQ(r.out, "1\n");
  // The reading and the export each drawn and then cleared.
  EXPECT_THAT(r.err, HasSubstr("\rЧтение REPORT.TXT"));
  EXPECT_THAT(r.err, HasSubstr("\rЭкспорт данных в OUT [########################################] 1 / 1"));
  EXPECT_THAT(r.err, HasSubstr("\r\033[K"));
  // After the last drawing of the export bar there must be a clear-line sequence, so the terminal
  // is not left with a half line.
  const size_t lastDraw = r.err.rfind("\rЭкспорт");
  EXPECT_NE(r.err.find("\r\033[K", lastDraw), std::string::npos) << "the line is cleared at the end";

  // The second run finds OUT.DBF present, so the overwrite question appears and --yes answers it.
  r = Run(exportArgs, terminal);  // the table exists now: a question, then the export
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("будет перезаписан, продолжать?"));
  // With standard error going to a file, no carriage return is written at all, not even a cleared
  // line.
  r = Run(exportArgs);  // standard error a file: no drawing at all
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("\r")));
  EXPECT_THAT(r.err, Not(HasSubstr("Экспорт данных")));
  auto quiet = exportArgs;
  quiet.push_back("--quiet");
  // --quiet on a terminal suppresses both progress lines, the reading and the export.
  r = Run(quiet, terminal);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Экспорт данных в")));
  EXPECT_THAT(r.err, Not(HasSubstr("Чтение")));
}

}  // namespace
}  // namespace rts::testing
