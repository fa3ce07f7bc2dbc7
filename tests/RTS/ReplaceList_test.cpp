/*
 * Checks how substitution lines become lists and how those lists are stored and loaded. A line
 * starting with "$" fills the paired ReplaceFromList/ReplaceToList, and one starting with "@"
 * fills LotCodeList/LotSizeList. Format errors are reported through the message presenter, and the
 * ScriptedPresenter alive at the time records them for texts(). FindReplace matches codes without
 * regard to case and returns the first index found, or -1. The section and file readers supply the
 * lines that BuildFromLines and LoadReplaceLists parse.
 */
#include "RTS/ReplaceList.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "UtilMess/ShowMessDlg.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

using Lines = std::vector<std::string>;

// Messages are compared byte for byte, so the doubled space after the first word has to match as
// well.
std::string Msg(int line, const std::string& suffix) {
  return "Ошибка формата  в строке " + std::to_string(line) + ". файла подстановок. " + suffix;
}
const std::string kBadFirst = "Начальный символ строки должен быть \"$\" или \"@\"";
const std::string kNoSemicolon = "Нет завершающего символа \";\"";
const std::string kNoEquals = "Отсутствует символ \"=\"";
const std::string kBadAccount = "Номер счета должен быть целым числом";
const std::string kBadLot = "Лот должен быть целым числом";

TEST(ReplaceList, ParsesLinesAsTheExamplesSay) {
  struct Case {
    std::string line;
    Lines from, to, lotCode, lotSize;
    Lines messages;  // suffixes, all for line 1
  };
  // Codes before "=" are stored in reverse order, each paired with the same value. For example,
  // "Z,AS,P,075,121,A=002" gives A,121,075,P,AS,Z, and then PP follows. The split is at the last
  // "=", so "A=B=002" keeps "A=B" as the code. A bad item is reported and skipped while the rest
  // of the line is kept. A line without a final ";" is dropped whole.
  const Case cases[] = {
      {"$Z,AS,P,075,121,A=002;PP=003;", {"A", "121", "075", "P", "AS", "Z", "PP"},
       {"002", "002", "002", "002", "002", "002", "003"}, {}, {}, {}},
      {"$A=1;B=2", {}, {}, {}, {}, {kNoSemicolon}},
      {"$A=x;B=2;", {"B"}, {"2"}, {}, {}, {kBadAccount}},
      {"$A=1;;", {"A"}, {"1"}, {}, {}, {kNoEquals}},
      {"$;", {}, {}, {}, {}, {kNoEquals}},
      {"$", {}, {}, {}, {}, {kNoSemicolon}},
      {"$=002;", {""}, {"002"}, {}, {}, {}},
      {"$A=B=002;", {"A=B"}, {"002"}, {}, {}, {}},
      {"$A=007;", {"A"}, {"007"}, {}, {}, {}},
      {"$A,,B=5;", {"B", "", "A"}, {"5", "5", "5"}, {}, {}, {}},
      {"$ A = 1;", {" A "}, {" 1"}, {}, {}, {}},   // codes are not trimmed
      {"$A=1 ;", {}, {}, {}, {}, {kBadAccount}},   // nothing may follow the digits
      {"$A=$1F;", {}, {}, {}, {}, {kBadAccount}},  // whole numbers are decimal
      {"$A=0x10;", {}, {}, {}, {}, {kBadAccount}},
      {"@A=-5;B=+7;", {}, {}, {"A", "B"}, {"-5", "+7"}, {}},
      {"$A=;", {}, {}, {}, {}, {kBadAccount}},
      {"$A=99999999999;", {}, {}, {}, {}, {kBadAccount}},
      {" $A=1;", {}, {}, {}, {}, {kBadFirst}},
      {"#A=1;", {}, {}, {}, {}, {kBadFirst}},
      {"@ABC=1.5;", {}, {}, {}, {}, {kBadLot}},
      {"@ABC,DEF=10;", {}, {}, {"DEF", "ABC"}, {"10", "10"}, {}},
      {"   ", {}, {}, {}, {}, {}},
      {"\t\r\n", {}, {}, {}, {}, {}},
      {"$A;B=1;C=2=x;", {"B"}, {"1"}, {}, {}, {kNoEquals, kBadAccount}},
  };
  // A fresh presenter and fresh lists per case stop messages and entries from one case leaking
  // into the next.
  for (const auto& c : cases) {
    ScriptedPresenter p;
    ReplaceLists lists;
    lists.ParseReplaceLine(c.line, 1);
    EXPECT_EQ(lists.ReplaceFromList, c.from) << c.line;
    EXPECT_EQ(lists.ReplaceToList, c.to) << c.line;
    EXPECT_EQ(lists.LotCodeList, c.lotCode) << c.line;
    EXPECT_EQ(lists.LotSizeList, c.lotSize) << c.line;
    Lines want;
    for (const auto& m : c.messages) want.push_back(Msg(1, m));
    EXPECT_EQ(p.texts(), want) << c.line;
    // Every format message is shown as an error.
    for (const auto& shown : p.shown()) EXPECT_EQ(shown.kind, TMessKind::mkError);
  }
}

