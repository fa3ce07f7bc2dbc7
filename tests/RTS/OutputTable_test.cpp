/*
 * Checks the output table. The name cases test DeriveOutputTablePath alone. The file cases create
 * a table, compare its bytes with a header built here, and then reach it through queries using the
 * derived folder and table name. Other field lists, written with CreateDbfTable or patched by
 * hand, show which tables the format test refuses.
 */
#include "RTS/OutputTable.h"

#include "MakeDBF/MakeDBF.h"
#include "tableaccess/Query.h"
#include "tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace rts {
namespace {

namespace fs = std::filesystem;

// The table name is the file name without its last dot-suffix, and the folder is empty when the
// name has none.
TEST(OutputTablePathTest, DerivedFromTheOutputFileName) {
  struct Case {
    std::string name, path, directory, table;
  };
  // In the last case the quotes go and the path comes back cut to 255 characters ("/a/" plus 252
  // x), so ".dbf" is lost and the table name is what remains.
  const Case cases[] = {
      {"/data/out/OUT.DBF", "/data/out/OUT.DBF", "/data/out", "OUT"},
      {"\"/data/out/OUT.DBF\"", "/data/out/OUT.DBF", "/data/out", "OUT"},  // quotes dropped
      {"OUT.DBF", "OUT.DBF", "", "OUT"},                                    // the current folder
      {"/out.dbf", "/out.dbf", "/", "out"},                                 // the root folder
      {"/d/a.b.dbf", "/d/a.b.dbf", "/d", "a.b"},                            // all but the last part
      {"/d/OUT", "/d/OUT", "/d", "OUT"},                                    // no ".": the whole name
      {"/d.x/OUT", "/d.x/OUT", "/d.x", "OUT"},
      {"/d/.dbf", "/d/.dbf", "/d", ".dbf"},
      {"/d/day.dbf.bak", "/d/day.dbf.bak", "/d", "day.dbf"},
      {"/d/", "/d/", "/d", ""},
      {"", "", "", ""},
      {"\"", "", "", ""},
      {" OUT.DBF ", " OUT.DBF ", "", " OUT"},  // no other trimming
      {"\"/a/" + std::string(300, 'x') + ".dbf\"", "/a/" + std::string(252, 'x'), "/a", std::string(252, 'x')},
  };
  for (const auto& c : cases) {
    const OutputTablePath p = DeriveOutputTablePath(c.name);
    EXPECT_EQ(p.path, c.path) << c.name;
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.tableName, c.table) << c.name;
  }
}

