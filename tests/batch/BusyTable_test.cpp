// The readers of the output table in rtsbatch (turnover, check, sql) while
// an export, or any writer, holds it: the table is busy ("таблица занята",
// naming it), exit 1, no result printed and the turnover's result file as
// it was; with --wait the reader waits for a writer that ends in time and
// succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/HeldTable.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;

const std::string kSelection = " --date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT";

class BusyTableBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    rts::testing::CopyExamples(dir_.path(), {"REPORT.TXT", "REPLACE.TXT"});
    ASSERT_EQ(Exec("export REPORT.TXT --out OUT.DBF --mode new --yes" + kSelection).code, 0);
  }
  Outcome Exec(const std::string& args) {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI --quiet " + args);
  }
  rts::testing::ScratchDir dir_{"rts_batch_busy"};
};

TEST_F(BusyTableBatch, ReadersSayBusyOrWaitForTheWriter) {
  ASSERT_EQ(Exec("turnover --out OUT.DBF --by client").code, 0);
  const std::string result = rts::testing::ReadBytes(dir_ / "CLOb.DBF");
  const std::string cases[] = {
      "turnover --out OUT.DBF --by client",
      "check REPORT.TXT --out OUT.DBF" + kSelection,
      "sql --dir . 'select count(*) from OUT'",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    rts::testing::HeldTable writer(dir_ / "OUT.DBF");
    const Outcome busy = Exec(args);
    EXPECT_EQ(busy.code, 1);
    EXPECT_EQ(busy.out, "");
    EXPECT_NE(busy.err.find("таблица OUT ("), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("OUT.DBF): таблица занята другой программой"), std::string::npos) << busy.err;
    EXPECT_EQ(rts::testing::ReadBytes(dir_ / "CLOb.DBF"), result);

    writer.ReleaseAfter(std::chrono::milliseconds(500));
    const Outcome waited = Exec(args + " --wait 60");
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_NE(waited.out, "");
  }
  EXPECT_EQ(Exec("turnover --out OUT.DBF --by client --wait -1").code, 2);
}

}  // namespace