TEST(ReplaceList, BuildNumbersLinesAndLookupTakesTheFirstMatch) {
  ScriptedPresenter p;
  ReplaceLists lists;
  lists.ReplaceFromList = {"stale"};
  lists.ReplaceToList = {"0"};
  // "ИВАНОВ" and "иванов" in Windows-1251
  lists.BuildFromLines({"$X=1;\xC8\xC2\xC0\xCD\xCE\xC2=7;", "", "$x=2;", "bad", "$Q=1", "$X,y=3;"});
  EXPECT_EQ(p.texts(), (Lines{Msg(4, kBadFirst), Msg(5, kNoSemicolon)}));
  EXPECT_EQ(lists.ReplaceFromList.size(), lists.ReplaceToList.size());
  EXPECT_EQ(lists.FindReplace("X"), 0);
  EXPECT_EQ(lists.FindReplace("x"), 0);
  EXPECT_EQ(lists.ReplaceToList[static_cast<size_t>(lists.FindReplace("x"))], "1");
  EXPECT_EQ(lists.FindReplace("\xE8\xE2\xE0\xED\xEE\xE2"), 1);
  EXPECT_EQ(lists.FindReplace("Y"), 3);
  EXPECT_EQ(lists.FindReplace("stale"), -1);
  EXPECT_EQ(lists.FindReplace(""), -1);
  EXPECT_EQ(lists.FindReplace("X "), -1);

  // The index follows the list: appends, a cut, and a rebuild.
  lists.ParseReplaceLine("$NEW=9;", 7);
  // A line parsed after the build is found at the end of the list without rebuilding anything.
  EXPECT_EQ(lists.FindReplace("new"), static_cast<int>(lists.ReplaceFromList.size()) - 1);
  // Cutting both lists makes the dropped codes unfindable.
  lists.ReplaceFromList.resize(1);
  lists.ReplaceToList.resize(1);
  EXPECT_EQ(lists.FindReplace("new"), -1);
  EXPECT_EQ(lists.FindReplace("x"), 0);
  // The entry changed in place is looked up only after InvalidateIndex has been called.
  lists.ReplaceFromList[0] = "Z";  // changed in place, then looked up
  lists.InvalidateIndex();
  EXPECT_EQ(lists.FindReplace("z"), 0);
  EXPECT_EQ(lists.FindReplace("x"), -1);
  // Clear empties the lot lists too, not only the replace pair.
  lists.Clear();
  EXPECT_EQ(lists.FindReplace("z"), -1);
  EXPECT_TRUE(lists.LotCodeList.empty());
}

// There are 20000 entries with codes c0..c4999, each repeated four times. The first "c97" sits at
// index 97, so each sampled lookup must return its own number, even in upper case.
TEST(ReplaceList, LookupAmongManyCodesWithDuplicates) {
  ReplaceLists lists;
  for (int i = 0; i < 20000; ++i) {
    lists.ReplaceFromList.push_back(Concat({"c", std::to_string(i % 5000)}));
    lists.ReplaceToList.push_back(std::to_string(i));
  }
  for (int i = 0; i < 5000; i += 97) EXPECT_EQ(lists.FindReplace("C" + std::to_string(i)), i);
  EXPECT_EQ(lists.FindReplace("c5000"), -1);
}

// Each test gets its own scratch folder, with the list file at a fixed name inside it.
class ReplaceListSection : public ::testing::Test {
 protected:
  void WriteFile(const std::string& text) const { testing::WriteBytes(path_, text); }
  testing::ScratchDir dir_{"rts_list"};
  std::string path_ = dir_.File("list");
};

// Writing the section replaces all of it, so the old Item9 disappears. Reading with a lower-case
// section name still finds it, and the read replaces what the vector held.
TEST_F(ReplaceListSection, WriteThenReadKeepsTheLinesInOrder) {
  const Lines lines = {"$Z,AS,P,075,121,A=002;PP=003;", "", "@ABC,DEF=10;", "\xC0\xC1=1;"};
  {
    IniFile ini(path_);
    ini.WriteString("ReplaceList", "Item9", "old");
    WriteListSection(ini, "ReplaceList", lines);
    ini.Save();
  }
  EXPECT_EQ(testing::ReadBytes(path_),
            "[ReplaceList]\r\nCount=4\r\nItem0=$Z,AS,P,075,121,A=002;PP=003;\r\nItem1=\r\n"
            "Item2=@ABC,DEF=10;\r\nItem3=\xC0\xC1=1;\r\n");
  const IniFile back(path_);
  Lines read = {"previous"};
  ReadListSection(back, "replacelist", read);
  EXPECT_EQ(read, lines);
}

