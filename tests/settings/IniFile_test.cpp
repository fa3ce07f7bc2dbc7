/*
 * Pins down the settings store's file format and failure rules: how lines are split and keys
 * matched on read, how values become integers and booleans, the exact bytes a save writes, and the
 * messages a refused read or save carries. Each test works in its own scratch folder with raw byte
 * helpers, so expected files are compared byte for byte. Reading happens in the IniFile
 * constructor, so a refused read surfaces as a std::runtime_error from construction. Saving goes
 * through a path+".tmp" file, and UpdateSettingsFile joins read, change and save into one call.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/ScratchDir.h"

namespace rts {
namespace {

namespace fs = std::filesystem;

// A scratch folder per test; Path names a file inside it, and Write and Read move raw bytes with
// no line end conversion.
class IniFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  static void Write(const std::string& path, const std::string& bytes) { testing::WriteBytes(path, bytes); }
  static std::string Read(const std::string& path) { return testing::ReadBytes(path); }

  testing::ScratchDir dir_{"rts_ini"};
};

// The message of a read refused, or "" when none was thrown.
std::string ReadFailure(const std::string& path) {
  try {
    IniFile ini(path);
  } catch (const std::runtime_error& e) {
    // The constructor alone reads the file, so any refusal is caught here.
    return e.what();
  }
  return "";
}

TEST_F(IniFileTest, ReadsLfAndCrLfFilesCaseInsensitivelyAndTrimmed) {
  // "Раздел"/"РАЗДЕЛ" and "Ключ"/"КЛЮЧ" in Windows-1251
  Write(Path("a.ini"),
        "junk before any section\n"
        "[TRTSForm]\r\n"
        "InFilenameEdit_Text=  /data/report.txt \t\r\n"
        "Count = 7\n"
        "not a key line\n"
        "\n"
        "  [ \xD0\xE0\xE7\xE4\xE5\xEB ]  \n"
        "\xCA\xEB\xFE\xF7=\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5\n"
        "dup=first\n"
        "DUP=second\n"
        "empty=");
  // Lines before the first section, lines without '=' and blank lines are dropped. Leading and
  // trailing blanks, tabs included, are cut from values and section names. A key repeated in
  // another case keeps its first value, and SectionKeys gives the keys in file order with their
  // own spelling.
  const IniFile ini(Path("a.ini"));
  EXPECT_EQ(ini.ReadString("trtsform", "INFILENAMEEDIT_TEXT", "d"), "/data/report.txt");
  EXPECT_EQ(ini.ReadInteger("TRTSForm", "count", -1), 7);
  // Case folding reaches the Windows-1251 letters of section and key names, while values keep
  // their bytes.
  EXPECT_EQ(ini.ReadString("\xD0\xC0\xC7\xC4\xC5\xCB", "\xCA\xCB\xDE\xD7", "d"),
            "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5");  // bytes as in the file
  EXPECT_EQ(ini.ReadString("\xF0\xE0\xE7\xE4\xE5\xEB", "dup", "d"), "first");
  EXPECT_TRUE(ini.HasKey("\xD0\xE0\xE7\xE4\xE5\xEB", "empty"));
  EXPECT_EQ(ini.ReadString("\xD0\xE0\xE7\xE4\xE5\xEB", "empty", "d"), "");
  EXPECT_FALSE(ini.HasKey("TRTSForm", "not a key line"));
  EXPECT_EQ(ini.ReadString("TRTSForm", "missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("nosection", "Count", "default"), "default");
  EXPECT_EQ(ini.SectionKeys("TRTSForm"), (std::vector<std::string>{"InFilenameEdit_Text", "Count"}));
}

TEST_F(IniFileTest, CrOnlyLineEndsSplitLikeLf) {
  // A lone CR ends a line just as LF does, and the empty line from \r\r adds no key.
  Write(Path("mac.ini"), "[s]\ra=1\rb=2\r\r[t]\rc=3");
  const IniFile ini(Path("mac.ini"));
  EXPECT_EQ(ini.SectionKeys("s"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ini.ReadInteger("s", "b", 0), 2);
  EXPECT_EQ(ini.ReadInteger("t", "c", 0), 3);
}

// A settings file that exists but cannot be read is refused with the
// system's reason: it is never taken as an empty store (which a later save
// would write over).
TEST_F(IniFileTest, UnreadableFileIsRefusedWithTheReason) {
  fs::create_directory(Path("folder.ini"));
  const std::string big = Path("big.ini");
  Write(big, "[ReplaceList]\r\nCount=0\r\n");
  // (16u << 20) + 1 is 16,777,217 bytes, just past the 16 MB limit.
  fs::resize_file(big, (16u << 20) + 1);  // over 16 MB
  struct Case {
    std::string path, reason;
  } cases[] = {
      {Path("folder.ini"), "Is a directory"},
      {"/dev/zero", "не обычный файл"},
      {"/proc/self/mem", "Input/output error"},  // a read that fails (EIO)
      {big, "файл больше 16 МБ"},
  };
  // Every message starts with the same prefix and the path, then gives the reason: the system's
  // text where a system call failed, and the store's own wording for a file that is not a regular
  // file or is too large.
  for (const Case& c : cases)
    EXPECT_EQ(ReadFailure(c.path), "Не могу прочитать файл " + c.path + ": " + c.reason) << c.path;
  EXPECT_EQ(ReadFailure(Path("none.ini")), "");  // a missing file is no failure
}

TEST_F(IniFileTest, MissingFileIsAnEmptyStore) {
  const IniFile ini(Path("none.ini"));
  EXPECT_FALSE(ini.HasKey("a", "b"));
  EXPECT_EQ(ini.ReadInteger("a", "b", 5), 5);
  EXPECT_TRUE(ini.SectionKeys("a").empty());
}

TEST_F(IniFileTest, IntegersAndBooleans) {
  Write(Path("b.ini"),
        "[s]\nn1=42\nn2=-3\nn3=abc\nn4=12abc\nn5=$10\nn6=\nn7=99999999999\n"
        "b1=True\nb2=false\nb3=1\nb4=0\nb5=TRUE\nb6=yes\nb7=2\n");
  const IniFile ini(Path("b.ini"));
  struct IntCase { const char* key; int want; };
  // A value parses whole or not at all: 12abc, an empty value and 99999999999 (past the int range)
  // give the default, while a leading $ reads hex, so $10 is 16.
  for (const IntCase c : {IntCase{"n1", 42}, {"n2", -3}, {"n3", -1}, {"n4", -1}, {"n5", 16},
                          {"n6", -1}, {"n7", -1}, {"none", -1}})
    EXPECT_EQ(ini.ReadInteger("s", c.key, -1), c.want) << c.key;
  struct BoolCase { const char* key; bool def, want; };
  // Only spellings taken as booleans override the default, so yes gives back whichever default was
  // passed; b7=2 with default true cannot show which way 2 goes.
  for (const BoolCase c : {BoolCase{"b1", false, true}, {"b2", true, false}, {"b3", false, true},
                           {"b4", true, false}, {"b5", false, true}, {"b6", false, false},
                           {"b6", true, true}, {"b7", true, true}, {"none", true, true}})
    EXPECT_EQ(ini.ReadBool("s", c.key, c.def), c.want) << c.key;
}

TEST_F(IniFileTest, WritesInOrderWithCrLfAndReadsBack) {
  const std::string path = Path("sub/dir/rts.INI");  // folder made on save
  {
    IniFile ini(path);
    ini.WriteString("TRTSForm", "B", "2");
    ini.WriteString("TRTSForm", "A", " spaced ");
    ini.WriteInteger("Other", "N", -7);
    ini.WriteString("trtsform", "b", "changed");  // existing key keeps its place and spelling
    ini.WriteBool("TRTSForm", "Flag", true);
    ini.WriteBool("Other", "Off", false);
    ini.WriteString("Other", "Cyr", "\xC0\xE1\xE2");
    ini.Save();
  }
  // Sections and keys keep first-write order, lines end in CRLF, and booleans are written True and
  // False. A value is written with its blanks, though the read below trims them.
  EXPECT_EQ(Read(path),
            "[TRTSForm]\r\nB=changed\r\nA= spaced \r\nFlag=True\r\n"
            "[Other]\r\nN=-7\r\nOff=False\r\nCyr=\xC0\xE1\xE2\r\n");
  // Save writes path+".tmp" first, and none is left once it succeeds.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  const IniFile back(path);
  EXPECT_EQ(back.ReadString("TRTSForm", "A", ""), "spaced");
  EXPECT_EQ(back.ReadInteger("Other", "N", 0), -7);
  EXPECT_TRUE(back.ReadBool("TRTSForm", "Flag", false));
  EXPECT_FALSE(back.ReadBool("Other", "Off", true));
  EXPECT_EQ(back.ReadString("Other", "Cyr", ""), "\xC0\xE1\xE2");
}

TEST_F(IniFileTest, EraseSectionRemovesItWholly) {
  IniFile ini(Path("c.ini"));
  ini.WriteString("ReplaceList", "Count", "1");
  ini.WriteString("ReplaceList", "Item0", "$A=1;");
  ini.WriteString("Keep", "k", "v");
  // Erasing matches the section name without regard to case and drops every key, so a later write
  // starts the section anew after Keep.
  ini.EraseSection("REPLACELIST");
  EXPECT_FALSE(ini.HasKey("ReplaceList", "Count"));
  ini.WriteString("ReplaceList", "Count", "0");  // comes back at the end
  ini.Save();
  EXPECT_EQ(Read(Path("c.ini")), "[Keep]\r\nk=v\r\n[ReplaceList]\r\nCount=0\r\n");
  ini.EraseSection("not there");  // harmless
}

TEST_F(IniFileTest, LineBreaksInValuesCannotForgeKeys) {
  IniFile ini(Path("d.ini"));
  ini.WriteString("s", "Text", "a\r\n[evil]\r\nCount=99");
  ini.Save();
  const IniFile back(Path("d.ini"));
  EXPECT_EQ(back.SectionKeys("s"), (std::vector<std::string>{"Text"}));
  EXPECT_FALSE(back.HasKey("evil", "Count"));
  // The check compares with what the in-memory store gives for Text, so what counts is that save
  // and read agree and that the line breaks open no section or key.
  EXPECT_EQ(back.ReadString("s", "Text", ""), ini.ReadString("s", "Text", ""));
}

TEST_F(IniFileTest, FailedSaveThrowsAndKeepsTheOldFile) {
  const std::string path = Path("e.ini");
  Write(path, "[s]\r\nk=old\r\n");
  fs::create_directory(path + ".tmp");  // the temporary file cannot be made
  IniFile ini(path);
  ini.WriteString("s", "k", "new");
  // Save throws instead of writing e.ini directly, so the old content remains.
  EXPECT_THROW(ini.Save(), std::runtime_error);
  EXPECT_EQ(Read(path), "[s]\r\nk=old\r\n");
}

// Saving the settings reads the file, writes the changes into it and saves
// it in one step; whatever stops it (the file cannot be read, so it is never
// written over; the folder is a file; the file cannot be written) is one
// message naming the file and the reason, and the file stays as it was.
TEST_F(IniFileTest, SavingThatFailsSaysSoNamingTheFileAndTheReason) {
  Write(Path("plain"), "x");
  fs::create_directory(Path("folder.ini"));
  Write(Path("tmp.ini"), "[s]\r\nk=old\r\n");
  fs::create_directory(Path("tmp.ini.tmp"));
  struct Case {
    std::string path, reason;
  } cases[] = {
      {Path("plain/rts.INI"), "Not a directory"},
      {Path("folder.ini"), "Is a directory"},
      {"/dev/zero", "не обычный файл"},
      {Path("tmp.ini"), "Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      // Each case stops at a different step. plain is a file, so a path under it fails; folder.ini
      // and /dev/zero fail on read; tmp.ini fails because its .tmp is a directory.
      UpdateSettingsFile(c.path, [](IniFile& ini) { ini.WriteString("s", "k", "new"); });
      ADD_FAILURE() << c.path << " saved";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Не могу сохранить настройки в файл " + c.path + ": " + c.reason);
    }
  }
  EXPECT_EQ(Read(Path("tmp.ini")), "[s]\r\nk=old\r\n");
  EXPECT_EQ(Read(Path("plain")), "x");

  // A file that can be saved: the changes made on what was read.
  const IniFile saved = UpdateSettingsFile(Path("ok.ini"), [](IniFile& ini) { ini.WriteString("s", "k", "v"); });
  EXPECT_EQ(saved.ReadString("s", "k", ""), "v");
  UpdateSettingsFile(Path("ok.ini"), [](IniFile& ini) { ini.WriteString("t", "n", "2"); });
  EXPECT_EQ(Read(Path("ok.ini")), "[s]\r\nk=v\r\n[t]\r\nn=2\r\n");
}

TEST(IniFileLocation, DefaultSettingsPath) {
  // The pointer from getenv may not survive setenv, so each old value is copied before the
  // variables change.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  // XDG_CONFIG_HOME wins when it is set; without it the path falls back to HOME/.config.
  EXPECT_EQ(DefaultSettingsPath(), "/tmp/cfg/rts.INI");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/op", 1);
  EXPECT_EQ(DefaultSettingsPath(), "/home/op/.config/rts.INI");
  // Puts back the values the test found, where there were any.
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace rts
