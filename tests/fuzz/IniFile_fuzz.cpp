// The settings file on any bytes: read as the store reads it, its values
// taken as the programs take them (the main window's stored form, the
// substitution list), then saved and read again.
//
// Promises checked: what a saved file is read back as is what was saved (a
// second save writes the same bytes, every section keeps its keys and
// values); the stored form and the list section give back what was put in.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdio>
#include <string>
#include <vector>

#include "RTS/ReplaceList.h"
#include "settings/FormStorage.h"
#include "settings/IniFile.h"

namespace {

using namespace rts;

// The section names of a file the store wrote: its lines "[NAME]".
std::vector<std::string> SavedSections(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : fuzz::Split(text, '\n')) {
    if (line.size() >= 3 && line.front() == '[' && line.compare(line.size() - 2, 2, "]\r") == 0)
      names.push_back(line.substr(1, line.size() - 3));
  }
  return names;
}

void CheckSameStore(const IniFile& a, const IniFile& b, const std::vector<std::string>& sections) {
  for (const std::string& s : sections) {
    const std::vector<std::string> keys = a.SectionKeys(s);
    FUZZ_CHECK(keys == b.SectionKeys(s), "keys of [" + s + "]");
    for (const std::string& k : keys)
      FUZZ_CHECK(a.ReadString(s, k, "\x01") == b.ReadString(s, k, "\x02"), "[" + s + "] " + k);
  }
}

// The main window's stored form: restored, stored under another name and
// restored from there gives the same placement and values.
void CheckStoredForm(IniFile& ini) {
  static const char* const kControls[] = {
      "InFilenameEdit_Text",          "OutFilenameEdit_Text",          "TorgDateEdit_Text",
      "MinClientEdit_Text",           "MaxClientEdit_Text",            "BrokerAccEdit_Text",
      "WriteModeRadioGroup_ItemIndex", "SqueeseClientCheckBox_Checked", "SqueeseClaineCheckBox_Checked"};
  auto fresh = [] {
    FormPlacement p;
    p.screenW = 1280;
    p.screenH = 1024;
    return p;
  };
  StoredValues values, again;
  for (const char* key : kControls) {
    values.push_back({key, ""});
    again.push_back({key, "?"});
  }
  FormPlacement placement = fresh();
  if (!RestoreForm(ini, "TRTSForm", placement, values)) return;
  ini.ReadBool("TRTSForm", "SqueeseClientCheckBox_Checked", false);
  ini.ReadInteger("TRTSForm", "WriteModeRadioGroup_ItemIndex", -1);
  SaveForm(ini, "FuzzCopy", placement, false, values);
  FormPlacement back = fresh();
  FUZZ_CHECK(RestoreForm(ini, "FuzzCopy", back, again), "the copy restores");
  FUZZ_CHECK(back.flags == placement.flags && back.showCmd == placement.showCmd &&
                 back.minX == placement.minX && back.minY == placement.minY && back.maxX == placement.maxX &&
                 back.maxY == placement.maxY && back.left == placement.left && back.top == placement.top &&
                 back.right == placement.right && back.bottom == placement.bottom,
             "placement");
  for (size_t i = 0; i < values.size(); ++i) FUZZ_CHECK(again[i].text == values[i].text, values[i].key);
}

void CheckListSection(IniFile& ini) {
  std::vector<std::string> lines;
  ReadListSection(ini, kReplaceListSection, lines);
  ReplaceLists lists;
  lists.BuildFromLines(lines);
  WriteListSection(ini, "FuzzList", lines);
  std::vector<std::string> back;
  ReadListSection(ini, "FuzzList", back);
  FUZZ_CHECK(back == lines, "the list section read back");
}

}  // namespace

RTS_FUZZ_TARGET(IniFile)(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const std::string path = fuzz::Scratch().File("rts.INI");
  testing::WriteBytes(path, std::string(fuzz::Bytes(data, size)));
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::remove(path.c_str());
      std::remove((path + ".tmp").c_str());
    }
  } cleanup{path};

  const size_t open = fuzz::OpenDescriptors();
  IniFile read(path);
  read.Save();
  const std::string saved = testing::ReadBytes(path);
  IniFile reread(path);
  reread.Save();
  FUZZ_CHECK(testing::ReadBytes(path) == saved, "a second save writes other bytes");
  CheckSameStore(read, reread, SavedSections(saved));

  CheckStoredForm(read);
  CheckListSection(read);
  FUZZ_CHECK(fuzz::OpenDescriptors() == open, "a settings file left open");
  return 0;
}