// In A, Item1 is missing and the others close up. Item5 lies beyond Count and is ignored, and
// Item01 is not a valid index. In E, key case is ignored and the first duplicate key wins.
TEST_F(ReplaceListSection, ReadRules) {
  WriteFile(
      "[A]\nCount=3\nItem0=$X=1;\nItem2=$Y=2;Q;\nItem5=beyond\nItem01=not an index\n"
      "[B]\nCount=x\nItem0=$X=1;\n"
      "[C]\nCount=-1\n"
      "[D]\nCount=0\nItem0=$X=1;\n"
      "[E]\nCount=2000000000\nITEM1=second\nitem0=first\nItem1=shadowed\n");
  const IniFile ini(path_);
  Lines lines = {"previous"};
  ReadListSection(ini, "A", lines);
  EXPECT_EQ(lines, (Lines{"$X=1;", "$Y=2;Q;"}));
  {
    // The missing item moves the later line up, and its messages with it.
    ScriptedPresenter p;
    ReplaceLists lists;
    lists.BuildFromLines(lines);
    EXPECT_EQ(p.texts(), (Lines{Msg(2, kNoEquals)}));
  }
  // A Count that is not a number, a negative Count, or a missing section leaves the vector
  // untouched, while Count=0 empties it.
  for (const char* keep : {"B", "C", "missing"}) {
    Lines kept = {"previous"};
    ReadListSection(ini, keep, kept);
    EXPECT_EQ(kept, (Lines{"previous"})) << keep;
  }
  ReadListSection(ini, "D", lines);
  EXPECT_TRUE(lines.empty());
  ReadListSection(ini, "E", lines);
  EXPECT_EQ(lines, (Lines{"first", "second"}));
}

// A trailing line ending adds no empty line, whereas "\n\r\n" in the middle gives one.
TEST_F(ReplaceListSection, ReadListFileSplitsLfCrLfAndCr) {
  WriteFile("$A=1;\r\n@B=2;\n\r\n\xC0=3;");
  EXPECT_EQ(ReadListFile(path_), (Lines{"$A=1;", "@B=2;", "", "\xC0=3;"}));
  WriteFile("$A=1;\n");
  EXPECT_EQ(ReadListFile(path_), (Lines{"$A=1;"}));
  WriteFile("$A=1;\r@B=2;\r\r$C=3;\r");  // CR only
  EXPECT_EQ(ReadListFile(path_), (Lines{"$A=1;", "@B=2;", "", "$C=3;"}));
  WriteFile("");
  EXPECT_TRUE(ReadListFile(path_).empty());
}

// A list file that cannot be read is never taken as an empty list.
TEST_F(ReplaceListSection, UnreadableListFileIsRefusedWithTheReason) {
  // Each case must throw with the path and a reason. The reason is the system's error text, or a
  // fixed text for a file that is not regular or is over the size limit.
  std::filesystem::create_directory(dir_ / "folder");
  const std::string big = dir_.File("big");
  WriteFile("$A=1;\n");
  std::filesystem::copy_file(path_, big);
  // (16 << 20) + 1 bytes is one byte over 16 MiB.
  std::filesystem::resize_file(big, (16u << 20) + 1);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir_.File("folder"), "Is a directory"},
      {"/dev/zero", "не обычный файл"},
      {"/proc/self/mem", "Input/output error"},
      {big, "файл больше 16 МБ"},
      {dir_.File("none"), "No such file or directory"},
  };
  // If the read does not throw, the message stays empty and the comparison fails.
  for (const Case& c : cases) {
    std::string message;
    try {
      ReadListFile(c.path);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Не могу прочитать файл " + c.path + ": " + c.reason) << c.path;
  }
}

// The one way the stored list is loaded: from the settings section, or
// from a list file when one is named; format errors numbered by line.
TEST_F(ReplaceListSection, LoadReplaceListsFromTheSectionOrAFile) {
  IniFile ini(dir_.File("rts.INI"));
  WriteListSection(ini, "ReplaceList", {"$A=1;", "bad", "@L=10;"});
  ReplaceLists lists;
  lists.ReplaceFromList = {"old"};
  lists.ReplaceToList = {"0"};
  {
    ScriptedPresenter p;
    LoadReplaceLists(ini, lists);
    EXPECT_EQ(p.texts(), (Lines{Msg(2, kBadFirst)}));
  }
  EXPECT_EQ(lists.ReplaceFromList, (Lines{"A"}));
  EXPECT_EQ(lists.LotCodeList, (Lines{"L"}));

  WriteFile("$B=2;\r\n$C=x;\r\n");
  {
    ScriptedPresenter p;
    // A named file is used instead of the section. The lot list is emptied because the file has no
    // "@" lines.
    LoadReplaceLists(ini, lists, path_);
    EXPECT_EQ(p.texts(), (Lines{Msg(2, kBadAccount)}));
  }
  EXPECT_EQ(lists.ReplaceFromList, (Lines{"B"}));
  EXPECT_TRUE(lists.LotCodeList.empty());

  // An unreadable file leaves the lists as they were.
  EXPECT_THROW(LoadReplaceLists(ini, lists, dir_.File("none")), std::runtime_error);
  EXPECT_EQ(lists.ReplaceFromList, (Lines{"B"}));

  // No section: empty lists, without a message.
  ScriptedPresenter p;
  // A missing section yields empty lists and shows nothing.
  LoadReplaceLists(IniFile(dir_.File("other.INI")), lists);
  EXPECT_TRUE(lists.ReplaceFromList.empty());
  EXPECT_TRUE(p.texts().empty());
}

}  // namespace
}  // namespace rts
