// The record numbers of a live result kept as runs: against a plain list of
// the same numbers, through the edits a grid makes.
#include "tableaccess/LiveRows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rts {
namespace {

void ExpectSame(const LiveRows& rows, const std::vector<int64_t>& plain) {
  ASSERT_EQ(rows.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(rows[i], plain[i]) << "row " << i;
}

TEST(LiveRows, RunsAnswerAsThePlainListThroughAppendsAndDeletions) {
  LiveRows rows;
  std::vector<int64_t> plain;
  // A whole table with records 4 and 9 deleted, as opened: three runs.
  rows.AppendRun(1, 3);
  rows.AppendRun(5, 4);
  rows.AppendRun(10, 1000);
  for (int64_t r = 1; r <= 1009; ++r)
    if (r != 4 && r != 9) plain.push_back(r);
  ExpectSame(rows, plain);
  std::mt19937 rng(5);
  for (int step = 0; step < 3000; ++step) {
    if (plain.empty() || rng() % 4 == 0) {  // a record appended (its number after the last)
      const int64_t rowid = (plain.empty() ? 0 : plain.back()) + 1 + rng() % 2;
      rows.push_back(rowid);
      plain.push_back(rowid);
    } else {  // a row deleted: first, last, or anywhere
      const size_t at = step % 3 == 0 ? 0 : step % 3 == 1 ? plain.size() - 1 : rng() % plain.size();
      rows.erase(at);
      plain.erase(plain.begin() + static_cast<ptrdiff_t>(at));
    }
    ExpectSame(rows, plain);
  }
  rows.clear();
  EXPECT_TRUE(rows.empty());
  rows.AppendRun(7, 0);  // an empty run adds nothing
  EXPECT_EQ(rows.size(), 0u);
}

}  // namespace
}  // namespace rts
