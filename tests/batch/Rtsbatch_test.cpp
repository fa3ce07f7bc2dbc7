// rtsbatch as operators' scripts run it: exit codes, texts given in UTF-8 or
// as Windows-1251 bytes, questions without --yes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

namespace fs = std::filesystem;

using rts::testing::Outcome;

class Rtsbatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    Write("RTS.INI", "[TRTSForm]\n");
    // Header, then one trade of client 1500 on 05.09.2004.
    Write("REPORT.TXT",
          "header\r\nGAZP\t01\tB1\tC\t1500\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t777\t05/09/2004\t"
          "12:00:00\tT0\tok\r\n");
  }

  void Write(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string Read(const std::string& name) { return dir_.Read(name); }

  // Runs rtsbatch in the folder with the given arguments (quoted for bash)
  // and the settings file `settings`.
  Outcome Exec(const std::string& args, const std::string& settings = "RTS.INI") {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings " + settings + " " + args);
  }

  rts::testing::ScratchDir dir_{"rts_batch"};
};

TEST_F(Rtsbatch, MissingReportFailsWithTheMessage) {
  const Outcome r = Exec("read NOPE.TXT");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Файл NOPE.TXT  не найден."), std::string::npos) << r.err;
}

TEST_F(Rtsbatch, QuestionAnsweredNoEndsWithCodeThreeAndWritesNothing) {
  const Outcome r = Exec("export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 --broker=B");
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("Создать файл OUT.DBF ?\nНет"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "OUT.DBF"));
  EXPECT_EQ(r.out, "");  // no record count: the export did not run
}

TEST_F(Rtsbatch, TextsInUtf8OrAsBytesReachTheTableAsWindows1251) {
  // "БРОКЕР" given in UTF-8, then as Windows-1251 bytes: the same account.
  const Outcome utf8 = Exec("export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 "
                        "--broker=БРОКЕР --mode=append --yes");
  ASSERT_EQ(utf8.code, 0) << utf8.err;
  EXPECT_EQ(utf8.out, "1\n");
  EXPECT_EQ(utf8.err.find("Экспорт данных"), std::string::npos);  // no progress off a terminal
  const Outcome bytes = Exec("export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 "
                         "$'--broker=\\xc1\\xd0\\xce\\xca\\xc5\\xd0' --mode=append --yes");
  ASSERT_EQ(bytes.code, 0) << bytes.err;
  EXPECT_EQ(bytes.out, "2\n");
  const std::string table = Read("OUT.DBF");
  const std::string broker = "\xc1\xd0\xce\xca\xc5\xd0          ";  // BROCID, 16 wide
  const size_t first = table.find(broker);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(table.find(broker, first + 1), std::string::npos);
}

// A substitution list or settings file that cannot be read stops the run
// with the system's reason: nothing is exported without the operator's
// substitutions or settings.
TEST_F(Rtsbatch, UnreadableListOrSettingsFileStopsTheRun) {
  fs::create_directory(dir_ / "FOLDER");
  Write("BIG.INI", "[TRTSForm]\n");
  fs::resize_file(dir_ / "BIG.INI", (16u << 20) + 1);
  const std::string exportArgs =
      "export REPORT.TXT --out OUT.DBF --date=05.09.2004 --min=1000 --broker=B --mode=new --yes";
  struct Case {
    std::string args, settings, file, reason;
  } cases[] = {
      {exportArgs + " --replace-list FOLDER", "RTS.INI", "FOLDER", "Is a directory"},
      {exportArgs + " --replace-list /proc/self/mem", "RTS.INI", "/proc/self/mem", "Input/output error"},
      {exportArgs + " --replace-list /dev/zero", "RTS.INI", "/dev/zero", "не обычный файл"},
      {exportArgs, "FOLDER", "FOLDER", "Is a directory"},
      {exportArgs, "/dev/zero", "/dev/zero", "не обычный файл"},
      {exportArgs, "BIG.INI", "BIG.INI", "файл больше 16 МБ"},
      {"mark REPORT.TXT --replace-list FOLDER", "RTS.INI", "FOLDER", "Is a directory"},
  };
  for (const Case& c : cases) {
    const Outcome r = Exec(c.args, c.settings);
    EXPECT_EQ(r.code, 1) << c.args << " / " << c.settings << "\n" << r.err;
    EXPECT_NE(r.err.find("Не могу прочитать файл " + c.file + ": " + c.reason), std::string::npos)
        << c.args << " / " << c.settings << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "OUT.DBF"));
  }
}

// A report that is no regular file (a pipe nobody writes to, a device) is
// refused at once in every command, naming it; nothing is exported.
TEST_F(Rtsbatch, ReportThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.TXT").c_str(), 0644), 0);
  for (const char* report : {"PIPE.TXT", "/dev/null"}) {
    for (const std::string command : {"read", "mark", "export"}) {
      const std::string args = command + " " + report +
                               (command == "read" ? "" : " --date=05.09.2004 --min=1000 --out OUT.DBF --yes");
      const Outcome r = Exec(command == "mark" ? args.substr(0, args.find(" --out")) : args);
      EXPECT_EQ(r.code, 1) << args << "\n" << r.err;
      EXPECT_NE(r.err.find(std::string("Ошибка чтения файла ") + report + ": не обычный файл"), std::string::npos)
          << args << "\n" << r.err;
      EXPECT_EQ(r.out, "") << args;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "OUT.DBF"));
}

// A list file with CR-only or CRLF line ends is read line by line.
TEST_F(Rtsbatch, ListFileLineEndsOfAnyKind) {
  Write("REPORT.TXT",
        "header\r\nGAZP\t01\tB1\tC\tABC\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t777\t05/09/2004\t"
        "12:00:00\tT0\tok\r\nGAZP\t01\tB1\tC\tXYZ\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t778\t"
        "05/09/2004\t12:00:00\tT0\tok\r\n");
  for (const char* eol : {"\r", "\r\n", "\n"}) {
    Write("LIST.TXT", std::string("$ABC=1500;") + eol + "$XYZ=1600;" + eol);
    const Outcome r = Exec("mark REPORT.TXT --date=05.09.2004 --min=1000 --replace-list LIST.TXT");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Отмеченных  сделок: 2"), std::string::npos) << r.err;
  }
}

}  // namespace
