// rtsbatch's standard output checked for every command: a write that fails
// (a full disk) is said once on standard error and the run exits 1; a
// reader that went away (`| head -1`) ends the run without a word, as it
// ends a shell's tools.  A table that cannot be read says the cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/ReportGen.h"
#include "tests/FaultInjection.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;
using ::testing::HasSubstr;

const char kSelection[] = " --date 05.03.2003 --min 1000 --max 2000 --replace-list REPLACE.TXT";

class OutputFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    rts::testing::CopyExamples(dir_.path(), {"REPORT.TXT", "REPLACE.TXT"});
  }
  // The journal is this test's own, so that `journal` has lines to print.
  Outcome Exec(const std::string& args, const std::string& prefix = "") {
    return rts::testing::RunRtsbatchLine(
        dir_.path(), "--settings RTS.INI --quiet " + args,
        "export XDG_STATE_HOME=" + rts::testing::ShellQuote(dir_.File("state")) + "\n" + prefix);
  }
  rts::testing::ScratchDir dir_{"rts_batch_output"};
};

TEST_F(OutputFailure, EveryCommandIntoAFullDiskSaysSoOnceAndFails) {
  const std::string exportArgs = std::string("export REPORT.TXT --out OUT.DBF --broker BR01 --mode new --yes") + kSelection;
  const std::string commands[] = {
      exportArgs,
      "read REPORT.TXT",
      "read REPORT.TXT --format json",
      std::string("mark REPORT.TXT") + kSelection,
      std::string("check REPORT.TXT --out OUT.DBF --broker BR01") + kSelection,
      std::string("check REPORT.TXT --out OUT.DBF --broker BR01 --format json") + kSelection,
      "turnover --out OUT.DBF --by security",
      "sql 'select count(*) from OUT'",
      "journal",
  };
  for (const std::string& c : commands) {
    SCOPED_TRACE(c);
    const Outcome good = Exec(c);
    ASSERT_EQ(good.code, 0) << good.err;
    ASSERT_NE(good.out, "");
    const Outcome full = Exec(c + " > /dev/full");
    EXPECT_EQ(full.code, 1);
    const std::string said = "Ошибка записи в стандартный вывод: " + std::string(std::strerror(ENOSPC));
    EXPECT_THAT(full.err, HasSubstr(said));
    EXPECT_EQ(full.err.find(said), full.err.rfind(said)) << full.err;
    EXPECT_EQ(full.err.find("std::"), std::string::npos) << full.err;
  }
}

TEST_F(OutputFailure, AReaderThatWentAwayEndsTheRunQuietly) {
  // Far more than a pipe holds, so that the reader is gone while rows are
  // still being printed.
  std::FILE* f = std::fopen(dir_.File("BIG.TXT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  rts::bench::WriteReport(f, 20000);
  std::fclose(f);
  // SIGPIPE as a shell leaves it, and ignored (as some launchers leave it).
  for (const char* prefix : {"set -o pipefail", "set -o pipefail; trap '' PIPE"}) {
    SCOPED_TRACE(prefix);
    const Outcome r = Exec("read BIG.TXT | head -1", prefix);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.code == 0 || r.code == 128 + SIGPIPE) << r.code;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  }
}

// A table that cannot be read (a failing disk) under check and turnover:
// the system's cause is said, not a file cut short or a bad header.
TEST_F(OutputFailure, ATableReadErrorSaysTheCause) {
  const Outcome e = Exec(std::string("export REPORT.TXT --out OUT.DBF --broker BR01 --mode new --yes") + kSelection);
  ASSERT_EQ(e.code, 0) << e.err;
  const std::string commands[] = {std::string("check REPORT.TXT --out OUT.DBF --broker BR01") + kSelection,
                                  "turnover --out OUT.DBF --by security"};
  for (const std::string& c : commands) {
    for (const long long after : {0LL, 600LL}) {  // the header, a record
      SCOPED_TRACE(c + " after " + std::to_string(after));
      std::string env;
      for (const std::string& v : rts::testing::FaultEnv({"OUT.DBF", "read", after, "EIO", 0}))
        env += "export " + rts::testing::ShellQuote(v) + "\n";
      const Outcome r = Exec(c, env);
      EXPECT_EQ(r.code, 1);
      EXPECT_THAT(r.err, HasSubstr("Input/output error"));
      EXPECT_EQ(r.err.find("укоротили"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
