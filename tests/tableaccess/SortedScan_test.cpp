// The ORDER BY scan on its own: every way it sorts (a counting sort for few
// distinct keys, one 64-bit number per row, term by term when the ranks do
// not fit) against a plain stable sort of the decoded values.
#include "tableaccess/SortedScan.h"
#include "Utils/Utils.h"

#include "tableaccess/DbfFile.h"

#include "TableFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace rts::testing {
namespace {

using dbf::SortedScan;

class SortedScanTest : public TableTest {
 protected:
  // A table S of the fields C (C 6), N (N 6), R (N 9.2) and D (D 8) with
  // `records` random records, some deleted; `spread` distinct values per field.
  void MakeTable(size_t records, uint32_t spread, uint32_t seed) {
    Create("S.DBF", {{"C", 'C', 6, 0}, {"N", 'N', 6, 0}, {"R", 'N', 9, 2}, {"D", 'D', 8, 0}});
    std::mt19937 rng(seed);
    std::string body;
    for (size_t i = 0; i < records; ++i) {
      char rec[64];
      const uint32_t a = rng() % spread, b = rng() % spread, c = rng() % spread, d = rng() % spread;
      const char* text[] = {"", "a", "AB", "\xC0\xC1", "ab ", "zz"};
      const std::string shortText = (std::string(text[a % 6]) + (a >= 6 ? std::to_string(a) : "")).substr(0, 6);
      std::snprintf(rec, sizeof rec, "%c%-6s%6d%9.2f%8s", rng() % 10 == 0 ? '*' : ' ', shortText.c_str(),
                    static_cast<int>(b % 99999) - static_cast<int>(spread / 2 % 99999),
                    (static_cast<int>(c % 99999) - 3) * 0.25,
                    d % 7 == 0 ? "" : std::to_string(20160101 + d % 28).c_str());
      ASSERT_EQ(std::strlen(rec), 30u);
      body.append(rec, 30);
    }
    std::string file = ReadBytes(File("S.DBF"));
    for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<char>(records >> (8 * k));
    WriteBytes(File("S.DBF"), file + body + "\x1A");
  }

