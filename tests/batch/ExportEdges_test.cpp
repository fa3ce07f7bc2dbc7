// rtsbatch export at its edges: inputs that fail leave the table byte for
// byte as it was; Ctrl+C and SIGTERM stop it between records with a valid
// table; every run leaves one journal line whose `written` is what the
// table holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "RTS/OutputTable.h"
#include "tableaccess/Query.h"
#include "tests/FaultInjection.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;
using rts::testing::ReadBytes;
// A short alias for ShellQuote, used to quote file paths in shell commands.
const auto& Sh = rts::testing::ShellQuote;

// Reads bytes 4 to 7 of a DBF file as a little-endian record count, the dBASE header field; fewer
// than 8 bytes give 0. For example, the bytes 0x22 0 0 0 give 34.
uint32_t HeaderCount(const std::string& b) {
  return b.size() < 8 ? 0
                      : static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 |
                            static_cast<uint8_t>(b[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24;
}

// The output record's fields with the field `name` changed.
std::vector<rts::TableField> LayoutWith(const char* name, char type, uint8_t width, uint8_t decimals) {
  // Copies the standard output table layout and replaces the type, width and decimals of the field
  // named name; if no field has that name the copy comes back unchanged.
  std::vector<rts::TableField> fields(rts::OutputTableFields.begin(), rts::OutputTableFields.end());
  for (rts::TableField& f : fields)
    if (std::string(f.name) == name) f = {f.name, type, width, decimals};
  return fields;
}

// Fixture: a scratch folder with minimal settings and a generated 17-trade REPORT.TXT; the journal
// lives under the folder's state directory.
class ExportEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    WriteReport("REPORT.TXT", 17);
  }

  // A report of `trades` trades of clients 1000 and up on 05.09.2004.
  void WriteReport(const std::string& name, int trades) {
    // Clients run 1000 + i % 900, so 1000 to 1899, and transaction numbers 700000 + i stay unique;
    // 17 trades give clients 1000 to 1016.
    std::string text = "header\r\n";
    for (int i = 0; i < trades; ++i)
      text += "GAZP\t01\tB1\tC\t" + std::to_string(1000 + i % 900) + "\tFIRM\t10.5\t3\t0.1420\tSUR\t08/09/2004\t" +
              std::to_string(700000 + i) + "\t05/09/2004\t12:00:00\tT0\tok\r\n";
    dir_.Write(name, text);
  }

  // rtsbatch in the scratch folder, its journal there too.
  Outcome Exec(const std::string& args, const std::string& prefix = "") {
    // The extra shell line points XDG_STATE_HOME into the scratch folder, so the journal is
    // state/rts/journal.jsonl there; prefix adds lines of its own before the run. Unlike the other
    // fixtures, --quiet is not passed.
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI " + args,
                                         "export XDG_STATE_HOME=" + (dir_ / "state").string() + "\n" + prefix);
  }

  // The journal's lines.
  std::vector<nlohmann::json> Journal() {
    // Splits the journal on newlines and parses each line as JSON; text after the last newline
    // leaves at short of the size and fails the check.
    std::vector<nlohmann::json> lines;
    const std::string text = ReadBytes(dir_ / "state/rts/journal.jsonl");
    size_t at = 0;
    for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
      lines.push_back(nlohmann::json::parse(text.substr(at, lf - at)));
    EXPECT_EQ(at, text.size()) << "the journal ends inside a line";
    return lines;
  }

  // A table of `fields` holding 17 records at OUT.DBF.
  void MakeTable(const std::vector<rts::TableField>& fields) {
    // The old table is removed first so the layout is created anew, then 17 records with CLIENTID
    // 100 to 116 and SDEL 'T' are inserted through a query on the scratch folder.
    fs::remove(dir_ / "OUT.DBF");
    ASSERT_TRUE(rts::CreateDbfTable(dir_.File("OUT.DBF"), fields));
    rts::TQuery q;
    q.SetDatabaseName(dir_.path().string());
    for (int i = 0; i < 17; ++i) {
      q.SetSQL("insert into OUT (CLIENTID, SDEL) values ('" + std::to_string(100 + i) + "', 'T')");
      q.ExecSQL();
    }
  }

  rts::testing::ScratchDir dir_{"rts_export_edges"};
};

