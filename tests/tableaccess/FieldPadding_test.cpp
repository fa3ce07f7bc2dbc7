// The padding of a field: trailing blanks and NULs, and nothing else, found
// eight bytes at a time, against the plain byte-by-byte rule.
#include "tableaccess/FieldCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace rts::testing {
namespace {

TEST(FieldPaddingTest, TrailingBlanksAndNulsOnlyWhateverTheWidth) {
  // Padding bytes, and bytes that look like them in some bits (0x00 and
  // 0x20 alone are padding).
  const char bytes[] = {' ', '\0', ' ', '\0', 'a', '@', '`', '!', '0', '\xA0', '\x80', '\x01'};
  std::mt19937 rng(17);
  for (int i = 0; i < 20000; ++i) {
    const size_t width = rng() % 70;
    std::string field(width, ' ');
    // Mostly padding towards the end, as fields are.
    const size_t content = width ? rng() % (width + 1) : 0;
    for (size_t k = 0; k < width; ++k)
      field[k] = k < content ? bytes[rng() % sizeof bytes] : bytes[rng() % 2];
    size_t expected = width;
    while (expected > 0 && (field[expected - 1] == ' ' || field[expected - 1] == '\0')) --expected;
    EXPECT_EQ(static_cast<size_t>(dbf::EndWithoutPadding(field.data(), width) - field.data()), expected)
        << "width " << width << " case " << i;
  }
}

}  // namespace
}  // namespace rts::testing
