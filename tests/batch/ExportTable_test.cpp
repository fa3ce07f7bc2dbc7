// rtsbatch export against the output table itself: names of any bytes, and
// failures of the file or the system met while the table is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/ScratchDir.h"

namespace {

using rts::testing::ReadBytes;
using rts::testing::ScratchDir;

struct Outcome {
  int code = -1;
  std::string out, err;
};

// `s` quoted for bash.
std::string Sh(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint32_t HeaderCount(const std::string& b) {
  return b.size() < 8 ? 0
                      : static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 |
                            static_cast<uint8_t>(b[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24;
}

class ExportTable : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::string(RTS_BINARY_DIR) + "/rtsbatch";
    ASSERT_TRUE(std::filesystem::exists(bin_)) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    WriteReport("REPORT.TXT", 3);
  }

  // A report of `trades` trades of clients 1000 and up on 05.09.2004.
  void WriteReport(const std::string& name, int trades) {
    std::string text = "header\r\n";
    for (int i = 0; i < trades; ++i)
      text += "GAZP\t01\tB1\tC\t" + std::to_string(1000 + i % 5000) + "\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t" +
              std::to_string(700000 + i) + "\t05/09/2004\t12:00:00\tT0\tok\r\n";
    dir_.Write(name, text);
  }

  // rtsbatch in the scratch folder with `args`; `prefix` runs first in the
  // same shell (limits, traps).
  Outcome Exec(const std::string& args, const std::string& prefix = "") {
    dir_.Write("cmd.sh", prefix + "\ncd " + Sh(dir_.path().string()) + " && exec " + Sh(bin_) +
                             " --settings RTS.INI " + args + " >out.txt 2>err.txt </dev/null\n");
    Outcome r;
    const int status = std::system(("bash " + Sh(dir_.File("cmd.sh"))).c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = dir_.Read("out.txt");
    r.err = dir_.Read("err.txt");
    return r;
  }

  Outcome Export(const std::string& out, const std::string& mode, const std::string& report = "REPORT.TXT",
                 const std::string& prefix = "") {
    return Exec("export " + report + " --out " + Sh(out) + " --date=05.09.2004 --min=1000 --max=999999 " +
                    "--broker=B --mode=" + mode + " --yes",
                prefix);
  }

  // The records python3-dbfread reads from `path`.
  int DbfreadCount(const std::string& path) {
    const std::string cmd = std::string(RTS_PYTHON) + " -c " +
                            Sh("import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1]))))") + " " + Sh(path);
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      EXPECT_EQ(pclose(p), 0) << out;
    }
    return out.empty() ? -1 : std::atoi(out.c_str());
  }

  // A valid output table of `records` records: the header counts them,
  // 0x1A right after them, and the settlement side reads them all.
  void ExpectValidTable(const std::string& path, uint32_t records) {
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(HeaderCount(bytes), records) << path;
    EXPECT_EQ(bytes.size(), 417u + 171u * records + 1) << path;
    if (!bytes.empty()) {
      EXPECT_EQ(bytes.back(), '\x1A') << path;
    }
    EXPECT_EQ(DbfreadCount(path), static_cast<int>(records)) << path;
  }

  ScratchDir dir_{"rts_export_table"};
  std::string bin_;
};

TEST_F(ExportTable, NamesOfAnyBytesInBothModes) {
  std::filesystem::create_directories(dir_ / "day files");
  for (const char* name : {"05032003.dbf", "out.2024.dbf", "day-1.dbf", "my out.dbf", "day-1 out.dbf",
                           "выход.dbf", "a\"b.dbf"}) {
    const std::string out = dir_.File("day files/") + name;
    struct Step {
      const char* mode;
      const char* count;
    };
    for (const Step& s : {Step{"new", "3\n"}, Step{"new", "3\n"}, Step{"append", "6\n"}}) {
      const Outcome r = Export(out, s.mode);
      EXPECT_EQ(r.code, 0) << name << " " << s.mode << ": " << r.err;
      EXPECT_EQ(r.out, s.count) << name << " " << s.mode;
      EXPECT_EQ(Count(r.err, "Ошибка"), 0u) << name << ": " << r.err;
    }
    ExpectValidTable(out, 6);
  }
}

}  // namespace