  // The rows as the scan gives them: record number, then every used field.
  static std::vector<std::string> Rows(const SortedScan& s, size_t fields) {
    std::vector<std::string> rows;
    for (size_t r = 0; r < s.Rows(); ++r) {
      std::string row = std::to_string(s.RecordIndex(r));
      for (size_t f = 0; f < fields; ++f) {
        row += '|';
        row += Shown(s.ValueAt(r, f));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The same rows by a plain stable sort of the decoded values.
  std::vector<std::string> Expected(dbf::DbfFile& file, uint64_t used, const std::vector<SortedScan::Key>& keys) {
    const auto& fields = file.Fields();
    std::vector<std::string> records;
    std::vector<uint64_t> index;
    std::string rec(file.RecordLength(), '\0');
    for (uint64_t i = 0; i < file.RecordCount(); ++i) {
      file.Read(i, 1, rec.data());
      if (rec[0] == '*') continue;
      records.push_back(rec);
      index.push_back(i);
    }
    auto value = [&](size_t row, int column) {
      if (column < 0) return dbf::Value{dbf::Value::Integer, static_cast<int64_t>(index[row]), 0, {}};
      const dbf::Field& f = fields[static_cast<size_t>(column)];
      return dbf::DecodeField(f, records[row].data() + f.offset, f.width);
    };
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (const auto& k : keys) {
        const int c = dbf::CompareValues(value(a, k.column), value(b, k.column));
        if (c != 0) return k.desc ? c > 0 : c < 0;
      }
      return false;
    });
    std::vector<std::string> rows;
    for (size_t r : order) {
      std::string row = std::to_string(index[r]);
      for (size_t f = 0; f < fields.size(); ++f) {
        row += '|';
        row += (used >> f) & 1 ? Shown(value(r, static_cast<int>(f))) : std::string("NULL");
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Rewrites S.DBF with its records (deleted ones too) in the order `keys`
  // ask for, the whole numbers of R stored without their decimals (one
  // value, two forms); with `lastOutOfOrder`, the first live record then
  // moved to the end.
  void StoreInOrder(const std::vector<SortedScan::Key>& keys, bool lastOutOfOrder) {
    std::vector<std::string> records;
    std::vector<dbf::Field> fields;
    {
      dbf::DbfFile file(File("S.DBF").string(), "S");
      fields = file.Fields();
      std::string rec(file.RecordLength(), '\0');
      for (uint64_t i = 0; i < file.RecordCount(); ++i) {
        file.Read(i, 1, rec.data());
        records.push_back(rec);
      }
    }
    auto value = [&](const std::string& rec, int column) {
      const dbf::Field& f = fields[static_cast<size_t>(column)];
      return dbf::DecodeField(f, rec.data() + f.offset, f.width);
    };
    std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
      for (const auto& k : keys) {
        const int c = dbf::CompareValues(value(a, k.column), value(b, k.column));
        if (c != 0) return k.desc ? c > 0 : c < 0;
      }
      return false;
    });
    const dbf::Field& r = fields[2];
    for (std::string& rec : records) {
      const std::string field = rec.substr(r.offset, r.width);
      if (field.ends_with(".00")) rec.replace(r.offset, r.width, std::string(3, ' ') + field.substr(0, r.width - 3));
    }
    if (lastOutOfOrder) {
      const auto live = std::find_if(records.begin(), records.end(), [](const std::string& rec) { return rec[0] != '*'; });
      std::rotate(live, live + 1, records.end());
    }
    std::string bytes = ReadBytes(File("S.DBF"));
    const size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    bytes.resize(header);
    for (const std::string& rec : records) bytes += rec;
    WriteBytes(File("S.DBF"), bytes + "\x1A");
  }

  static std::string Shown(const dbf::Value& v) {
    switch (v.kind) {
      case dbf::Value::Null: return "NULL";
      case dbf::Value::Integer: return std::to_string(v.integer);
      case dbf::Value::Real: return std::to_string(v.real);
      default: return rts::Concat({"'", v.text, "'"});
    }
  }
};

TEST_F(SortedScanTest, OrdersLikeAStableSortOfTheValues) {
  struct Case {
    const char* what;
    size_t records;
    uint32_t spread;
  };
  // Few distinct values: counting sort; many: one number per row; with five
  // terms over 20,000 mostly distinct records the ranks no longer fit 64
  // bits: term by term.
  for (const Case& c : {Case{"few distinct", 3000, 5}, Case{"many distinct", 3000, 2500},
                        Case{"ranks beyond 64 bits", 20000, 1000000}}) {
    MakeTable(c.records, c.spread, 7);
    dbf::DbfFile file(File("S.DBF").string(), "S");
    const std::vector<std::vector<SortedScan::Key>> orders = {
        {{0, false}},
        {{1, true}, {0, false}},
        {{2, false}, {1, true}, {0, false}},
        {{3, true}, {2, false}, {1, false}, {0, true}},
        {{1, false}, {-1, true}},
        {{0, false}, {2, false}, {1, true}, {0, true}, {-1, true}},
    };
    for (const auto& keys : orders) {
      for (uint64_t used : {uint64_t{0xF}, uint64_t{0x3}}) {
        std::vector<SortedScan::Key> k = keys;
        uint64_t u = used;
        for (const auto& key : k)
          if (key.column >= 0) u |= uint64_t{1} << key.column;
        const SortedScan scan(file, u, k);
        EXPECT_EQ(Rows(scan, 4), Expected(file, u, k)) << c.what << ", " << SortedScan::Plan(u, k);
      }
    }
  }
}

// Rows that are in the order asked for already (file order, one value
// everywhere) are taken as they stand; a single step back still sorts.
TEST_F(SortedScanTest, RowsAlreadyInOrderStayAsTheyStand) {
  for (const uint32_t spread : {1u, 50u}) {
    MakeTable(500, spread, 3);
    dbf::DbfFile file(File("S.DBF").string(), "S");
    for (const auto& keys : std::vector<std::vector<SortedScan::Key>>{
             {{-1, false}}, {{0, false}, {-1, false}}, {{-1, true}}, {{2, false}, {-1, false}}}) {
      uint64_t used = 0xF;
      const SortedScan scan(file, used, keys);
      EXPECT_EQ(Rows(scan, 4), Expected(file, used, keys)) << spread << ", " << SortedScan::Plan(used, keys);
    }
  }
}

// A file whose records already stand in the order asked for (a result
// table written in it) is read without a sort, also where one value is
// stored in two forms, and serves as an index over its first key as well;
// one record out of that order, at the very end, still sorts.
TEST_F(SortedScanTest, RecordsStoredInOrderAreReadAsTheyStand) {
  const std::vector<std::vector<SortedScan::Key>> orders = {
      {{0, false}}, {{2, false}, {0, false}}, {{1, true}, {2, false}}, {{3, false}, {2, true}, {0, false}}};
  for (const auto& keys : orders) {
    for (const bool lastOutOfOrder : {false, true}) {
      MakeTable(3000, 40, 5);
      StoreInOrder(keys, lastOutOfOrder);
      dbf::DbfFile file(File("S.DBF").string(), "S");
      const uint64_t used = 0xF;
      const SortedScan scan(file, used, keys);
      const std::string what = SortedScan::Plan(used, keys) + (lastOutOfOrder ? ", the last out of order" : "");
      EXPECT_EQ(Rows(scan, 4), Expected(file, used, keys)) << what;
      if (keys[0].desc) continue;
      const size_t first = static_cast<size_t>(keys[0].column);
      for (size_t row = 0; row < scan.Rows(); ++row) {
        const dbf::Value v = scan.ValueAt(row, first);
        const auto [from, end] = scan.EqualRange(v);
        ASSERT_TRUE(from <= row && row < end) << what << ", row " << row;
        EXPECT_TRUE(from == 0 || dbf::CompareValues(scan.ValueAt(from - 1, first), v) != 0) << what;
        EXPECT_TRUE(end == scan.Rows() || dbf::CompareValues(scan.ValueAt(end, first), v) != 0) << what;
        row = end - 1;
      }
    }
  }
}

TEST_F(SortedScanTest, PlanRoundTripsAndBadPlansAreRefused) {
  const std::vector<SortedScan::Key> keys = {{2, true}, {-1, false}, {0, false}};
  const std::string plan = SortedScan::Plan(0x8000000000000005ULL, keys);
  EXPECT_EQ(plan, "u8000000000000005k2dk-1k0");
  uint64_t used = 0;
  std::vector<SortedScan::Key> back;
  ASSERT_TRUE(SortedScan::ParsePlan(plan.c_str(), 3, used, back));
  EXPECT_EQ(used, 0x8000000000000005ULL);
  EXPECT_EQ(back, keys);
  for (const char* bad : {"", "x", "u1k3", "u1k-2", "u1k0x", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(SortedScan::ParsePlan(bad, 3, used, back)) << (bad ? bad : "null");
}

}  // namespace
}  // namespace rts::testing