// Six cases, each in both modes, make twelve runs; each must fail with exit 1 and leave the
// table's bytes unchanged.
TEST_F(ExportEdges, FailuresBeforeTheTableLeaveItByteIdentical) {
  struct Case {
    const char* what;
    std::vector<rts::TableField> layout;
    std::string options;
    std::string said;  // on standard error
  };
  // ours is the unchanged layout, used by the cases whose inputs fail.
  const std::vector<rts::TableField> ours(rts::OutputTableFields.begin(), rts::OutputTableFields.end());
  const Case cases[] = {
      {"no date", ours, "", "'' не является датой"},
      {"31.02.2003", ours, "--date 31.02.2003", "'31.02.2003' не является датой"},
      {"a bound that is no number", ours, "--date 05.09.2004 --min 1x", "'1x': Допустимы только цифры!!!"},
      {"PRICE N(20,2)", LayoutWith("PRICE", 'N', 20, 2), "--date 05.09.2004",
       "поле 4 PRICE N(20,2): экспорт записывает PRICE N(20,5)"},
      {"CLIENTID C(3)", LayoutWith("CLIENTID", 'C', 3, 0), "--date 05.09.2004",
       "поле 1 CLIENTID C(3): экспорт записывает CLIENTID C(16)"},
      {"QTY C(20)", LayoutWith("QTY", 'C', 20, 0), "--date 05.09.2004",
       "поле 5 QTY C(20): экспорт записывает QTY N(20,5)"},
  };
  // runs counts the exports so far, since each one must add exactly one journal line.
  size_t runs = 0;
  for (const Case& c : cases) {
    for (const char* mode : {"new", "append"}) {
      MakeTable(c.layout);
      const std::string before = dir_.Read("OUT.DBF");
      const Outcome r = Exec("export REPORT.TXT --out OUT.DBF --max 2000 --mode " + std::string(mode) + " --yes " +
                             c.options);
      ++runs;
      EXPECT_EQ(r.code, 1) << c.what << " " << mode << "\n" << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
      // A layout is tested once the operator has agreed; inputs before any question.
      const bool layout = c.said.find("поле") != std::string::npos;
      EXPECT_EQ(r.err.find("продолжать?") != std::string::npos, layout) << c.what << "\n" << r.err;
      EXPECT_EQ(dir_.Read("OUT.DBF"), before) << c.what << " " << mode;
      const std::vector<nlohmann::json> journal = Journal();
      ASSERT_EQ(journal.size(), runs);
      EXPECT_EQ(journal.back()["outcome"], "failed");
      // written is the 17 records MakeTable put in, since a failed run adds nothing.
      EXPECT_EQ(journal.back()["written"], 17) << c.what;
    }
  }
}

