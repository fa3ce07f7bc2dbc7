// The check's summary rows against a plain model: many keys in no order
// (adds carried out late, the index grown while adds wait), short keys and
// long ones, both sides, sums that leave 8 bytes.
#include "RTS/ReconcileTotals.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace rts {
namespace {

struct ModelRow {
  size_t records[2] = {0, 0};
  ExactSum quantity[2], amount[2];
};

TEST(SummaryRows, AgreeWithAPlainModel) {
  std::mt19937_64 rng(20030305);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string k = std::to_string(100000 + i);
    if (i % 7 == 0) k += std::string(12, 'x');   // past the row's own bytes
    if (i % 101 == 0) k += std::string(80, 'y');  // past what an add keeps while it waits
    if (i % 13 == 0) k += "\xC0\xE1";              // Windows-1251 letters
    keys.push_back(k);
  }
  const Scaled big = static_cast<Scaled>(INT64_MAX) * 3;  // one figure past 8 bytes
  SummaryRows rows;
  std::map<std::string, ModelRow> model;
  for (int n = 0; n < 60000; ++n) {
    const std::string& key = keys[rng() % keys.size()];
    const auto side = static_cast<SummaryRows::Side>(1 + rng() % 3);
    Figures f;
    f.quantity = static_cast<Scaled>(rng() % 1000000000) - 400000000;
    f.amount = n % 997 == 0 ? big : static_cast<Scaled>(rng() >> 2);  // sums run past 8 bytes often
    rows.Add(key, side, f);
    ModelRow& m = model[key];
    for (int k = 0; k < 2; ++k) {
      if (!(side & (k == 0 ? SummaryRows::kReport : SummaryRows::kTable))) continue;
      ++m.records[k];
      m.quantity[k].Add(f.quantity);
      m.amount[k].Add(f.amount);
    }
  }
  rows.Sort();
  ASSERT_EQ(rows.size(), model.size());
  size_t i = 0;
  for (const auto& [key, m] : model) {  // std::map: byte order of the keys
    const SummaryRow row = rows[i++];
    ASSERT_EQ(row.key, key);
    EXPECT_EQ(row.report.records, m.records[0]) << key;
    EXPECT_EQ(row.table.records, m.records[1]) << key;
    EXPECT_TRUE(row.report.quantity == m.quantity[0]) << key;
    EXPECT_TRUE(row.table.quantity == m.quantity[1]) << key;
    EXPECT_TRUE(row.report.amount == m.amount[0]) << key;
    EXPECT_TRUE(row.table.amount == m.amount[1]) << key;
    EXPECT_EQ(row.differs, m.records[0] != m.records[1] || m.quantity[0] != m.quantity[1] ||
                               m.amount[0] != m.amount[1]) << key;
  }
}

}  // namespace
}  // namespace rts
