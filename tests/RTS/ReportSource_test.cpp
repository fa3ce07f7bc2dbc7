// The report read in place: rows pointing into the mapped file, what they
// do when the file changes under them, and the digest taken while reading.
#include "RTS/ReportSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RTS/ReportReader.h"
#include "Utils/Sha256.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

// A report of `trades` lines of every kind the reader cuts in place or
// copies: plain, with a tab run, a client pair with "-" and with ",", a
// comma in the comment, an unknown client; the last line without LF.
std::string Report(int trades) {
  std::string s = "header\r\n";
  for (int i = 0; i < trades; ++i) {
    const std::string n = std::to_string(100000 + i);
    switch (i % 6) {
      case 0: s += "GAZP\t01\tB1\tC\t" + n + "\tFIRM\t1.5\t10\t15\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:00\tT0\tok"; break;
      case 1: s += "LKOH\t02\tS2\t\t\tC\t" + n + "\tFIRM\t2\t3\t6\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:01\tT0\tx"; break;
      case 2: s += "SBER\t03\tB\tC\t" + n + "-77\tFIRM\t3\t1\t3\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:02\tT0\ty"; break;
      case 3: s += "SBER\t03\tS1\tC\t" + n + ",78\tFIRM\t3\t1\t3\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:03\tT0\tz"; break;
      case 4: s += "MTSS\t01\tB1\tC\t" + n + "\tFIRM\t4\t1\t4\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:04\tT0\ta,b"; break;
      default: s += "RTKM\t01\tX9\tC\t\tFIRM\t5\t1\t5\tSUR\t05/09/2004\t" + n + "\t05/09/2004\t10:00:05\tT0\tq"; break;
    }
    if (i + 1 < trades) s += "\r\n";
  }
  return s;
}

std::vector<std::string> Rows(const TradeTable& t) {
  std::vector<std::string> out;
  for (size_t r = 1; r <= t.RowCount(); ++r) {
    std::string s;
    for (int c = 0; c < kTradeColumns; ++c) s.append(t.Cell(r, c)).push_back('|');
    out.push_back(s);
  }
  return out;
}

// The rows of the same report added line by line through the general road
// (cleaned as the reader cleans them).
std::vector<std::string> RowsLineByLine(const std::string& report) {
  TradeTable t;
  size_t at = report.find('\n') + 1;
  while (at < report.size()) {
    size_t lf = report.find('\n', at);
    if (lf == std::string::npos) lf = report.size();
    std::string line = report.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t run; (run = line.find("\t\t")) != std::string::npos;) line.erase(run, 1);  // one tab
    AddTradeLine(line, t);
    at = lf + 1;
  }
  return Rows(t);
}

struct ReportSourceTest : ::testing::Test {
  rts::testing::ScratchDir dir{"rts_source"};
  std::string path = dir.File("R.TXT");
  TradeTable table;
  void ReadReport(int trades) {
    dir.Write("R.TXT", Report(trades));
    ASSERT_TRUE(ReadTradeReport(path, table));
  }
};

TEST_F(ReportSourceTest, RowsInPlaceAreTheRowsOfEachLine) {
  // Large enough for two halves, several progress steps and the padded tail.
  const std::string report = Report(30000);
  dir.Write("R.TXT", report);
  ASSERT_TRUE(ReadTradeReport(path, table));
  ASSERT_NE(table.Source(), nullptr);
  EXPECT_EQ(Rows(table), RowsLineByLine(report));
  EXPECT_FALSE(ReportChanged(table));
  EXPECT_NO_THROW(RequireReportUnchanged(table));
}

TEST_F(ReportSourceTest, RewritingACellLeavesTheFileAlone) {
  ReadReport(12);
  const std::string before = rts::testing::ReadBytes(path);
  // Same length (once written over in place) and another length.
  table.SetCell(1, Client, "999999");
  table.SetCell(2, Comment, "a much longer comment");
  EXPECT_EQ(table.Cell(1, Client), "999999");
  EXPECT_EQ(table.Cell(2, Comment), "a much longer comment");
  EXPECT_EQ(table.Cell(1, Operation), "P1");
  EXPECT_EQ(rts::testing::ReadBytes(path), before);
  EXPECT_FALSE(ReportChanged(table));
}

TEST_F(ReportSourceTest, ACutShortReportIsToldAndNeverFatal) {
  ReadReport(30000);
  const std::vector<std::string> shown = Rows(table);
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  EXPECT_TRUE(ReportChanged(table));
  // Every cell can still be asked for: pages past the new end read zeros.
  const std::vector<std::string> after = Rows(table);
  EXPECT_EQ(after.size(), shown.size());
  try {
    RequireReportUnchanged(table);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Файл отчета " + path + " изменен после чтения. Прочтите отчет снова.");
  }
}

TEST_F(ReportSourceTest, ARewrittenReportIsToldARemovedOneKeepsItsRows) {
  ReadReport(100);
  const std::vector<std::string> shown = Rows(table);
  {
    TradeTable other;
    ASSERT_TRUE(ReadTradeReport(path, other));
    std::string bytes = rts::testing::ReadBytes(path);
    bytes[bytes.find("GAZP")] = 'X';
    // Rewritten in place, same size, a later time.
    ::usleep(20000);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_TRUE(ReportChanged(other));
    EXPECT_TRUE(ReportChanged(table));
  }
  // Removed: the open file keeps the bytes read; nothing is fatal.
  TradeTable kept;
  ASSERT_TRUE(ReadTradeReport(path, kept));
  const std::vector<std::string> keptRows = Rows(kept);
  std::filesystem::remove(path);
  EXPECT_EQ(Rows(kept), keptRows);
}

TEST_F(ReportSourceTest, TheDigestIsTakenWhileReadingAndOnlyGivenForTheSameFile) {
  ReadReport(3000);
  const std::optional<FileDigest> whole = DigestFile(path);
  ASSERT_TRUE(whole);
  const std::optional<FileDigest> read = table.Source()->DigestOf(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sha256, whole->sha256);
  EXPECT_EQ(read->size, whole->size);
  // Another file of the same bytes is not the file read.
  dir.Write("COPY.TXT", rts::testing::ReadBytes(path));
  EXPECT_FALSE(table.Source()->DigestOf(dir.File("COPY.TXT")));
  // Changed since: the caller hashes the file as it is.
  ::usleep(20000);
  dir.Write("R.TXT", Report(3000));
  EXPECT_FALSE(table.Source()->DigestOf(path));
}

TEST_F(ReportSourceTest, ATableReadAnewLetsTheOldReportGo) {
  ReadReport(50);
  std::weak_ptr<const ReportSource> old = table.Source();
  ReadReport(60);
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(table.RowCount(), 60u + 60u / 6 * 2);
}

}  // namespace
}  // namespace rts
