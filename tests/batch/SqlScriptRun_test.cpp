// rtsbatch sql with a script: every statement runs in order, each result is
// printed, the first failure stops the rest, and Ctrl+C or --timeout stop
// a statement that would run for ever.
#include <gmock/gmock.h>

#include "MakeDBF/MakeDBF.h"
#include "tests/NearlyFullTable.h"
#include "tests/batch/RunRtsbatch.h"

namespace rts::testing {
namespace {

using ::testing::HasSubstr;

// A runaway statement: counts for ever.
const char kRunaway[] =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

class SqlScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TDBF dbf;
    dbf.AddField("CLIENTID", 'C', 16, 0);
    dbf.AddField("QTY", 'N', 20, 5);
    dbf.FileName = dir_.File("T.DBF");
    ASSERT_TRUE(dbf.CreateTable());
    ASSERT_EQ(Sql({"insert into T values ('1500', 3); insert into T values ('1700', 4)"}).code, 0);
  }

  Outcome Sql(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), "sql");
    return RunRtsbatch(dir_.path(), args, options);
  }

  ScratchDir dir_{"rts_sqlrun"};
};

TEST_F(SqlScriptRun, RunsEveryStatementInOrderAndPrintsEachResult) {
  // The text of the fault: the count, and then the delete really happens.
  Outcome r = Sql({"select count(*) from T; delete from T; select count(*) as n from T"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "count(*)\n2\n\nn\n0\n");

  // From standard input, over several lines, with a trigger whose body
  // holds ";" (on temporary tables of the connection).
  RunOptions o;
  o.input =
      "insert into T values ('1800', 5);\n"
      "create temp table a(x); create temp table b(y);\n"
      "create temp trigger tr after insert on a begin\n"
      "  insert into b values (new.x); insert into b values (new.x * 2);\n"
      "end;\n"
      "insert into a select QTY from T where QTY = 5; -- one row\n"
      "select y from b order by y;\n";
  r = Sql({"-"}, o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "y\n5\n10\n");
}

// The engine reads a statement only up to a NUL byte: a script holding one
// is refused, never run in part with the rest dropped without a word.
TEST_F(SqlScriptRun, ANulByteIsRefusedNotTheRestDropped) {
  RunOptions o;
  o.input = std::string("select count(*) from T \0 delete from T", 39);
  const Outcome r = Sql({"-"}, o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("NUL"));
  EXPECT_EQ(Sql({"select count(*) from T"}).out, "count(*)\n2\n");
}

TEST_F(SqlScriptRun, StopsAtTheFirstFailure) {
  const Outcome r = Sql({"select CLIENTID from T where QTY = 3; select * from NOWHERE; delete from T"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "CLIENTID\n1500\n");
  EXPECT_THAT(r.err, HasSubstr("оператор 2: "));
  EXPECT_THAT(r.err, HasSubstr("NOWHERE"));
  // The delete after the failure did not run.
  EXPECT_EQ(Sql({"select count(*) from T"}).out, "count(*)\n2\n");
  // Nothing but comments is no script.
  EXPECT_EQ(Sql({"-- nothing ;"}).code, 1);
}

// An insert that would take a table past the format's limit of 2 GiB is
// refused with the room left, the file untouched, and the script stops.
TEST_F(SqlScriptRun, AnInsertPastTheSizeLimitIsRefused) {
  FillUpTo(dir_.File("T.DBF"), 1);
  const auto size = std::filesystem::file_size(dir_ / "T.DBF");
  const Outcome r = Sql({"insert into T values ('1', 1), ('2', 2); select 'not reached'"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("можно добавить ещё не более 1 записи"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "T.DBF"), size);
}

TEST_F(SqlScriptRun, CtrlCInterruptsTheRunningStatement) {
  // SIGINT once the first result is out, while the runaway statement runs.
  RunOptions o;
  o.interruptWhen = [](const std::string& out) { return !out.empty(); };
  const Outcome r = Sql({std::string("select 1 as one; ") + kRunaway + "; delete from T"}, o);
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_EQ(r.err, "прервано\n");
  EXPECT_EQ(r.out, "one\n1\n");
  EXPECT_EQ(Sql({"select count(*) from T"}).out, "count(*)\n2\n");
}

TEST_F(SqlScriptRun, TimeoutInterruptsTheRunningStatement) {
  const Outcome r = Sql({"--timeout", "1", kRunaway});
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_EQ(r.err, "прервано\n");
  EXPECT_EQ(Sql({"--timeout", "0", "select 1"}).code, 2);  // not a time
}

// The probes that reached outside the folder: each refused with exit 1,
// naming what was refused; no file made, nothing of the other folder read,
// and the folder's own tables as they were.
TEST_F(SqlScriptRun, StatementsStayInTheirFolder) {
  std::filesystem::create_directories(dir_ / "elsewhere");
  TDBF secret;
  secret.AddField("PIN", 'C', 8, 0);
  secret.FileName = dir_.File("elsewhere/SECRET.DBF");
  ASSERT_TRUE(secret.CreateTable());
  const std::string elsewhere = dir_.File("elsewhere");
  struct Probe {
    std::string sql;
    const char* refused;
  };
  for (const Probe& p : {Probe{"ATTACH DATABASE '" + elsewhere + "/x.db' AS x", "ATTACH"},
                         Probe{"VACUUM INTO '" + elsewhere + "/v.db'", "VACUUM"},
                         Probe{"CREATE VIRTUAL TABLE z USING dbf('" + elsewhere + "/SECRET.DBF')",
                               "CREATE VIRTUAL TABLE"},
                         Probe{"select fts3_tokenizer('simple')", "fts3_tokenizer"}}) {
    const Outcome r = Sql({"select count(*) from T; " + p.sql + "; delete from T"});
    EXPECT_EQ(r.code, 1) << p.sql;
    EXPECT_EQ(r.out, "count(*)\n2\n") << p.sql;
    EXPECT_THAT(r.err, HasSubstr(std::string("запрещено: ") + p.refused)) << p.sql;
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "elsewhere")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"SECRET.DBF"});
  EXPECT_EQ(Sql({"select count(*) from T"}).out, "count(*)\n2\n");
}

TEST_F(SqlScriptRun, ResultsInCsvAndJson) {
  const std::string script =
      "insert into T values ('\xC3\xC0\xC7\xCF, \"A\"', null);"  // ГАЗП, "A"
      "select CLIENTID, QTY from T where QTY is null; select 2 as two";
  Outcome r = Sql({"--raw", "--format", "csv", script});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "CLIENTID,QTY\r\n\"\xC3\xC0\xC7\xCF, \"\"A\"\"\",\r\n\ntwo\r\n2\r\n");
  r = Sql({"--format", "json", "select CLIENTID, QTY from T where QTY is null; select 2 as two"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[\n{\"CLIENTID\":\"ГАЗП, \\\"A\\\"\",\"QTY\":null}\n]\n\n[\n{\"two\":\"2\"}\n]\n");
  r = Sql({"--raw", "--format", "json", "select 1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, HasSubstr("--raw"));
}

TEST_F(SqlScriptRun, AFolderThatIsNoneFailsBeforeAnyStatement) {
  dir_.Write("file.txt", "x");
  const struct {
    std::string dir, said;
  } cases[] = {{"/nonexistent/rts", "--dir /nonexistent/rts: папка не существует"},
               {dir_.File("file.txt"), "не папка"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const Outcome r = Sql({"--dir", c.dir, "select 1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace rts::testing
