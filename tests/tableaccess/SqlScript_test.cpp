// Cutting a script into statements: quotes, comments and trigger bodies
// keep their ";", and the cut agrees with the engine's own parser.
#include "tableaccess/SqlScript.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace rts {
namespace {

std::vector<std::string> Texts(std::string_view script) {
  std::vector<std::string> out;
  for (const auto& s : SplitSqlScript(script)) out.push_back(s.text);
  return out;
}

TEST(SqlScriptTest, CutsAtSemicolonsOutsideQuotesCommentsAndTriggerBodies) {
  struct Case {
    std::string script;
    std::vector<std::string> statements;
  };
  const std::string trigger =
      "create trigger tr after insert on T begin delete from U; insert into V values(';'); end";
  const Case cases[] = {
      {"select count(*) from T; delete from T", {"select count(*) from T", "delete from T"}},
      {"select 1;\nselect 2;\n", {"select 1", "select 2"}},
      {"select ';' ; select 2", {"select ';'", "select 2"}},
      {"select 'it''s; ok'; select 2", {"select 'it''s; ok'", "select 2"}},
      {"select \"a;b\", `c;d`, [e;f] from T; x", {"select \"a;b\", `c;d`, [e;f] from T", "x"}},
      {"select 1 -- ; not a cut\n; select 2", {"select 1 -- ; not a cut", "select 2"}},
      {"/* ; */ select 1; select 2 /* ; */", {"/* ; */ select 1", "select 2 /* ; */"}},
      {trigger + "; select 1", {trigger, "select 1"}},
      {"CREATE TEMPORARY TRIGGER t2 BEFORE DELETE ON T BEGIN SELECT 1; END ;select 2",
       {"CREATE TEMPORARY TRIGGER t2 BEFORE DELETE ON T BEGIN SELECT 1; END", "select 2"}},
      {"explain create trigger t3 after update on T begin select 1; end; select 2",
       {"explain create trigger t3 after update on T begin select 1; end", "select 2"}},
      // END only ends a trigger right after a ";" of its body.
      {"create trigger t4 after insert on T begin select end_x; select 1 end; end; select 2",
       {"create trigger t4 after insert on T begin select end_x; select 1 end; end", "select 2"}},
      // An unterminated quote or trigger runs to the end; the engine refuses it.
      // A vertical tab after a blank is a blank to the engine, which then
      // sees the END of the trigger; alone it is no blank.
      {"create trigger t6 after insert on T begin select 1; \v\vend; select 2",
       {"create trigger t6 after insert on T begin select 1; \v\vend", "select 2"}},
      {"create trigger t7 after insert on T begin select 1;\vend; select 2",
       {"create trigger t7 after insert on T begin select 1;\vend; select 2"}},
      {"select 'abc; select 2", {"select 'abc; select 2"}},
      {"create trigger t5 after insert on T begin select 1; select 2",
       {"create trigger t5 after insert on T begin select 1; select 2"}},
      // Windows-1251 bytes inside values and names.
      {"select '\xC3\xC0\xC7\xCF;' from \"\xD1\xC4\xC5\xCB\xCA\xC8\";select 2",
       {"select '\xC3\xC0\xC7\xCF;' from \"\xD1\xC4\xC5\xCB\xCA\xC8\"", "select 2"}},
      // Nothing but blanks, comments and ";" gives no statement.
      {"", {}},
      {" ;; \n-- only a comment; here\n/* and; this */ ;", {}},
      {"select 1;; -- end", {"select 1"}},
      {"-- lead\nselect 1", {"-- lead\nselect 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(c.script), c.statements) << c.script;
}

TEST(SqlScriptTest, TrimStatementTailDropsClosingSemicolonsAndBlanks) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"select 1", "select 1"},
      {"select 1;", "select 1"},
      {"select 1;\r\n", "select 1"},       // a line from a CR LF file
      {"select 1\r", "select 1"},
      {"select 1 ;\t; \f\n", "select 1"},  // any mix of them
      {"select ';'", "select ';'"},       // a quote ends it: nothing to drop
      {" \r\n;", ""},
      {"", ""},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(TrimStatementTail(sql), want) << sql;
}

TEST(SqlScriptTest, OffsetsPointAtTheStatementsInTheScript) {
  const std::string script = "  select 1 ;\n\tselect 2";
  const auto s = SplitSqlScript(script);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].offset, 2u);
  EXPECT_EQ(s[1].offset, 14u);
  for (const auto& st : s) EXPECT_EQ(script.substr(st.offset, st.text.size()), st.text);
}

// The engine as the judge: on scripts made of every sequence of three
// fragments, the engine's own parser (sqlite3_prepare with its tail) finds
// as many statements as the cut, and each piece of the cut prepares as
// exactly one statement with nothing after it.
TEST(SqlScriptTest, AgreesWithTheEnginesParser) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table t(x); create table u(y)", nullptr, nullptr, nullptr), SQLITE_OK);
  // Statements that prepare, one after another, up to the tail.
  auto engineCount = [db](const std::string& sql, bool& ok) {
    int count = 0;
    const char* at = sql.c_str();
    const char* end = at + sql.size();
    ok = true;
    while (at < end) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &st, &tail) != SQLITE_OK) {
        ok = false;
        return count;
      }
      if (!st) break;
      ++count;
      sqlite3_finalize(st);
      at = tail;
    }
    return count;
  };
  const std::vector<std::string> fragments = {
      "select 1;",
      "select ';' as \"a;b\";",
      " -- ; comment\n",
      "/* ; */",
      "select 'a''b;c';",
      "create trigger tr after insert on t begin delete from u; select ';'; end;",
      "create temp trigger tr2 before delete on t begin select 2; end ;",
      ";",
      "select [a;b] from (select 1 as [a;b]);",
      "explain select `c;d` from (select 5 as `c;d`);",
      "select 4 /* ; */ + 1;",
      "select 'ГАЗП;' as x",  // no ";": last, or joined with the next
  };
  int scripts = 0;
  for (const auto& a : fragments)
    for (const auto& b : fragments)
      for (const auto& c : fragments) {
        const std::string script = a + b + c;
        bool ok = false;
        const int expected = engineCount(script, ok);
        if (!ok) continue;  // "select 'x' as x select 1": not a script at all
        ++scripts;
        const auto pieces = SplitSqlScript(script);
        ASSERT_EQ(static_cast<int>(pieces.size()), expected) << script;
        for (const auto& p : pieces) {
          bool pieceOk = false;
          EXPECT_EQ(engineCount(p.text, pieceOk), 1) << script << "\npiece: " << p.text;
          EXPECT_TRUE(pieceOk) << p.text;
          EXPECT_EQ(sqlite3_complete((p.text + "\n;").c_str()), 1) << p.text;
        }
      }
  EXPECT_GT(scripts, 1000);
  sqlite3_close(db);
}

}  // namespace
}  // namespace rts
