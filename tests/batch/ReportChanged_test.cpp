// rtsbatch over a report that is cut short or rewritten while its rows are
// being printed: the run ends with the failure told, never by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace rts::testing {
namespace {

std::string Report(int trades) {
  std::string s = "header\r\n";
  for (int i = 0; i < trades; ++i) {
    const std::string n = std::to_string(100000 + i);
    s += "GAZP\t01\tB1\tC\t" + n + "\tFIRM\t1.5\t10\t15\tSUR\t05/09/2004\t" + n +
         "\t05/09/2004\t10:00:00\tT0\tok\r\n";
  }
  return s;
}

// Runs `rtsbatch read R.TXT` with its output into a pipe, does `change` to
// the report once the first rows came (so it is read and being printed),
// and reads the rest.
template <typename Change>
Outcome ReadWhileChanging(ScratchDir& dir, Change change, std::string& out) {
  dir.Write("R.TXT", Report(200000));  // far more output than a pipe holds
  const std::filesystem::path fifo = dir.path() / "out.txt";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child child(dir.path(), RtsbatchArgv({"read", "R.TXT", "--quiet"}));
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  char buf[1 << 16];
  bool changed = false;
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<size_t>(got));
    if (!changed) {
      change(dir.File("R.TXT"));
      changed = true;
    }
  }
  ::close(fd);
  // The caught output as a plain file, for Finish to collect.
  std::filesystem::remove(fifo);
  WriteBytes(fifo, out);
  return child.Finish();
}

TEST(RtsbatchReportChanged, CutShortOrRewrittenWhilePrinted) {
  const std::string text = " изменен после чтения. Прочтите отчет снова.";
  {
    ScratchDir dir("rts_changed");
    std::string out;
    const Outcome o = ReadWhileChanging(dir, [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100), 0); }, out);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
  }
  {
    ScratchDir dir("rts_changed");
    std::string out;
    const Outcome o = ReadWhileChanging(dir, [](const std::string& p) {
      std::string bytes = ReadBytes(p);
      for (size_t at = 0; (at = bytes.find("GAZP", at)) != std::string::npos;) bytes[at] = 'X';
      ::usleep(20000);  // a later time of change
      FILE* f = std::fopen(p.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }, out);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace rts::testing
