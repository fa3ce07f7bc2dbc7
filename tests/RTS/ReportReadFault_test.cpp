// The reader meeting a failing disk: a read error on the report, wherever
// it comes (among the first bytes, where gzip, zip and plain are told
// apart, or later), stops the read naming the report and the system's
// cause, and leaves the table empty; a packed report is never read as
// plain because its first bytes could not be read.
//
// The failure is made by the preload library of tests/FaultInjection.h, so
// the reading runs in a child: this test program again, told by
// RTS_FAULTY_REPORT to read that report and print what came of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "RTS/ReportReader.h"
#include "tests/ChildProcess.h"
#include "tests/FaultInjection.h"
#include "tests/PackFiles.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::Fault;

// The child's side: reads the report over a table holding a row, prints
// the outcome and the rows left.
void ReadInChild(const char* report) {
  TradeTable t;
  AddTradeLine("GAZP 01 B1 C 1000 FIRM 1 2 3", t);
  try {
    ReadTradeReport(report, t);
    std::printf("read\n");
  } catch (const std::runtime_error& e) {
    std::printf("%s\n", e.what());
  }
  std::printf("rows %zu\n", t.RowCount());
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(ReportReadFault, AReadErrorAnywhereStopsTheReadNamingTheReportAndTheCause) {
  if (const char* report = std::getenv("RTS_FAULTY_REPORT")) ReadInChild(report);
  testing::ScratchDir dir("rts_read_fault");
  std::string report = "header\n";
  for (int i = 0; i < 2000; ++i)
    report += "GAZP\t01\tB1\tC\t" + std::to_string(1000 + i) + "\tFIRM\t1\t2\t3\tSUR\t08/09/2004\t9\t05/09/2004\n";
  dir.Write("R.TXT", report);
  ASSERT_TRUE(testing::GzipMembers(dir / "R.gz", {report}));
  ASSERT_TRUE(testing::ZipEntries(dir / "R.zip", {{"R.TXT", report}}));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* file;
    long long after;  // bytes read before the failing read; 0: the first look
  };
  // A plain report past its first look is mapped, not read: a fault there
  // reaches the program through the mapping (see ReportSource's tests).
  const Case cases[] = {{"R.TXT", 0}, {"R.gz", 0}, {"R.gz", 100}, {"R.zip", 0}, {"R.zip", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " after " + std::to_string(c.after));
    testing::RunOptions o;
    o.env = testing::FaultEnv(Fault{c.file, "read", c.after, "EIO", 1});
    o.env.push_back("RTS_FAULTY_REPORT=" + dir.File(c.file));
    const testing::Outcome r =
        testing::Child(dir.path(), {self, "--gtest_filter=ReportReadFault.*"}, o).Finish();
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string said = "Ошибка чтения файла " + dir.File(c.file) + ": " + std::strerror(EIO);
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rows 0\n"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace rts
