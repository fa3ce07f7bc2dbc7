// The engine against dBASE files from elsewhere: broken ones, and tables
// written or read by other programs (python3-dbfread, python3-dbf, GDAL).
#include "tableaccess/Query.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"

#include "TableFixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

namespace rts::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DbfFilesTest : public TableTest {};

// A sound table of two fields (A C 3, N N 5.1) and one record, as bytes.
std::string SoundTable() {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[4] = 1;   // records
  h[8] = 97;  // header length 32 + 2 * 32 + 1
  h[10] = 9;  // record length 1 + 3 + 5
  auto field = [](const char* name, char type, int width, int decimals) {
    std::string d(32, '\0');
    d.replace(0, std::strlen(name), name);
    d[11] = type;
    d[16] = static_cast<char>(width);
    d[17] = static_cast<char>(decimals);
    return d;
  };
  return h + field("A", 'C', 3, 0) + field("N", 'N', 5, 1) + "\x0D" + " ab   1.5" + "\x1A";
}

TEST_F(DbfFilesTest, MalformedFilesAreEngineErrors) {
  const std::string sound = SoundTable();
  WriteBytes(File("T.DBF"), sound);
  EXPECT_THAT(Rows("select A, N from T"), ElementsAre("ab|1.5"));
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    const char* says;
  };
  const Case cases[] = {
      {"an empty file", [](std::string& b) { b.clear(); }, "файл короче заголовка dBASE"},
      {"a short header", [](std::string& b) { b.resize(20); }, "файл короче заголовка dBASE"},
      {"header length past the end", [](std::string& b) { b[8] = 'x'; }, "длина заголовка"},
      {"header length below 33", [](std::string& b) { b[8] = 32; }, "длина заголовка"},
      {"record length not the fields'", [](std::string& b) { b[10] = 12; }, "длина записи 12"},
      {"record count past the end", [](std::string& b) { b[4] = 3; }, "в заголовке записей: 3"},
      {"record count of 2^32 - 1", [](std::string& b) { b[4] = b[5] = b[6] = b[7] = '\xFF'; },
       "в заголовке записей"},
      {"no 0x0D after the fields", [](std::string& b) { b[96] = ' '; }, "описание поля выходит"},
      {"no 0x0D at all", [](std::string& b) { b[96] = ' '; b[8] = 96; }, "завершающего байта 0x0D"},
      {"a field wider than the record", [](std::string& b) { b[32 + 16] = 100; }, "выходит за длину записи"},
      {"a field of width 0", [](std::string& b) { b[64 + 16] = 0; }, "ширина 0"},
      {"no fields", [](std::string& b) { b = b.substr(0, 32) + "\x0D"; b[8] = 33; b[10] = 1; b[4] = 0; },
       "в таблице нет полей"},
      {"a field without a name", [](std::string& b) { b[64] = 0; }, "нет имени"},
  };
  for (const auto& c : cases) {
    std::string bytes = sound;
    c.spoil(bytes);
    WriteBytes(File("T.DBF"), bytes);
    for (const char* sql : {"select * from T", "insert into T (A) values ('x')", "delete from T"}) {
      TQuery q;
      q.SetDatabaseName(Dir());
      q.SetSQL(sql);
      try {
        q.ExecSQL();
        ADD_FAILURE() << c.what << ": " << sql << " ran";
      } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.what;
      }
    }
    EXPECT_EQ(ReadBytes(File("T.DBF")), bytes) << c.what << ": the file was changed";
  }
}

// A file refused as no table leaves nothing open: a program that keeps
// meeting it (a grid refreshed, an export run again) never runs out of
// file descriptors.
TEST_F(DbfFilesTest, ARefusedFileLeavesNoDescriptorOpen) {
  std::string bytes = SoundTable();
  bytes[10] = 12;  // a record length that is not the fields'
  WriteBytes(File("T.DBF"), bytes);
  auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  TQuery q;
  q.SetDatabaseName(Dir());
  q.SetSQL("select * from T");
  EXPECT_THROW(q.Open(), EDatabaseError);  // the engine is started now
  const auto before = openFiles();
  for (int i = 0; i < 20; ++i) EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_EQ(openFiles(), before);
}

