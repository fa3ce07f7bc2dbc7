// The radio groups' item indexes, as the settings file stores them, and the
// modes they stand for: only 0 and 1 pick a mode.
#include <gtest/gtest.h>

#include "RTS/Modes.h"

namespace rts {
namespace {

TEST(Modes, StoredIndexesPickTheirModesAndAnyOtherNone) {
  struct Case {
    int index;
    WriteMode write;
    TurnoverMode turnover;
  };
  const Case cases[] = {
      {0, WriteMode::FromStart, TurnoverMode::BySecurity},
      {1, WriteMode::Append, TurnoverMode::ByClient},
      {-1, WriteMode::None, TurnoverMode::None},
      {2, WriteMode::None, TurnoverMode::None},   // a value edited into the file
      {-7, WriteMode::None, TurnoverMode::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteModeOfIndex(c.index), c.write) << c.index;
    EXPECT_EQ(TurnoverModeOfIndex(c.index), c.turnover) << c.index;
  }
}

}  // namespace
}  // namespace rts