// Three runs are journalled in turn: a full export, an append with one refused record, and a
// report that cannot be read.
TEST_F(ExportEdges, EveryEndLeavesOneJournalLineWithTheRecordsTheTableHolds) {
  // Done, then done with one record refused (a client code longer than
  // CLIENTID), then a report that cannot be read.
  ASSERT_EQ(Exec("export REPORT.TXT --out OUT.DBF --date 05.09.2004 --max 2000 --mode new --yes").code, 0);
  std::string report = ReadBytes(dir_ / "REPORT.TXT");
  // A 17-digit client code, longer than the 16 characters of CLIENTID, so this record is refused.
  report += "GAZP\t01\tB1\tC\t12345678901234567\tFIRM\t10.5\t3\t1\tSUR\t08/09/2004\t9\t05/09/2004\t12:00:00\tT0\tok\r\n";
  dir_.Write("REFUSED.TXT", report);
  // --min 1000 selects all 18 trades; 17 are appended to the 17 already there, giving 34, and one
  // is refused, hence exit 1 and "1 из 18".
  const Outcome refused = Exec("export REFUSED.TXT --out OUT.DBF --date 05.09.2004 --min 1000 --mode append --yes");
  EXPECT_EQ(refused.code, 1) << refused.err;
  // A gzip stream cut to 40 bytes cannot be read; the shell command must print nothing.
  ASSERT_EQ(rts::testing::ShellOutput("gzip -c " + Sh(dir_.File("REPORT.TXT")) + " | head -c 40 > " +
                                      Sh(dir_.File("CUT.TXT.gz"))),
            "");
  // The failed read appends nothing, so written and the header count both stay 34.
  const Outcome cut = Exec("export CUT.TXT.gz --out OUT.DBF --date 05.09.2004 --max 2000 --mode append --yes");
  EXPECT_EQ(cut.code, 1) << cut.err;

  const std::vector<nlohmann::json> j = Journal();
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["outcome"], "done");
  EXPECT_EQ(j[0]["written"], 17);
  EXPECT_EQ(j[1]["outcome"], "refused");
  EXPECT_EQ(j[1]["refused"], 1);
  EXPECT_EQ(j[1]["written"], 34);
  EXPECT_EQ(j[1]["message"], "Не записано записей: 1 из 18");
  EXPECT_EQ(j[2]["outcome"], "failed");
  EXPECT_FALSE(j[2]["message"].is_null());
  EXPECT_EQ(j[2]["written"], 34);
  EXPECT_EQ(HeaderCount(dir_.Read("OUT.DBF")), 34u);
}

TEST_F(ExportEdges, WriteFailureJournalsWhatTheTableHolds) {
  // 60000 trades give a table large enough to reach the injected write failure partway through.
  WriteReport("BIG.TXT", 60000);
  rts::testing::RunOptions o;
  // Through the environment, writes to OUT.DBF are set to fail with ENOSPC, with .after = 5 << 20
  // (5,242,880).
  o.env = rts::testing::FaultEnv({.path = "OUT.DBF", .op = "write", .after = 5 << 20, .error = "ENOSPC"});
  o.limit = std::chrono::seconds(300);
  // RunRtsbatch bypasses Exec, so the journal location is set here too.
  o.env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
  const Outcome r = rts::testing::RunRtsbatch(
      dir_.path(),
      {"--settings", "RTS.INI", "export", "BIG.TXT", "--out", "OUT.DBF", "--date", "05.09.2004", "--max", "2000",
       "--mode", "new", "--yes"},
      o);
  EXPECT_EQ(r.code, 1) << r.err;
  // The header count after the failure must lie strictly between 0 and 60000, and the journal must
  // record that same number.
  const uint32_t held = HeaderCount(dir_.Read("OUT.DBF"));
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, 60000u);
  const std::vector<nlohmann::json> j = Journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["outcome"], "failed");
  EXPECT_EQ(j[0]["written"], held);
}

