// The progress line on a terminal: what it says, that it fits the width,
// how often it is drawn, and that it is cleared.
#include "batch/TerminalProgress.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <string>

namespace rts::batch {
namespace {

using ::testing::HasSubstr;

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

size_t Columns(const std::string& s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(TerminalProgressTest, LineShowsCountRateAndTimeLeft) {
  struct Case {
    int width, position, total;
    double elapsed;
    std::string line;
  };
  const Case cases[] = {
      // Too early for a rate: the count only; the bar leaves room for the
      // figures to come, so that it keeps its width.
      {80, 0, 100000, 0.1, "Экспорт данных в OUT [...........] 0 / 100 000"},
      {80, 45000, 100000, 2.0,
       "Экспорт данных в OUT [####.......] 45 000 / 100 000  22 500/с  осталось 0:02"},
      {120, 50, 100, 2.0, "Экспорт данных в OUT [####################....................] 50 / 100  25/с  "
                          "осталось 0:02"},
      // A long way to go: hours.
      {120, 1, 10000, 1.0, "Экспорт данных в OUT [........................................] 1 / 10 000  1/с  "
                           "осталось 2:46:39"},
      // An unknown total: no bar, no time left.
      {80, 1234, -1, 2.0, "Экспорт данных в OUT 1 234  617/с"},
      // Narrow: the bar goes first, then the caption is cut, then the
      // time left and the rate are left out.
      {50, 45000, 100000, 2.0, "Экспорт 45 000 / 100 000  22 500/с  осталось 0:02"},
      {30, 45000, 100000, 2.0, "45 000 / 100 000  22 500/с"},
      {12, 45000, 100000, 2.0, "45 000 / 10"},
  };
  for (const Case& c : cases) {
    TerminalProgress p(stderr, c.width);
    p.Start("Экспорт данных в OUT", {" Экспорт данных"});
    const std::string line = p.Line(c.position, c.total, c.elapsed);
    EXPECT_EQ(line, c.line) << c.width;
    EXPECT_LE(Columns(line), static_cast<size_t>(c.width - 1));
  }
  // Reading counts KiB and shows MB.
  TerminalProgress mb(stderr, 100, ProgressUnits{"МБ", 1024});
  mb.Start("Чтение R.TXT", {"Чтение"});
  EXPECT_EQ(mb.Line(51200, 102400, 2.0),
            "Чтение R.TXT [###################....................] 50.0 / 100.0 МБ  25.0 МБ/с  осталось 0:02");
}

TEST(TerminalProgressTest, DrawnAtMostTenTimesASecondAndClearedAtTheEnd) {
  std::FILE* f = std::tmpfile();
  double now = 100;
  {
    TerminalProgress p(f, 80, {}, [&now] { return now; });
    p.Start("Экспорт", {"шаг"});
    for (int i = 1; i <= 1000; ++i) {  // 1000 updates over 0.999 s
      now += 0.001;
      p.UpdateStep(0, i, 1000);
    }
    const std::string drawn = Contents(f);
    size_t draws = 0;
    for (size_t at = 0; (at = drawn.find("\rЭкспорт", at)) != std::string::npos; ++at) ++draws;
    EXPECT_GE(draws, 9u);
    EXPECT_LE(draws, 11u);  // the first, one each 0.1 s, and the last
    EXPECT_THAT(drawn, HasSubstr("1 000 / 1 000"));  // the end is always drawn
    p.Finish();
    EXPECT_EQ(Contents(f).substr(drawn.size()), "\r\033[K");
  }
  std::fclose(f);
}

TEST(TerminalProgressTest, AMessageClearsTheLineAndTheNextUpdateDrawsIt) {
  std::FILE* f = std::tmpfile();
  double now = 0;
  TerminalProgress p(f, 80, {}, [&now] { return now; });
  p.Start("Экспорт", {"шаг"});
  p.UpdateStep(0, 1, 10);
  const size_t before = Contents(f).size();
  ClearProgressLine();
  EXPECT_EQ(Contents(f).substr(before), "\r\033[K");
  now += 0.01;  // within the tenth of a second, yet drawn again
  p.UpdateStep(0, 2, 10);
  EXPECT_THAT(Contents(f).substr(before), HasSubstr("2 / 10"));
  p.Finish();
  const size_t finished = Contents(f).size();
  ClearProgressLine();  // nothing live: nothing written
  EXPECT_EQ(Contents(f).size(), finished);
  std::fclose(f);
}

}  // namespace
}  // namespace rts::batch
