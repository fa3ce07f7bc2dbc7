// The reading of a report counted on a progress display: from the calling
// thread only (the display is not made for two), up to the whole file, and
// a cancel out of the display leaves an empty table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RTS/ReportReader.h"
#include "UtilPrgs/Progress.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

class CountingProgress : public ProgressSink {
 public:
  explicit CountingProgress(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
  void Start(const std::string&, const std::vector<std::string>&) override {}
  void UpdateStep(int step, int position, int total) override {
    if (std::this_thread::get_id() != caller_) otherThread_ = true;
    steps_.push_back(step);
    positions_.push_back(position);
    total_ = total;
    if (cancelAfter_ >= 0 && static_cast<int>(positions_.size()) > cancelAfter_)
      throw EProgressTerminate("Прервано", "", position);
  }
  void Finish() override {}

  std::thread::id caller_ = std::this_thread::get_id();
  bool otherThread_ = false;
  std::vector<int> steps_, positions_;
  int total_ = -2;
  int cancelAfter_;
};

// A report of `trades` lines, each about 100 bytes.
std::string Report(int trades) {
  std::string r = "header\r\n";
  for (int i = 0; i < trades; ++i)
    r += "GAZP\t01\tB1\tC\t" + std::to_string(1000 + i % 900) +
         "\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t777\t05/09/2004\t12:00:00\tT0\tcomment-text-here\r\n";
  return r;
}

TEST(ReportProgress, CountsKibibytesUpToTheWholeFileOnTheCallingThread) {
  testing::ScratchDir dir("rts_readprogress");
  const std::string bytes = Report(60000);  // two halves, read on two threads
  dir.Write("R.TXT", bytes);
  TradeTable table;
  CountingProgress progress;
  ASSERT_TRUE(ReadTradeReport(dir.File("R.TXT"), table, &progress));
  EXPECT_EQ(table.RowCount(), 60000u);
  EXPECT_FALSE(progress.otherThread_);
  ASSERT_FALSE(progress.positions_.empty());
  const int kib = static_cast<int>(bytes.size() / 1024);
  EXPECT_EQ(progress.total_, kib);
  EXPECT_EQ(progress.positions_.back(), kib);
  for (size_t i = 1; i < progress.positions_.size(); ++i)
    EXPECT_LE(progress.positions_[i - 1], progress.positions_[i]);
  for (int s : progress.steps_) EXPECT_EQ(s, 0);
}

TEST(ReportProgress, ACancelEmptiesTheTable) {
  testing::ScratchDir dir("rts_readprogress");
  dir.Write("R.TXT", Report(60000));
  TradeTable table;
  AddTradeLine("GAZP 01 B1 C 1 F 1 1 1 SUR 1 1 1 1 1 1", table);
  CountingProgress progress(0);
  EXPECT_THROW(ReadTradeReport(dir.File("R.TXT"), table, &progress), EProgressTerminate);
  EXPECT_EQ(table.RowCount(), 0u);
}

}  // namespace
}  // namespace rts