// The engine's messages are UTF-8 wherever they come from: here the record
// code's, naming a broken table whose file name is Cyrillic.
TEST_F(DbfFilesTest, BrokenTableOfCyrillicNameGivesAUtf8Message) {
  std::string broken = SoundTable();
  broken[10] = 12;  // a record length that is not the fields'
  WriteBytes(File("\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2.DBF"), broken);  // ОТЧЁТ.DBF
  auto validUtf8 = [](const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (n == 0 || i + n > s.size()) return false;
      for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
      i += n;
    }
    return true;
  };
  for (const char* sql : {"select * from \"\xEE\xF2\xF7\xB8\xF2\"", "insert into \xCE\xD2\xD7\xA8\xD2 (A) values ('x')"}) {
    TQuery q;
    q.SetDatabaseName(Dir());
    q.SetSQL(sql);
    try {
      q.ExecSQL();
      ADD_FAILURE() << sql << " ran";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(validUtf8(e.what())) << e.what();
      EXPECT_THAT(e.what(), HasSubstr("ОТЧЁТ.DBF"));
      EXPECT_THAT(e.what(), HasSubstr("длина записи 12"));
    }
  }
}

// A table of `fields` (name, type byte, width) holding `records` (each the
// bytes of its fields, flag ' ' added), as bytes.
std::string TableBytes(std::initializer_list<std::tuple<const char*, char, int>> fields,
                       std::initializer_list<std::string> records) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[4] = static_cast<char>(records.size());
  const int headerLength = 32 * static_cast<int>(fields.size()) + 33;
  int recordLength = 1;
  std::string descriptors;
  for (const auto& [name, type, width] : fields) {
    std::string d(32, '\0');
    d.replace(0, std::strlen(name), name);
    d[11] = type;
    d[16] = static_cast<char>(width);
    descriptors += d;
    recordLength += width;
  }
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength);
  std::string body;
  for (const auto& r : records) body += " " + r;
  return h + descriptors + "\x0D" + body + "\x1A";
}

