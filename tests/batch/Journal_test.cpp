// rtsbatch and the journal of runs: every export and turnover run leaves a
// line naming what it wrote with the SHA-256 of its bytes; `rtsbatch
// journal` lists them in each format; a journal that cannot be written
// leaves the run's exit code alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;

// Each test runs the built rtsbatch in its own scratch folder, with an empty settings section and
// a report of a single trade, so a successful export writes exactly one record.
class JournalBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    // The one trade (client 1500, 05/09/2004) falls inside the --date and --min that the exports
    // pass, which is why the journal's "written" is "1" and the export prints "1".
    dir_.Write("REPORT.TXT",
               "header\r\nGAZP\t01\tB1\tC\t1500\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t777\t05/09/2004\t"
               "12:00:00\tT0\tok\r\n");
  }
  // XDG_STATE_HOME points at a folder in the scratch folder named by `state`, so journal lines go
  // to state/rts/journal.jsonl there rather than to the user's own journal.
  Outcome Exec(const std::string& args, const std::string& state = "state") {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI " + args,
                                         "export XDG_STATE_HOME=" + (dir_ / state).string());
  }
  // Hashes the file as it is on disk now, so the sums the journal recorded can be compared with
  // the bytes actually left behind.
  std::string Sha256sum(const std::string& name) { return rts::testing::Sha256sum(dir_ / name); }

  rts::testing::ScratchDir dir_{"rts_batch_journal"};
};

TEST_F(JournalBatch, ExportAndTurnoverAreListedWithTheirTablesSha) {
  // The order is needed: turnover reads the OUT.DBF this export wrote and writes ShOb.DBF beside
  // it, and rows come in run order, so rows[0] is the export and rows[1] the turnover.
  ASSERT_EQ(Exec("export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 --mode=new --yes").code, 0);
  ASSERT_EQ(Exec("turnover --out OUT.DBF --by security").code, 0);
  const Outcome json = Exec("journal --format json");
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json rows = nlohmann::json::parse(json.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["program"], "rtsbatch");
  EXPECT_EQ(rows[0]["action"], "export");
  EXPECT_EQ(rows[0]["report"], dir_.File("REPORT.TXT"));
  EXPECT_EQ(rows[0]["report_sha256"], Sha256sum("REPORT.TXT"));
  EXPECT_EQ(rows[0]["written"], "1");
  EXPECT_EQ(rows[0]["outcome"], "done");
  EXPECT_EQ(rows[1]["action"], "turnover");
  EXPECT_EQ(rows[1]["source_sha256"], Sha256sum("OUT.DBF"));
  EXPECT_EQ(rows[1]["table"], dir_.File("ShOb.DBF"));
  EXPECT_EQ(rows[1]["table_sha256"], Sha256sum("ShOb.DBF"));
  // After the export, the journal's last export line names the output table.
  EXPECT_EQ(rows[0]["table"], dir_.File("OUT.DBF"));
  EXPECT_EQ(rows[0]["table_sha256"], Sha256sum("OUT.DBF"));

  const Outcome tsv = Exec("journal");
  ASSERT_EQ(tsv.code, 0);
  // TSV output starts with a header row, so the three newlines are that header plus one row for
  // each of the two runs.
  EXPECT_EQ(tsv.out.rfind("time\tuser\tprogram\tversion\taction\treport\t", 0), 0u) << tsv.out;
  EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '\n'), 3);
}

TEST_F(JournalBatch, SinceKeepsLaterDaysAndRefusesWhatIsNoDate) {
  // A hand-written journal in the folder that Exec's default state uses, with one line on 31 May
  // and one on 3 June.
  fs::create_directories(dir_ / "state/rts");
  dir_.Write("state/rts/journal.jsonl",
             "{\"time\":\"2024-05-31T18:00:00+03:00\",\"action\":\"export\",\"outcome\":\"done\"}\n"
             "{\"time\":\"2024-06-03T18:00:00+03:00\",\"action\":\"turnover\",\"outcome\":\"failed\"}\n");
  // Both the day.month.year and the ISO form are accepted; either date drops the 31 May line and
  // keeps the 3 June one.
  for (const char* since : {"03.06.2024", "2024-06-01"}) {
    const Outcome r = Exec(std::string("journal --format csv --since ") + since);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;  // header and one row
    EXPECT_NE(r.out.find("turnover"), std::string::npos);
  }
  // 31.02 has the day format but is no calendar date, so it is refused with exit code 2.
  const Outcome bad = Exec("journal --since 31.02.2024");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("не дата"), std::string::npos) << bad.err;
}

TEST_F(JournalBatch, UnwritableJournalIsANoteAndTheExportStillSucceeds) {
  // A plain file stands where the state folder would be, so the journal cannot be written there;
  // Exec's second argument points XDG_STATE_HOME at it.
  dir_.Write("blocked", "a file where the state folder should be");
  const Outcome r = Exec("export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 --mode=new --yes", "blocked");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_NE(r.err.find("Журнал запусков не записан"), std::string::npos) << r.err;
}

}  // namespace
