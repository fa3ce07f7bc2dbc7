// What a statement may do on the engine's connections: the tables of the
// query's folder, and nothing outside it.
#include "TableFixture.h"

#include <gmock/gmock.h>

namespace rts::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AuthorizerTest : public TableTest {
 protected:
  void SetUp() override {
    Create("OUT.DBF", {{"CLIENTID", 'C', 16, 0}, {"QTY", 'N', 10, 2}});
    Exec("insert into OUT values ('7', 1.5)");
    fs::create_directories(dir_ / "elsewhere");
    ASSERT_TRUE(CreateDbfTable((dir_ / "elsewhere" / "SECRET.DBF").string(),
                               std::vector<FieldSpec>{{"PIN", 'C', 8, 0}}));
    TQuery q;
    q.SetDatabaseName((dir_ / "elsewhere").string());
    q.SetSQL("insert into SECRET values ('1234')");
    q.ExecSQL();
  }

  std::string Elsewhere(const std::string& name) const { return (dir_ / "elsewhere" / name).string(); }

  // The engine's message for `sql` run on a query of the folder ("" when it ran).
  std::string Refusal(const std::string& sql) {
    TQuery q;
    q.SetDatabaseName(Dir());
    q.SetSQL(sql);
    try {
      q.Execute();
      return "";
    } catch (const EDatabaseError& e) {
      return e.what();
    }
  }
};

// The probes of a person trying to reach other files or the process's
// memory: each refused, naming what, and no file is made.
TEST_F(AuthorizerTest, RefusesWhatReachesOutsideTheFolder) {
  struct Case {
    std::string sql;
    const char* says;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + Elsewhere("x.db") + "' AS x", "запрещено: ATTACH"},
      {"attach '" + Elsewhere("x.db") + "' as x", "запрещено: ATTACH"},
      {"DETACH DATABASE temp", "запрещено: DETACH"},
      {"VACUUM INTO '" + Elsewhere("v.db") + "'", "запрещено: VACUUM"},
      {"/* a comment */ -- and another\n vacuum", "запрещено: VACUUM"},
      {"CREATE VIRTUAL TABLE z USING dbf('" + Elsewhere("SECRET.DBF") + "')", "запрещено: CREATE VIRTUAL TABLE"},
      {"create virtual table temp.z using dbf('" + Elsewhere("SECRET.DBF") + "')", "запрещено: CREATE VIRTUAL TABLE"},
      {"create virtual table f using fts4(x)", "запрещено: CREATE VIRTUAL TABLE"},
      {"create virtual table r using rtree(id, a, b)", "запрещено: CREATE VIRTUAL TABLE"},
      {"select fts3_tokenizer('simple')", "запрещено: fts3_tokenizer"},
      {"select fts3_tokenizer('mine', x'0000000000000000')", "запрещено: fts3_tokenizer"},
      {"select load_extension('" + Elsewhere("x.so") + "')", "запрещено: load_extension"},
      {"select rtreenode(2, x'00')", "запрещено: rtreenode"},
      {"PRAGMA temp_store_directory = '" + Elsewhere("") + "'", "запрещено: PRAGMA temp_store_directory"},
      {"pragma writable_schema = 1", "запрещено: PRAGMA writable_schema"},
      {"pragma temp_store = file", "запрещено: PRAGMA temp_store"},
      {"pragma journal_mode = off", "запрещено: PRAGMA journal_mode"},
      {"DROP TABLE temp.OUT", "запрещено: DROP TABLE"},
      {"select * from OUT; drop table temp.OUT", "после запроса есть ещё текст"},  // one statement at a time
      {"ALTER TABLE OUT RENAME TO SECRET", "запрещено: ALTER TABLE"},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal(c.sql);
    if (*c.says) EXPECT_THAT(message, HasSubstr(c.says)) << c.sql;
    else EXPECT_EQ(message, "") << c.sql;
  }
  EXPECT_EQ(fs::directory_iterator(dir_ / "elsewhere")->path().filename(), "SECRET.DBF");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), fs::directory_iterator()), 1);
  // The engine's tables are as they were, and a table-valued form of the
  // module reaches nothing.
  EXPECT_THAT(Rows("select CLIENTID, QTY from OUT"), ElementsAre("7|1.5"));
  EXPECT_THAT(Refusal("select * from dbf('" + Elsewhere("SECRET.DBF") + "')"), HasSubstr("dbf"));
  EXPECT_THAT(Refusal("select * from SECRET"), HasSubstr("нет таблицы SECRET"));
}

// What a person looking into the settlement files needs stays allowed:
// reading and writing the folder's tables, working tables of the
// connection, views, triggers, the caller's own transaction, the pragmas
// that describe, and a table whose name is the module's.
TEST_F(AuthorizerTest, KeepsWhatWorkOnTheFolderNeeds) {
  Create("DBF.DBF", {{"NAME", 'C', 8, 0}});
  TQuery q;
  q.SetDatabaseName(Dir());
  auto rows = [&q](const std::string& sql) { return Rows(q, sql); };
  for (const char* sql : {"create temp table w(x)", "insert into w select QTY from OUT", "create table m(y)",
                          "create view v as select CLIENTID from OUT", "create index mi on m(y)",
                          "create temp trigger tr after insert on w begin insert into m values (new.x); end",
                          "begin", "insert into OUT values ('8', 2)", "insert into w values (3)", "commit",
                          "update OUT set QTY = QTY + 1 where CLIENTID = '8'", "pragma case_sensitive_like = 1",
                          "drop index mi", "analyze", "insert into dbf values ('x')", "drop view v",
                          "drop trigger tr", "drop table w"}) {
    q.SetSQL(sql);
    EXPECT_NO_THROW(q.ExecSQL()) << sql;
  }
  EXPECT_THAT(rows("select y from m"), ElementsAre("3"));
  EXPECT_THAT(rows("select CLIENTID, QTY from OUT"), ElementsAre("7|1.5", "8|3"));
  EXPECT_THAT(rows("select NAME from dbf"), ElementsAre("x"));
  EXPECT_THAT(rows("pragma table_info(OUT)"), ElementsAre("0|CLIENTID|TEXT|0||0", "1|QTY|REAL|0||0"));
  EXPECT_THAT(rows("select name from pragma_table_info('OUT')"), ElementsAre("CLIENTID", "QTY"));
  EXPECT_THAT(rows("with recursive c(n) as (select 1 union all select n + 1 from c where n < 3) "
                   "select group_concat(n) from c"),
              ElementsAre("1,2,3"));
  EXPECT_THAT(rows("select json_extract('{\"a\": 2}', '$.a'), upper('abc'), round(2.5)"), ElementsAre("2|ABC|3"));
}

}  // namespace
}  // namespace rts::testing