// Fields of a type the engine does not write correctly (a memo's block
// number, binary numbers, pictures, anything unknown): the table is read,
// each value as the text stored, and every change is refused before it is
// made, naming the field and its type; the file stays as it was.  The types
// it writes (C, N, F, L, D) are written.
TEST_F(DbfFilesTest, TablesWithFieldsTheEngineCannotWriteAreReadOnly) {
  struct Case {
    char type;
    int width;
    std::string stored;
    std::string reads;
    const char* named;
  };
  const Case cases[] = {
      {'M', 10, "        17", "        17", "X (тип M)"},
      {'B', 8, std::string("\0\0\0\0\0\0\xF0?", 8), std::string("\0\0\0\0\0\0\xF0?", 8), "X (тип B)"},
      {'G', 10, "         3", "3", "X (тип G)"},
      {'P', 10, "        12", "12", "X (тип P)"},
      {'\0', 4, "abcd", "abcd", "X (тип 0x00)"},
      {'I', 4, std::string("\x07\0\0\0", 4), "\x07", "X (тип I)"},
      {'T', 8, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x01\x02\x03\x04\x05\x06\x07\x08", "X (тип T)"},
      {'@', 8, "12345678", "12345678", "X (тип @)"},
      {'+', 4, std::string("\x01\0\0\0", 4), "\x01", "X (тип +)"},
      {'Y', 8, "        ", "", "X (тип Y)"},
  };
  for (const auto& c : cases) {
    const std::string bytes = TableBytes({{"A", 'C', 3}, {"X", c.type, c.width}}, {"ab " + c.stored});
    WriteBytes(File("T.DBF"), bytes);
    const std::string what = std::string("type ") + c.named;
    EXPECT_THAT(Rows("select A, X from T"), ElementsAre("ab|" + c.reads)) << what;
    for (const char* sql : {"insert into T (A) values ('x')", "insert into T default values",
                            "update T set A = 'y'", "delete from T", "delete from T where A = 'zz'"}) {
      for (bool transaction : {false, true}) {
        TQuery q;
        q.SetDatabaseName(Dir());
        q.SetSQL(sql);
        try {
          if (transaction) q.StartTransaction();
          q.Prepare();  // refused before it runs: the export prepares before it changes anything
          ADD_FAILURE() << what << ": " << sql << " was prepared";
          q.ExecSQL();
        } catch (const EDatabaseError& e) {
          EXPECT_THAT(e.what(), HasSubstr(c.named)) << what << ": " << sql;
          EXPECT_THAT(e.what(), HasSubstr("не записывается")) << what << ": " << sql;
          EXPECT_FALSE(e.ValueRefused()) << sql;
        }
        if (transaction) q.Commit();
      }
    }
    EXPECT_EQ(ReadBytes(File("T.DBF")), bytes) << what << ": the file was changed";
  }
  // The record code itself refuses: no way around the statement's check.
  {
    dbf::DbfFile file(File("T.DBF").string(), "T");
    file.BeginStatement(false);
    EXPECT_THROW(file.Append(file.BlankRecord().data()), dbf::TableError);
    EXPECT_THROW(file.Delete(0), dbf::TableError);
    file.AbortStatement();
  }

  // The types the engine writes.
  WriteBytes(File("W.DBF"), TableBytes({{"C", 'C', 3}, {"N", 'N', 5}, {"F", 'F', 6}, {"L", 'L', 1}, {"D", 'D', 8}},
                                       {"ab     1   2.5T20030305"}));
  Exec("insert into W values ('cd', 2, 3.25, 0, '20040101')");
  Exec("update W set F = 7 where C = 'ab'");
  Exec("delete from W where C = 'cd'");
  EXPECT_THAT(Rows("select C, N, F, L, D from W"), ElementsAre("ab|1|7|1|20030305"));
}

// A statement's deletions take effect when it ends, in whatever order they
// came and however often a record was named; when no live record is left
// the file is cut back to its header.
TEST_F(DbfFilesTest, DeletionsInAnyOrderTakeEffectWhenTheStatementEnds) {
  Create("D.DBF", {{"C", 'C', 3, 0}});
  Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 199) "
       "insert into D (C) select i from n");
  const std::string path = File("D.DBF").string();
  {
    dbf::DbfFile file(path, "D");
    file.BeginStatement(false);
    for (const uint64_t i : {150, 3, 64, 3, 199, 63, 0}) file.Delete(i);
    EXPECT_TRUE(file.DeletedRecords().empty()) << "not before the statement ends";
    file.EndStatement();
    file.FinishStatement();
    EXPECT_EQ(file.DeletedRecords(), (std::vector<uint64_t>{0, 3, 63, 64, 150, 199}));
    EXPECT_EQ(file.RecordCount(), 200u);
  }
  EXPECT_EQ(Rows("select count(*), min(C), max(C) from D"), std::vector<std::string>{"194|1|99"});
  {
    dbf::DbfFile file(path, "D");
    file.BeginStatement(false);
    for (uint64_t i = 200; i-- > 1;) file.Delete(i);  // record 0 is gone already
    file.EndStatement();
    file.FinishStatement();
    EXPECT_EQ(file.RecordCount(), 0u);
  }
  const std::string bytes = ReadBytes(File("D.DBF"));
  EXPECT_EQ(bytes.size(), 32u + 32u + 1u);
  EXPECT_TRUE(Rows("select C from D").empty());
}

