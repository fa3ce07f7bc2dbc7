// Exact decimals: texts and doubles read at a scale, written back without
// noise; sums past the 38 digits of one integer.
#include "Utils/ExactDecimal.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

TEST(ExactDecimal, TextsReadAtTheScale) {
  struct Case {
    const char* text;
    int scale;
    std::optional<std::string> value;  // ScaledText of the result at the scale, nullopt when none
  };
  const Case cases[] = {
      {"636163.6", 5, "636163.6"},
      {" -0.1 ", 5, "-0.1"},
      {"+12", 5, "12"},
      {".5", 1, "0.5"},
      {"1e-05", 5, "0.00001"},
      {"1.5E3", 0, "1500"},
      {"0.123456", 5, "0.12346"},    // rounded half away from zero
      {"-0.123455", 5, "-0.12346"},
      {"0.000004", 5, "0"},
      {"99999999999999.99999", 5, "99999999999999.99999"},
      {"", 5, std::nullopt},
      {"-", 5, std::nullopt},
      {"1.2.3", 5, std::nullopt},
      {"1e", 5, std::nullopt},
      {"12abc", 5, std::nullopt},
      {"1e40", 5, std::nullopt},  // past 38 digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Scaled> v = ScaledFromText(c.text, c.scale);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(ScaledText(*v, c.scale), *c.value);
    }
  }
}

TEST(ExactDecimal, DoublesReadAsTheirShortDecimalForm) {
  // Near a half at the scale, past the fast path and beyond 15 digits alike.
  for (double d : {0.1, 0.3, 12.346, 636163.6, -58.15, 0.00001, 123456789.12345, 9999999999.99999, 1e14, 5e-6}) {
    SCOPED_TRACE(d);
    const std::optional<Scaled> fast = ScaledFromNumber(d, 5);
    ASSERT_TRUE(fast.has_value());
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", d);
    EXPECT_EQ(*fast, *ScaledFromText(text, 5));
  }
  EXPECT_EQ(ScaledText(*ScaledFromNumber(0.1 + 0.2, 5), 5), "0.3");
  EXPECT_FALSE(ScaledFromNumber(1.0 / 0.0, 5).has_value());
}

TEST(ExactDecimal, TextKeepsTheLeastDecimalsAsked) {
  EXPECT_EQ(ScaledText(1000000, 5, 1), "10.0");
  EXPECT_EQ(ScaledText(1000000, 5, 0), "10");
  EXPECT_EQ(ScaledText(1234500, 5, 2), "12.345");
  EXPECT_EQ(ScaledText(-5, 5, 2), "-0.00005");
  EXPECT_EQ(ScaledText(0, 10, 2), "0.00");
}

TEST(ExactDecimal, SumsPastOneIntegerStayExact) {
  // 0.1 + 0.2 at scale 10, and products of the largest PRICE and QTY.
  ExactSum small;
  small.Add(*ScaledFromText("0.1", 10));
  small.Add(*ScaledFromText("0.2", 10));
  EXPECT_EQ(small.Text(10), "0.3");

  const Scaled big = *ScaledFromText("99999999999999.99999", 5) * *ScaledFromText("99999999999999.99999", 5);
  ExactSum sum;
  for (int i = 0; i < 4; ++i) sum.Add(big);  // four of them overflow one __int128
  EXPECT_EQ(sum.Text(10), "39999999999999999992000000000.0000000004");
  sum.Add(-big);
  sum.Add(-big);
  sum.Add(-big);
  EXPECT_EQ(sum.Text(10), ScaledText(big, 10));
  sum.Add(-big);
  sum.Add(-big);
  EXPECT_EQ(sum.Text(10, 1), Concat({"-", ScaledText(big, 10, 1)}));
  ExactSum other;
  other.Add(-big);
  EXPECT_TRUE(sum == other);
}

}  // namespace
}  // namespace rts
