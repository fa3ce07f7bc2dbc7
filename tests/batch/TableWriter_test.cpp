// The output formats of rtsbatch: each kind of awkward cell in tsv, csv and
// json, and the csv and json read back by Python's own readers.
#include "batch/TableWriter.h"
#include "Utils/Utils.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ChildProcess.h"
#include "tests/ScratchDir.h"

namespace rts::batch {
namespace {

// What a writer put into its file, after `write` ran on it.
template <typename F>
std::string Written(OutputFormat format, bool raw, F write) {
  std::FILE* f = std::tmpfile();
  {
    TableWriter w(f, format, raw);
    write(w);
  }
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

struct Cell {
  std::string value;  // Windows-1251
  std::string tsv, csv, json;
};

// ГАЗП in Windows-1251 and in UTF-8.
const std::string kGazp1251 = "\xC3\xC0\xC7\xCF";
const std::string kGazp = "ГАЗП";

const std::vector<Cell>& Cells() {
  static const std::vector<Cell> cells = {
      {"abc", "abc", "abc", "\"abc\""},
      {kGazp1251, kGazp, kGazp, "\"" + kGazp + "\""},
      {"", "", "", "\"\""},
      {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
      {"1,5", "1,5", "\"1,5\"", "\"1,5\""},
      // tsv cannot carry a TAB, CR or LF inside a value: a blank each.
      {"a\tb", "a b", "a\tb", "\"a\\tb\""},
      {"a\r\nb", "a  b", "\"a\r\nb\"", "\"a\\r\\nb\""},
      {"\x01z\x1f", "\x01z\x1f", "\x01z\x1f", "\"\\u0001z\\u001f\""},
      {"back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"\x98", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // unassigned byte: U+FFFD
  };
  return cells;
}

TEST(TableWriterTest, EachCellInEachFormat) {
  for (const Cell& c : Cells()) {
    const auto one = [&c](TableWriter& w) {
      w.BeginTable({"F"}, false);
      w.Text(c.value);
      w.EndRow();
      w.EndTable();
    };
    EXPECT_EQ(Written(OutputFormat::kTsv, false, one), c.tsv + "\n") << c.value;
    EXPECT_EQ(Written(OutputFormat::kCsv, false, one), "F\r\n" + c.csv + "\r\n") << c.value;
    EXPECT_EQ(Written(OutputFormat::kJson, false, one), "[\n{\"F\":" + c.json + "}\n]\n") << c.value;
  }
}

TEST(TableWriterTest, RawKeepsTheBytesExceptInJson) {
  const auto one = [](TableWriter& w) {
    w.BeginTable({"\xD1\xF7\xE5\xF2", "B"}, true);  // Счет
    w.Row({kGazp1251, "x,y"});
  };
  EXPECT_EQ(Written(OutputFormat::kTsv, true, one), "\xD1\xF7\xE5\xF2\tB\n" + kGazp1251 + "\tx,y\n");
  EXPECT_EQ(Written(OutputFormat::kCsv, true, one), "\xD1\xF7\xE5\xF2,B\r\n" + kGazp1251 + ",\"x,y\"\r\n");
  EXPECT_EQ(Written(OutputFormat::kJson, true, one), "[\n{\"Счет\":\"" + kGazp + "\",\"B\":\"x,y\"}\n]\n");

  OutputOptions o;
  o.raw = true;
  o.format = "json";
  EXPECT_NE(o.Check(), "");
  o.format = "csv";
  EXPECT_EQ(o.Check(), "");
}

TEST(TableWriterTest, FlagsNullsEmptyTablesAndSeveralTables) {
  const auto write = [](TableWriter& w) {
    w.BeginTable({"Marked", "Client"}, false);
    w.Flag(true);
    w.Text("1500");
    w.EndRow();
    w.Flag(false);
    w.Null();
    w.EndRow();
    w.BeginTable({"N"}, true);  // a second result with no rows
    w.EndTable();
    w.BeginTable({"A", "B"}, true);
    w.Row({"", ""});
  };
  EXPECT_EQ(Written(OutputFormat::kTsv, false, write), "*\t1500\n\t\n\nN\n\nA\tB\n\t\n");
  EXPECT_EQ(Written(OutputFormat::kCsv, false, write),
            "Marked,Client\r\n*,1500\r\n,\r\n\nN\r\n\nA,B\r\n,\r\n");
  EXPECT_EQ(Written(OutputFormat::kJson, false, write),
            "[\n{\"Marked\":true,\"Client\":\"1500\"},\n{\"Marked\":false,\"Client\":null}\n]\n"
            "\n[]\n"
            "\n[\n{\"A\":\"\",\"B\":\"\"}\n]\n");
}

// Python's csv and json modules read back every cell as its UTF-8 text.
TEST(TableWriterTest, PythonReadsTheCsvAndJsonBack) {
  rts::testing::ScratchDir dir("rts_tablewriter");
  std::vector<std::string> names, values;
  for (size_t i = 0; i < Cells().size(); ++i) {
    names.push_back(rts::Concat({"c", std::to_string(i)}));
    values.push_back(Cells()[i].value);
  }
  names[1] = kGazp1251;
  const auto write = [&](TableWriter& w) {
    w.BeginTable(names, false);
    w.Row(values);
    w.Row(values);
  };
  dir.Write("t.csv", Written(OutputFormat::kCsv, false, write));
  dir.Write("t.json", Written(OutputFormat::kJson, false, write));
  // The expected texts, as Python reads them: UTF-8 of each value.
  std::string expected = "[";
  for (size_t i = 0; i < Cells().size(); ++i) {
    expected += i ? ", " : "";
    std::string v = Cells()[i].json;  // a JSON string literal is a Python literal too
    expected += v;
  }
  expected += "]";
  dir.Write("check.py",
            "import csv, json, sys\n"
            "want = " + expected + "\n"
            "rows = list(csv.reader(open('t.csv', newline='', encoding='utf-8')))\n"
            "assert rows[0][1] == 'ГАЗП', rows[0]\n"
            "assert rows[1:] == [want, want], rows\n"
            "objs = json.load(open('t.json', encoding='utf-8'))\n"
            "assert [list(o.values()) for o in objs] == [want, want], objs\n"
            "assert list(objs[0].keys())[1] == 'ГАЗП'\n"
            "print('ok')\n");
  int code = -1;
  const std::string out =
      rts::testing::ShellOutput("cd " + rts::testing::ShellQuote(dir.path().string()) + " && " RTS_PYTHON " check.py 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
}  // namespace rts::batch