TEST_F(DbfFilesTest, OrderByMatchesSqliteOwnSort) {
  // Sort keys of every kind: blanks (NULL), negative and decimal numbers,
  // numbers written with and without padding, Cyrillic bytes above 0x7F.
  Create("S.DBF", {{"C", 'C', 4, 0}, {"N", 'N', 6, 0}, {"R", 'N', 8, 2}, {"D", 'D', 8, 0}});
  auto left = [](std::string v, size_t w) { return v + std::string(w - v.size(), ' '); };
  auto right = [](std::string v, size_t w) { return std::string(w - v.size(), ' ') + v; };
  struct Rec {
    const char* flag;
    std::string c, n, r, d;
  };
  const Rec records[] = {
      {" ", "\xE0\xE1", right("-12", 6), right("1.50", 8), ""},
      {" ", "abc", right("3", 6), right("-0.25", 8), "20160404"},
      {" ", "ABC", right("3", 6), "", "20150101"},
      {" ", "", right("+3", 6), right("12.00", 8), "20160404"},
      {" ", "\xC0", left("12", 6), right("-0.25", 8), "20160404"},  // a number written left-aligned
      {" ", "abc", right("-12", 6), left("1.5", 8), "20160404"},
      {"*", "zzz", right("1", 6), right("0", 8), "20160404"},  // deleted: never a row
      {" ", "a", right("0", 6), right("0.00", 8), "20160405"},
  };
  std::string body;
  for (const auto& r : records) body += r.flag + left(r.c, 4) + left(r.n, 6) + left(r.r, 8) + left(r.d, 8);
  std::string file = ReadBytes(File("S.DBF"));
  file[4] = static_cast<char>(std::size(records));
  WriteBytes(File("S.DBF"), file + body + "\x1A");
  for (const char* order : {"C", "N", "R", "D", "C desc", "N desc, C", "R, N desc, C", "D desc, R, C", "N, rowid desc"}) {
    std::string mine = std::string("select C, N, R, D, rowid from S order by ") + order + ", rowid";
    // A unary plus makes each key an expression: SQLite sorts those itself.
    std::string theirs = "select C, N, R, D, rowid from S order by ";
    std::string terms = std::string(order) + ", rowid";
    bool start = true;
    for (char ch : terms) {
      if (start && ch != ' ') {
        theirs += '+';
        start = false;
      }
      theirs += ch;
      if (ch == ',') start = true;
    }
    EXPECT_EQ(Rows(mine), Rows(theirs)) << order;
  }
  EXPECT_THAT(Rows("select  C, count(*), sum(R) from S group by C order by C"),
              ElementsAre("|1|12", "ABC|1|", "a|1|0", "abc|2|1.25", "\xC0|1|-0.25", "\xE0\xE1|1|1.5"));
}

// Numbers beyond what a double holds exactly, and number fields holding
// texts that are no finite number: ordered and grouped as SQLite orders
// them itself (an integer and a real compared exactly; "nan" and "inf"
// are texts, as SQLite reads them).
TEST_F(DbfFilesTest, AwkwardNumbersSortAsSqliteSortsThem) {
  const char* values[] = {"9007199254740993", "9007199254740992.0", "9007199254740992", "9007199254740991.5",
                          "nan", "inf", "-inf", "\t7", "7", "1e400", "", "-9223372036854775808"};
  std::vector<std::string> records;
  for (const char* v : values) records.push_back(std::string(20 - std::strlen(v), ' ') + v);
  std::string bytes = TableBytes({{"N", 'N', 20}}, {});
  bytes.pop_back();  // 0x1A
  for (const auto& r : records) bytes += " " + r;
  bytes[4] = static_cast<char>(records.size());
  WriteBytes(File("S.DBF"), bytes + "\x1A");
  EXPECT_EQ(Rows("select N, rowid from S order by N, rowid"), Rows("select N, rowid from S order by +N, rowid"));
  EXPECT_EQ(Rows("select N, count(*) from S group by N order by N"),
            Rows("select N, count(*) from S group by +N order by +N"));
  EXPECT_THAT(Rows("select N from S where rowid in (5, 8)"), ElementsAre("nan", "7"));
}

TEST_F(DbfFilesTest, TablesWrittenByTheEngineReadByDbfread) {
  Create("OUT.DBF", kOutFields);
  TQuery ins;
  OpenInsert(ins);
  InsertTrade(ins, "54830389", "\xC3\xC0\xC7\xCF-3", 1, 169.327, 168.3, {2016, 4, 4}, "293591", "BR01", "\xD0\xD3\xC1");
  InsertTrade(ins, "2000", "EESR", 0, 0.001, 0.9, {2003, 3, 5}, "", "", "");
  InsertTrade(ins, "3", "X", 1, 1, 1, {2003, 3, 5});
  Exec("delete from OUT where CLIENTID='3'");
  const std::string out = RunPython(dir_,
                                    "from dbfread import DBF\n"
                                    "for r in DBF('OUT.DBF', encoding='cp1251'):\n"
                                    "    print('|'.join(str(r[k]) for k in ('CLIENTID','TICKER','OPERTYPE','PRICE',"
                                    "'QTY','DATES','SDEL','BROCID','DEALPLACE','BUYID','VAL')))\n");
  EXPECT_EQ(out,
            "54830389|ГАЗП-3|1|169.327|168.3|2016-04-04|293591|BR01|None||РУБ\n"
            "2000|EESR|0|0.001|0.9|2003-03-05|||None||\n");
}

