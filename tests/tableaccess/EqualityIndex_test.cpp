// "field = value" served from an index over the field (the turnover's
// "clientid = :clientid", once per client account): exactly the rows, in
// exactly the order, that a scan of every record gives, for values of every
// awkward kind; and a change of the file by anyone is seen by the next
// statement.
#include "TableFixture.h"
#include "tableaccess/DbfHeader.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <tuple>

namespace rts::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One value given for the compared field: how the query sets it.
struct Given {
  std::string shown;
  std::function<void(TQuery&)> set;
};

Given Text(const std::string& v) { return {"'" + v + "'", [v](TQuery& q) { q.SetParamText("p", v); }}; }
Given Number(double v) { return {std::to_string(v), [v](TQuery& q) { q.SetParamNumber("p", v); }}; }
Given Null() { return {"NULL", [](TQuery& q) { q.SetParamNull("p"); }}; }

class EqualityIndexTest : public TableTest {
 protected:
  // T: C (C 8), N (N 8.2), I (N 6), D (D 8), L (L 1), F (F 8.3), with
  // records of every awkward kind: trailing and leading blanks, letter
  // case, numbers written as text, blanks (NULL), Cyrillic, a number field
  // holding no number, NULs, deleted records.
  void SetUp() override {
    dbf::Header header;
    for (const auto& [name, type, width, decimals] :
         {std::tuple{"C", 'C', 8, 0}, {"N", 'N', 8, 2}, {"I", 'N', 6, 0}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0},
          {"F", 'F', 8, 3}})
      header.fields.push_back({name, type, static_cast<uint8_t>(width), static_cast<uint8_t>(decimals)});
    dbf::LayOut(header);
    struct Rec {
      char flag;
      std::string c, n, i, d, l, f;
    };
    const std::string ivan = "\xC8\xE2\xE0\xED", IVAN = "\xC8\xC2\xC0\xCD";  // Иван, ИВАН
    const Rec records[] = {
        {' ', "7", "7.00", "7", "20030305", "T", "7.000"},
        {' ', " 7", "7", "007", "20030305", "F", "7"},
        {' ', "07", "   7.0", "7", "", "?", "7.0"},
        {' ', "7.0", "", "", "20030306", " ", ""},
        {' ', "abc", "****", "-0", "2003030", "t", "1e1"},
        {' ', "ABC", "-0.00", "0", "20030305", "Y", "-0"},
        {'*', "7", "7.00", "7", "20030305", "T", "7.000"},
        {' ', "Abc", "10.00", "10", "20030307", "N", "10"},
        {' ', "", "0.10", "99999", "", "f", "0.1"},
        {' ', ivan, "1e1", "7", "20030305", "T", "\t7"},
        {' ', IVAN, "7.00", "7.5", "20030305", "T", "abc"},
        {' ', "1e1", "   7.001", "1", "20030305", "F", "7.001"},
        {' ', "10", "7.00", "7", "20030305", "T", "7.000"},
        {' ', std::string("7\0\0", 3), "7.00", "8", "20030305", "T", ""},
        {' ', "abc", "-7.00", "-7", "20030308", "T", "-7"},
        {' ', "7", "7.00", "7", "20030305", "T", "7.000"},
    };
    auto left = [](std::string v, size_t w) { return v + std::string(w - v.size(), ' '); };
    auto right = [](std::string v, size_t w) { return std::string(w - v.size(), ' ') + v; };
    std::string body;
    for (const auto& r : records)
      body += r.flag + left(r.c, 8) + right(r.n, 8) + right(r.i, 6) + left(r.d, 8) + left(r.l, 1) + right(r.f, 8);
    header.recordCount = static_cast<uint32_t>(std::size(records));
    WriteBytes(File("T.DBF"), dbf::EncodeHeader(header) + body + "\x1A");
  }

  // The rows of `sql` (":p" given `value`) and its query plan's words.
  std::vector<std::string> Run(TQuery& q, const std::string& sql, const Given& value, std::string* plan = nullptr) {
    value.set(q);
    if (plan) {
      plan->clear();
      for (const auto& row : Rows(q, "explain query plan " + sql)) *plan += row + ";";
    }
    return Rows(q, sql);
  }
};

