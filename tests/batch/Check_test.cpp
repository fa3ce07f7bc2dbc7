// rtsbatch check: every table rtsbatch export writes agrees with its report
// under the same options (exit 0); a changed table, or other options, tell
// the difference (exit 1) in text and in JSON; bad usage is exit 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;

// Each test starts from a scratch folder holding a settings file with only a [TRTSForm] section
// and copies of the example REPORT.TXT and REPLACE.TXT, so every export and check reads the same
// report.
class CheckBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    rts::testing::CopyExamples(dir_.path(), {"REPORT.TXT", "REPLACE.TXT"});
  }
  // Every run gets the scratch settings and --quiet, so standard error carries only errors and
  // standard output only the command's result.
  Outcome Exec(const std::string& args) {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI --quiet " + args);
  }
  rts::testing::ScratchDir dir_{"rts_batch_check"};
};

// Each option set is exported into a fresh table with --mode new and then checked with the very
// same options, so any disagreement between export and check shows as a nonzero exit.
TEST_F(CheckBatch, WhatExportWritesAgreesUnderEveryOption) {
  const char* options[] = {
      "--date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT",
      "--date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT --merge-orders",
      "--date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT --squeeze-client",
      "--date 05.03.2003 --min 1000 --max 2000 --replace-list REPLACE.TXT --merge-orders --squeeze-client",
      "--date 05.03.2003 --min 1500 --max 1700 --broker BR02",
      "--date 05.03.2003 --max 1500 --broker BR01",
  };
  for (const char* o : options) {
    SCOPED_TRACE(o);
    const Outcome e = Exec(std::string("export REPORT.TXT --out OUT.DBF --mode new --yes ") + o);
    ASSERT_EQ(e.code, 0) << e.err;
    const Outcome c = Exec(std::string("check REPORT.TXT --out OUT.DBF ") + o);
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    // The export prints its result followed by a newline; dropping that last character gives the
    // text the check must quote after its "agrees" message.
    EXPECT_NE(c.out.find("Таблица совпадает с отчетом: " + e.out.substr(0, e.out.size() - 1)), std::string::npos)
        << c.out;
  }
  // The last table against another broker account: every record differs in BROCID.
  const Outcome other = Exec("check REPORT.TXT --out OUT.DBF --date 05.03.2003 --max 1500 --broker BR09");
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.out.find("BROCID по отчету BR09, в таблице BR01"), std::string::npos) << other.out;
}

TEST_F(CheckBatch, ChangedTableIsToldInTextAndJson) {
  const std::string o = " --date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT";
  ASSERT_EQ(Exec("export REPORT.TXT --out OUT.DBF --mode new --yes" + o).code, 0);
  // Two edits make two differences: QTY of record 1 goes up by one (40 becomes 41, as checked
  // below), and the record with SDEL '831' disappears, which the check reports as missing from the
  // table.
  ASSERT_EQ(Exec("sql --dir . \"update OUT set QTY = QTY + 1 where rowid = 1; delete from OUT where SDEL = '831'\"").code, 0);
  const Outcome text = Exec("check REPORT.TXT --out OUT.DBF" + o);
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.out.find("Таблица расходится с отчетом: 2 расхождения"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("QTY по отчету 40, в таблице 41"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Нет в таблице"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("По счетам:"), std::string::npos);
  EXPECT_NE(text.out.find("По ЦБ:"), std::string::npos);

  const Outcome json = Exec("check REPORT.TXT --out OUT.DBF --format json" + o);
  EXPECT_EQ(json.code, 1);
  // parse throws unless the whole standard output is a single JSON document, so any extra text
  // printed there fails the test.
  const nlohmann::json j = nlohmann::json::parse(json.out);  // one document
  EXPECT_EQ(j["differences"], 2);
  EXPECT_EQ(j["missing"][0]["values"]["SDEL"], "831");
  EXPECT_EQ(j["changed"][0]["fields"][0]["field"], "QTY");
}

TEST_F(CheckBatch, UsageAndErrors) {
  // Bad options, like an unknown format or a missing REPORT argument, are usage errors with exit
  // 2; a report or table that cannot be found is a runtime failure with exit 1 and nothing on
  // standard output.
  EXPECT_EQ(Exec("check REPORT.TXT --out OUT.DBF --format xml").code, 2);
  EXPECT_EQ(Exec("check --out OUT.DBF").code, 2);
  const Outcome noReport = Exec("check NOPE.TXT --out OUT.DBF");
  EXPECT_EQ(noReport.code, 1);
  EXPECT_NE(noReport.err.find("не найден"), std::string::npos);
  const Outcome noTable = Exec("check REPORT.TXT --out NONE.DBF --date 05.03.2003 --min 1000");
  EXPECT_EQ(noTable.code, 1);
  EXPECT_NE(noTable.err.find("Не могу открыть файл"), std::string::npos) << noTable.err;
  EXPECT_EQ(noTable.out, "");
}

}  // namespace