class OutputTableTest : public ::testing::Test {
 protected:
  rts::testing::ScratchDir scratch_{"rts_out"};
  // dir_ refers into scratch_, so scratch_ must stay declared above it, because members are
  // initialised in declaration order.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(OutputTableTest, CreatedTableHasTheHeaderAndPassesTheFormatTest) {
  const std::string path = (dir_ / "Out.dbf").string();
  ASSERT_TRUE(CreateOutputTable(path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // The whole header, byte for byte: the table's layout as settlement reads it.
  struct Expected {
    const char* name;
    char type;
    int offset, width, decimals;
  };
  const Expected layout[] = {{"CLIENTID", 'C', 1, 16, 0},  {"TICKER", 'C', 17, 50, 0},  {"OPERTYPE", 'N', 67, 6, 0},
                             {"PRICE", 'N', 73, 20, 5},     {"QTY", 'N', 93, 20, 5},     {"DATES", 'D', 113, 8, 0},
                             {"SDEL", 'C', 121, 11, 0},     {"BROCID", 'C', 132, 16, 0}, {"DEALPLACE", 'N', 148, 2, 0},
                             {"SHAREPLACE", 'N', 150, 2, 0}, {"BUYID", 'C', 152, 16, 0}, {"VAL", 'C', 168, 3, 0}};
  // The first 12 bytes are taken as given and padded with zeros to a 32-byte block; each field
  // then adds its own 32-byte descriptor.
  std::string want = std::string("\x03\x5F\x0C\x1C\0\0\0\0\xA1\x01\xAB\x00", 12) + std::string(20, '\0');
  for (const auto& f : layout) {
    std::string d(32, '\0');
    // Name zero-padded, type at byte 11, record offset at 12, width at 16, decimals at 17; offsets
    // reach 168, which still fits the single byte written.
    d.replace(0, std::string(f.name).size(), f.name);
    d[11] = f.type;
    d[12] = static_cast<char>(f.offset);
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    want += d;
  }
  want += '\x0D';
  // 32 + 12 × 32 + 1 terminator byte = 417, so a new table must end right after its header.
  ASSERT_EQ(want.size(), 417u);
  EXPECT_EQ(bytes, want);

  // The path is quoted here to show that the quotes are dropped before the folder and table name
  // reach the query.
  const OutputTablePath p = DeriveOutputTablePath("\"" + path + "\"");
  TQuery q;
  q.SetDatabaseName(p.directory);
  PointAtOutputTable(q, p);
  EXPECT_TRUE(HasOutputTableFormat(q, p));
  // The format test must leave the query closed.
  EXPECT_FALSE(q.Active());

  // Insert through the export's statement, then empty the table.
  TQuery ins;
  ins.SetDatabaseName(p.directory);
  // The statements take the table name through macro M.
  ins.SetSQL(InsOutSQL);
  ins.SetMacro("M", p.tableName);
  for (const char* k : {"CLIENTID", "TICKER", "SDEL", "BROCID", "VAL"}) ins.SetParamText(k, "1");
  for (const char* k : {"OPERTYPE", "PRICE", "QTY"}) ins.SetParamNumber(k, 1);
  ins.SetParamDate("DATE", {2016, 4, 4});
  ins.ExecSQL();
  TQuery view;
  view.SetDatabaseName(p.directory);
  view.SetSQL(ViewOutSQL);
  view.SetMacro("M", p.tableName);
  view.OpenLive();
  EXPECT_EQ(view.RecordCount(), 1);
  // The view has 9 columns, fewer than the table's 12.
  EXPECT_EQ(view.FieldCount(), 9);
  view.Close();
  EmptyOutputTable(q, p.tableName);
  // The file is back at 417 bytes, the header alone, so emptying removes the record's bytes.
  EXPECT_EQ(fs::file_size(path), 417u);
}

TEST_F(OutputTableTest, FormatTestComparesTheFirstTwelveFieldsInOrder) {
  // Names exactly, in order; more fields may follow.  (Types and sizes:
  // ExportChecksFirst.)
  struct Case {
    const char* what;
    std::vector<TableField> fields;
    bool passes;
  };
  const std::vector<TableField> good(OutputTableFields.begin(), OutputTableFields.end());
  auto swapped = good;
  std::swap(swapped[0], swapped[1]);
  auto extra = good;
  extra.push_back({"MORE", 'C', 2, 0});
  const Case cases[] = {
      {"the twelve", good, true},
      {"a thirteenth field", extra, true},
      {"eleven fields", std::vector<TableField>(good.begin(), good.end() - 1), false},
      {"two swapped", swapped, false},
  };
  for (const auto& c : cases) {
    const std::string path = (dir_ / "T.DBF").string();
    // Every case reuses T.DBF, so the previous file is removed first.
    std::filesystem::remove(path);
    ASSERT_TRUE(CreateDbfTable(path, c.fields));
    TQuery q;
    PointAtOutputTable(q, DeriveOutputTablePath(path));
    EXPECT_EQ(HasOutputTableFormat(q, DeriveOutputTablePath(path)), c.passes) << c.what;
  }
  // Lower-case names: the writer upper-cases, so write the header by hand.
  const std::string lower = (dir_ / "L.DBF").string();
  ASSERT_TRUE(CreateDbfTable(lower, good));
  {
    std::fstream f(lower, std::ios::in | std::ios::out | std::ios::binary);
    // This skips the 32-byte header and five descriptors to reach the sixth, DATES; "dates" has
    // the same length, so only the letter case changes.
    f.seekp(32 + 5 * 32);
    f.write("dates", 5);
  }
  TQuery q;
  PointAtOutputTable(q, DeriveOutputTablePath(lower));
  EXPECT_FALSE(HasOutputTableFormat(q, DeriveOutputTablePath(lower)));
  // No table at all is the engine's failure.
  const OutputTablePath none = DeriveOutputTablePath((dir_ / "NONE.DBF").string());
  TQuery q2;
  PointAtOutputTable(q2, none);
  EXPECT_THROW(HasOutputTableFormat(q2, none), EDatabaseError);
}

}  // namespace
}  // namespace rts
