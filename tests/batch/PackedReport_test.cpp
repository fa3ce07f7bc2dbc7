// rtsbatch given a report as the exchange sends it: a gzip file or a zip
// archive exports to the same bytes as the unpacked report; a damaged one
// stops the run with a message naming it, and no table is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/PackFiles.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;
using rts::testing::Outcome;

// The example report's bytes are kept in report_ so each test packs them itself; REPLACE.TXT is
// copied for the --replace-list that every export passes.
class PackedReportBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    report_ = rts::testing::ExampleBytes("REPORT.TXT");
    ASSERT_FALSE(report_.empty());
    rts::testing::CopyExamples(dir_.path(), {"REPLACE.TXT"});
  }

  // Every run uses the same selection and --mode new, so exports of the same trades can be
  // compared byte for byte.
  Outcome Export(const std::string& report, const std::string& out) {
    return rts::testing::RunRtsbatchLine(
        dir_.path(), "--settings RTS.INI export " + report + " --out " + out +
                         " --date 05.03.2003 --min 1000 --max 2000 --broker BR01 --replace-list REPLACE.TXT"
                         " --mode new --yes --quiet");
  }

  rts::testing::ScratchDir dir_{"rts_batch_packed"};
  std::string report_;
};

TEST_F(PackedReportBatch, GzipAndZipExportToTheBytesOfThePlainReport) {
  dir_.Write("REPORT.TXT", report_);
  ASSERT_TRUE(rts::testing::GzipMembers(dir_ / "REPORT.TXT.gz", {report_}));
  // The zip holds another member ahead of REPORT.TXT, so an equal table shows that the report
  // member is the one read, not the first entry.
  ASSERT_TRUE(rts::testing::ZipEntries(dir_ / "day.zip", {{"readme.pdf", "x"}, {"REPORT.TXT", report_}}));
  const Outcome plain = Export("REPORT.TXT", "PLAIN.DBF");
  ASSERT_EQ(plain.code, 0) << plain.err;
  const std::string table = dir_.Read("PLAIN.DBF");
  // More than the 417-byte header plus one 171-byte record means at least one record, so the
  // comparison below is not between two empty tables.
  ASSERT_GT(table.size(), 417u + 171u);
  for (const char* packed : {"REPORT.TXT.gz", "day.zip"}) {
    SCOPED_TRACE(packed);
    const Outcome r = Export(packed, "PACKED.DBF");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(dir_.Read("PACKED.DBF"), table);
    // Removed after each run, so the next --mode new export starts with no table present.
    fs::remove(dir_ / "PACKED.DBF");
  }
}

TEST_F(PackedReportBatch, DamagedArchiveStopsTheRunNamingIt) {
  ASSERT_TRUE(rts::testing::GzipMembers(dir_ / "REPORT.TXT.gz", {report_}));
  const std::string gz = dir_.Read("REPORT.TXT.gz");
  // Dropping the last five bytes cuts into gzip's eight-byte trailer of checksum and length, so
  // the member ends incomplete.
  dir_.Write("CUT.gz", gz.substr(0, gz.size() - 5));
  const Outcome r = Export("CUT.gz", "OUT.DBF");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Сжатый файл CUT.gz поврежден"), std::string::npos) << r.err;
  // No table is left behind: the damaged report stops the run before the output is created.
  EXPECT_FALSE(fs::exists(dir_ / "OUT.DBF"));
}

}  // namespace