// One successful export first, so the journal holds a line that the failing runs must not damage.
TEST_F(ExportEdges, AJournalLineIsWrittenWholeOrNotAtAll) {
  ASSERT_EQ(Exec("export REPORT.TXT --out OUT.DBF --date 05.09.2004 --max 2000 --mode new --yes").code, 0);
  const std::string before = ReadBytes(dir_ / "state/rts/journal.jsonl");
  for (const char* error : {"ENOSPC", "EIO"}) {
    rts::testing::RunOptions o;
    // Journal writes fail with ENOSPC, then with EIO, with .after = 10.
    o.env = rts::testing::FaultEnv({.path = "journal.jsonl", .op = "write", .after = 10, .error = error});
    o.env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
    const Outcome r = rts::testing::RunRtsbatch(
        dir_.path(),
        {"--settings", "RTS.INI", "export", "REPORT.TXT", "--out", "OUT.DBF", "--date", "05.09.2004", "--max",
         "2000", "--mode", "new", "--yes"},
        o);
    // A failed journal write only adds a warning; the export itself still ends with exit 0.
    EXPECT_EQ(r.code, 0) << r.err;  // the journal never costs the run
    EXPECT_NE(r.err.find("Журнал запусков не записан"), std::string::npos) << r.err;
    // The journal's bytes are exactly as before, so no partial line was left behind.
    EXPECT_EQ(ReadBytes(dir_ / "state/rts/journal.jsonl"), before) << error;
  }
  // A FIFO as the journal: rtsbatch journal refuses it at once.
  fs::remove(dir_ / "state/rts/journal.jsonl");
  // A FIFO in place of the journal: rtsbatch journal must fail with exit 1 and name the file.
  ASSERT_EQ(::mkfifo((dir_ / "state/rts/journal.jsonl").c_str(), 0600), 0);
  rts::testing::RunOptions o;
  o.env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
  // The 20-second limit ends a run that would block opening the FIFO.
  o.limit = std::chrono::seconds(20);  // a reader that waits for a writer is killed
  const Outcome fifo = rts::testing::RunRtsbatch(dir_.path(), {"--settings", "RTS.INI", "journal"}, o);
  EXPECT_EQ(fifo.code, 1) << fifo.err;
  EXPECT_NE(fifo.err.find("journal.jsonl"), std::string::npos) << fifo.err;
}

TEST_F(ExportEdges, InterruptStopsBetweenRecordsWithAValidTable) {
  // 200000 trades keep the export running long enough for a signal to arrive in the middle.
  WriteReport("BIG.TXT", 200000);
  for (int signal : {SIGINT, SIGTERM}) {
    fs::remove(dir_ / "OUT.DBF");
    rts::testing::RunOptions o;
    o.env.push_back("XDG_STATE_HOME=" + (dir_ / "state").string());
    o.limit = std::chrono::seconds(300);
    rts::testing::Child child(dir_.path(),
                              rts::testing::RtsbatchArgv({"--settings", "RTS.INI", "export", "BIG.TXT", "--out",
                                                          "OUT.DBF", "--date=05.09.2004", "--max=2000",
                                                          "--mode=new", "--yes"}),
                              o);
    // As soon as records are on disk.
    const std::string out = dir_.File("OUT.DBF");
    // Polls once a millisecond, up to 120000 times, until the file is longer than 417 + 171 bytes,
    // the size formula checked below with one record less its end byte.
    for (int waited = 0; waited < 120000; ++waited) {
      struct stat st {};
      if (::stat(out.c_str(), &st) == 0 && st.st_size > 417 + 171) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // SIGINT and SIGTERM must both end the run with exit 130.
    child.Signal(signal);
    const Outcome r = child.Finish();
    ASSERT_EQ(r.code, 130) << signal << "\n" << r.err;
    const std::string bytes = dir_.Read("OUT.DBF");
    const uint32_t count = HeaderCount(bytes);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 200000u);
    // The file size must be 417 bytes, plus 171 per counted record, plus the end byte, so no
    // record was written past the header's count.
    ASSERT_EQ(bytes.size(), 417u + 171u * count + 1) << "records beyond the count";
    EXPECT_EQ(bytes.back(), '\x1A');
    // The message names the records written, which must match the header count, out of the 200000
    // selected.
    EXPECT_NE(r.err.find("прервано: записано " + std::to_string(count) + " из 200000 записей"), std::string::npos)
        << r.err;
    // The last journal line records the interruption and the same number of records as the header.
    const nlohmann::json last = Journal().back();
    EXPECT_EQ(last["outcome"], "interrupted");
    EXPECT_EQ(last["written"], count);
  }
}

}  // namespace
