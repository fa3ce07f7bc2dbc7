// rtsbatch over a report that fails or overwhelms: a read error anywhere
// (also among the first bytes, where gzip, zip and plain are told apart)
// stops the run naming the report and the system's cause; a zip archive
// cut short or with bytes after it, and an encrypted member, are refused
// for what they are; a gzip report that unpacks to more trades than memory
// holds stops with a message before it gets there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/FaultInjection.h"
#include "tests/PackFiles.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Fault;
using rts::testing::Outcome;
using ::testing::HasSubstr;

class ReportFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    report_ = rts::testing::ExampleBytes("REPORT.TXT");
    ASSERT_FALSE(report_.empty());
  }
  Outcome Read(const std::string& report, const std::vector<std::string>& env = {}) {
    rts::testing::RunOptions o;
    o.env = env;
    return rts::testing::RunRtsbatch(dir_.path(), {"--settings", "RTS.INI", "--quiet", "read", report}, o);
  }
  rts::testing::ScratchDir dir_{"rts_batch_faults"};
  std::string report_;
};

TEST_F(ReportFaults, AReadErrorAnywhereStopsTheRunNamingTheReportAndTheCause) {
  dir_.Write("REPORT.TXT", report_);
  ASSERT_TRUE(rts::testing::GzipMembers(dir_ / "REPORT.gz", {report_}));
  ASSERT_TRUE(rts::testing::ZipEntries(dir_ / "REPORT.zip", {{"REPORT.TXT", report_}}));
  struct Case {
    const char* file;
    long long after;  // bytes read well before the failing read
  };
  // At 0 the failing read is the look at the first bytes.
  // A plain report past its first look is mapped, not read (see
  // ReportSource's tests for a mapping that fails).
  const Case cases[] = {{"REPORT.TXT", 0}, {"REPORT.gz", 0},
                        {"REPORT.gz", 30},  {"REPORT.zip", 0},    {"REPORT.zip", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " after " + std::to_string(c.after));
    const Outcome r = Read(c.file, rts::testing::FaultEnv(Fault{c.file, "read", c.after, "EIO", 1}));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.file));
    EXPECT_THAT(r.err, HasSubstr(std::strerror(EIO)));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ReportFaults, AZipCutShortOrWithBytesAfterItIsRefusedAsGzipIs) {
  ASSERT_TRUE(rts::testing::ZipEntries(dir_ / "GOOD.zip", {{"REPORT.TXT", report_}}));
  const std::string zip = dir_.Read("GOOD.zip");
  ASSERT_EQ(Read("GOOD.zip").code, 0);
  const size_t directory = zip.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(directory, std::string::npos);
  dir_.Write("CUT.zip", zip.substr(0, directory + 10));
  dir_.Write("NODIR.zip", zip.substr(0, directory));
  dir_.Write("TAIL.zip", zip + "garbage after the archive");
  for (const char* name : {"CUT.zip", "NODIR.zip", "TAIL.zip"}) {
    SCOPED_TRACE(name);
    const Outcome r = Read(name);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(std::string("Архив ") + name + " поврежден"));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ReportFaults, AnEncryptedMemberIsSaidToBeEncrypted) {
  ASSERT_TRUE(rts::testing::ZipEntries(dir_ / "PLAIN.zip", {{"REPORT.TXT", report_}}));
  // The "encrypted" flag (bit 0 of the general purpose flags) set in the
  // member's local header and in its directory entry.
  std::string zip = dir_.Read("PLAIN.zip");
  zip[6] = static_cast<char>(zip[6] | 1);
  const size_t entry = zip.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(entry, std::string::npos);
  zip[entry + 8] = static_cast<char>(zip[entry + 8] | 1);
  dir_.Write("SECRET.zip", zip);
  const Outcome r = Read("SECRET.zip");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("REPORT.TXT зашифрован"));
  EXPECT_EQ(r.err.find("поврежден"), std::string::npos) << r.err;
}

TEST_F(ReportFaults, AGzipReportPastMemoryStopsBeforeItGetsThere) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not start under ulimit -v";
#endif
  // One member of a few MB of trades, repeated: 512 MB of trades in a few
  // MB of file, read under an address space of 700 MB.
  std::string trades;
  for (size_t i = 0; trades.size() < (size_t{4} << 20); ++i) trades += report_.substr(report_.find('\n') + 1);
  ASSERT_TRUE(rts::testing::GzipMembers(dir_ / "MEMBER.gz", {trades}));
  const std::string member = dir_.Read("MEMBER.gz");
  {
    std::string all;
    for (int i = 0; i < 128; ++i) all += member;
    dir_.Write("HUGE.gz", all);
  }
  const Outcome r = rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI --quiet read HUGE.gz",
                                                  "ulimit -v 700000");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Отчет HUGE.gz не помещается в памяти"));
  EXPECT_EQ(r.err.find("std::"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