// Every field against values of every kind, in statements of the shapes
// the tool and a person use: the index's rows are the full scan's rows.
TEST_F(EqualityIndexTest, GivesExactlyTheRowsOfAFullScan) {
  const std::string ivan = "\xC8\xE2\xE0\xED";
  const std::vector<Given> values = {
      Text("7"), Text("7 "), Text(" 7"), Text("07"), Text("7.0"), Text("7.00"), Text("abc"), Text("ABC"),
      Text("abc "), Text(""), Text(" "), Text(ivan), Text("\xE8\xE2\xE0\xED"), Text("1e1"), Text("10"),
      Text("0.1"), Text("-0"), Text("****"), Text("20030305"), Text("05.03.2003"), Text("T"), Text("1"),
      Text("0"), Text("7.001"), Text("\t7"), Text("x"), Number(7), Number(7.5), Number(10), Number(0),
      Number(-0.0), Number(0.1), Number(7.001), Number(-7), Number(20030305), Number(1), Null()};
  // Each statement with ":p" compared to FIELD, and its full-scan twin.
  const std::vector<std::string> shapes = {
      "select rowid, C, N, I from T where FIELD = :p",
      "select rowid from T where FIELD = :p order by C, rowid",
      "select I, sum(N), count(*) from T where FIELD = :p group by I order by I",
      "select  C,I,SUM(N) summa from T where FIELD=:p group by C,I order by C,I",
      "select rowid, C from T where FIELD = :p and I > 6 order by F desc, rowid",
      "select count(*) from T where :p = FIELD",
  };
  TQuery indexed, scanned;
  indexed.SetDatabaseName(Dir());
  scanned.SetDatabaseName(Dir());
  int compared = 0;
  for (const char* field : {"C", "N", "I", "D", "L", "F"}) {
    for (const auto& shape : shapes) {
      std::string sql = shape;
      sql.replace(sql.find("FIELD"), 5, field);
      std::string twin = sql;
      const size_t where = twin.find(std::string(field) + " = :p") != std::string::npos
                               ? twin.find(std::string(field) + " = :p")
                               : twin.find(std::string(field) + "=:p");
      if (where != std::string::npos) {
        const size_t len = twin.find(":p", where) + 2 - where;
        twin.replace(where, len, std::string("case when ") + field + " = :p then 1 end");
      } else {
        twin.replace(twin.find(std::string(":p = ") + field), 5 + std::strlen(field),
                     std::string("case when :p = ") + field + " then 1 end");
      }
      for (const auto& v : values) {
        std::string plan, twinPlan;
        const auto mine = Run(indexed, sql, v, &plan);
        const auto theirs = Run(scanned, twin, v, &twinPlan);
        EXPECT_EQ(mine, theirs) << sql << " with " << v.shown;
        EXPECT_THAT(plan, HasSubstr("VIRTUAL TABLE INDEX 3:")) << sql;
        EXPECT_THAT(twinPlan, Not(HasSubstr("INDEX 3:"))) << twin;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 6 * 6 * 37);
  // Some of them, spelt out: the comparison is SQLite's own.
  TQuery q;
  q.SetDatabaseName(Dir());
  EXPECT_THAT(Run(q, "select rowid from T where C = :p", Text("7")), ElementsAre("1", "14", "16"));
  EXPECT_THAT(Run(q, "select rowid from T where C = :p", Number(7)), ElementsAre("4"));  // the text of 7.0
  EXPECT_THAT(Run(q, "select rowid from T where N = :p", Text("7")), ElementsAre("1", "2", "3", "11", "13", "14", "16"));
  EXPECT_THAT(Run(q, "select rowid from T where C = :p", Text(ivan)), ElementsAre("10"));
  EXPECT_THAT(Run(q, "select rowid from T where C = :p", Text("")), ElementsAre("9"));
  EXPECT_THAT(Run(q, "select rowid from T where N = :p", Null()), ElementsAre());
}

// Values in the statement itself: literals, a blob, a cast (numeric
// affinity on the value's side), a collation other than SQLite's own, IN.
TEST_F(EqualityIndexTest, LiteralsCastsCollationsAndIn) {
  for (const char* field : {"C", "N", "I", "D", "F"}) {
    for (const char* value : {"7", "'7'", "7.0", "'abc'", "x'37'", "cast('7' as integer)", "cast(' 7' as real)",
                              "'abc' collate nocase", "'ABC' collate nocase", "null", "'' || 7"}) {
      const std::string sql = std::string("select rowid from T where ") + field + " = " + value + " order by C, rowid";
      const std::string twin = std::string("select rowid from T where case when ") + field + " = " + value +
                               " then 1 end order by C, rowid";
      EXPECT_EQ(Rows(sql), Rows(twin)) << sql;
    }
    const std::string in = std::string("select rowid from T where ") + field + " in ('7', 7, 'abc', 10) order by rowid";
    EXPECT_EQ(Rows(in), Rows(std::string("select rowid from T where case when ") + field +
                             " in ('7', 7, 'abc', 10) then 1 end order by rowid"))
        << in;
  }
}

// The index is built by the first statement that asks and kept while the
// file stays as it is; any change, by this query, another one or another
// program (a record rewritten in place, of the same size), is seen by the
// next statement.
TEST_F(EqualityIndexTest, ChangesOfTheFileAreSeenByTheNextStatement) {
  TQuery q;
  q.SetDatabaseName(Dir());
  const std::string sql = "select rowid, I from T where C = :p order by I";
  EXPECT_THAT(Run(q, sql, Text("abc")), ElementsAre("15|-7", "5|0"));
  // Another query appends and edits.
  Exec("insert into T (C, I) values ('abc', 3)");
  EXPECT_THAT(Run(q, sql, Text("abc")), ElementsAre("15|-7", "5|0", "17|3"));
  Exec("update T set C = 'zzz' where rowid = 15");
  EXPECT_THAT(Run(q, sql, Text("abc")), ElementsAre("5|0", "17|3"));
  // Another program rewrites a record in place.
  std::string bytes = ReadBytes(File("T.DBF"));
  const size_t header = 32 * 6 + 33, length = 1 + 8 + 8 + 6 + 8 + 1 + 8;
  bytes.replace(header + length * 0 + 1, 8, "abc     ");
  WriteBytes(File("T.DBF"), bytes);
  EXPECT_THAT(Run(q, sql, Text("abc")), ElementsAre("5|0", "17|3", "1|7"));
  // A write statement run again (it looks at its table under the lock, not
  // by name) sees it too.
  TQuery del;
  del.SetDatabaseName(Dir());
  del.SetSQL("delete from T where C = :p");
  del.SetParamText("p", "zzz");
  del.ExecSQL();  // record 15
  del.ExecSQL();  // none: the index now read is the file's
  bytes = ReadBytes(File("T.DBF"));
  bytes.replace(header + length * 7 + 1, 8, "zzz     ");  // record 8, "Abc"
  WriteBytes(File("T.DBF"), bytes);
  del.ExecSQL();
  EXPECT_THAT(Rows("select rowid from T where C in ('zzz', 'Abc')"), ElementsAre());
  EXPECT_THAT(Rows("select count(*) from T"), ElementsAre("14"));
  // Inside a write transaction: appends still waiting are rows too.
  TQuery t;
  t.SetDatabaseName(Dir());
  t.StartTransaction();
  t.SetSQL("insert into T (C, I) values ('abc', 4)");
  t.ExecSQL();
  EXPECT_THAT(Run(t, sql, Text("abc")), ElementsAre("5|0", "17|3", "18|4", "1|7"));
  t.SetSQL("insert into T (C, I) values ('abc', 5)");
  t.ExecSQL();
  EXPECT_THAT(Run(t, sql, Text("abc")), ElementsAre("5|0", "17|3", "18|4", "19|5", "1|7"));
  t.Commit();
}

}  // namespace
}  // namespace rts::testing