TEST_F(DbfFilesTest, TablesWrittenByPythonDbf) {
  RunPython(dir_,
            "import dbf, datetime\n"
            "t = dbf.Table('Other.dbf', 'CLIENTID C(16); TICKER C(50); OPERTYPE N(6,0); QTY N(19,5); "
            "DATES D; FLAG L', codepage='cp1251', dbf_type='db3')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('7', 'ГАЗП', 1, 10.5, datetime.date(2016, 4, 4), True))\n"
            "t.append(('8', 'AAA', 0, 40, None, False))\n"
            "t.append(('7', 'ГАЗП', 1, 2, datetime.date(2016, 4, 5), None))\n"
            "t.close()\n");
  EXPECT_THAT(Rows("select CLIENTID, TICKER, OPERTYPE, QTY, DATES, FLAG from other"),
              ElementsAre("7|\xC3\xC0\xC7\xCF|1|10.5|20160404|1", "8|AAA|0|40||0", "7|\xC3\xC0\xC7\xCF|1|2|20160405|"));
  EXPECT_THAT(Rows("select  ticker,OPERTYPE,SUM(QTY) summa from \"Other\" group by ticker,opertype order by ticker,OPERTYPE"),
              ElementsAre("AAA|0|40", "\xC3\xC0\xC7\xCF|1|12.5"));
  TQuery ins;
  ins.SetDatabaseName(Dir());
  ins.SetSQL("insert into OTHER (CLIENTID,TICKER,OPERTYPE,QTY,DATES) values (:c,:t,:o,:q,:d)");
  ins.SetParamText("c", "9");
  ins.SetParamText("t", "\xD1\xC1\xC5\xD0");
  ins.SetParamNumber("o", 0);
  ins.SetParamNumber("q", 3.25);
  ins.SetParamDate("d", {2016, 4, 6});
  ins.ExecSQL();
  EXPECT_EQ(RunPython(dir_,
                      "import dbf\n"
                      "t = dbf.Table('Other.dbf', codepage='cp1251')\n"
                      "t.open()\n"
                      "r = t[-1]\n"
                      "print(len(t), r.clientid.strip(), r.ticker.strip(), r.opertype, r.qty, r.dates)\n"),
            "4 9 СБЕР 0 3.25 2016-04-06\n");
}

TEST_F(DbfFilesTest, TablesWrittenByOgr2ogr) {
  WriteBytes(File("rows.csv"), "CLIENTID,TICKER,QTY\n7,AAA,10\n8,BBB,2.5\n7,AAA,1\n");
  const std::string cmd = "cd '" + Dir() + "' && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1251 ogr.dbf rows.csv" +
                          " -oo AUTODETECT_TYPE=YES >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ogr2ogr did not run";
  EXPECT_THAT(Rows("select CLIENTID, TICKER, QTY from OGR"), ElementsAre("7|AAA|10", "8|BBB|2.5", "7|AAA|1"));
  EXPECT_THAT(Rows("select ticker, sum(qty) from ogr group by ticker order by ticker"),
              ElementsAre("AAA|11", "BBB|2.5"));
  Exec("insert into ogr (CLIENTID, TICKER, QTY) values ('9', 'CCC', 0.5)");
  EXPECT_EQ(RunPython(dir_,
                      "from dbfread import DBF\n"
                      "print([(r['TICKER'], r['QTY']) for r in DBF('ogr.dbf')][-1])\n"),
            "('CCC', 0.5)\n");
}

}  // namespace
}  // namespace rts::testing
