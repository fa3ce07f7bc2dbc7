// The substitution and lot list on any bytes as a list file
// (rtsbatch --replace-list): read as the tool reads it, built into the four
// lists with the messages going to a silent presenter, looked up, and kept
// in a settings section and read back.
//
// Promises checked: the lists of a pair have one length; every value is a
// whole number as written; a look-up finds the first item equal to the code
// without regard to case; no line gives more than one message per entry;
// the section gives back the lines it was given (trimmed of blanks, as the
// settings store keeps values).
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <string>
#include <vector>

#include "RTS/ReplaceList.h"
#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "settings/IniFile.h"

namespace {

using namespace rts;

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

void CheckPair(const std::vector<std::string>& codes, const std::vector<std::string>& values) {
  FUZZ_CHECK(codes.size() == values.size(), "a pair of lists of two lengths");
  for (const std::string& v : values) {
    int32_t n = 0;
    FUZZ_CHECK(TryDecimalTextToInt32(v, n), "value " + v + " is no whole number");
  }
}

// Each code's look-up against a walk through the list.
void CheckLookups(const ReplaceLists& lists) {
  const auto& from = lists.ReplaceFromList;
  const size_t n = std::min<size_t>(from.size(), 256);
  for (size_t i = 0; i < n; ++i) {
    size_t first = 0;
    while (!SameText1251(from[first], from[i])) ++first;
    FUZZ_CHECK(lists.FindReplace(from[i]) == static_cast<int>(first), "code " + from[i]);
  }
}

}  // namespace

RTS_FUZZ_TARGET(ReplaceList)(const uint8_t* data, size_t size) {
  fuzz::SilentPresenter& quiet = fuzz::Quiet();
  const fuzz::MemFile file(data, size);
  const size_t open = fuzz::OpenDescriptors();
  const std::vector<std::string> lines = ReadListFile(file.Path());
  FUZZ_CHECK(fuzz::OpenDescriptors() == open, "the list file left open");

  ReplaceLists lists;
  const size_t shownBefore = quiet.shown;
  lists.BuildFromLines(lines);
  size_t entries = 0;
  for (const std::string& line : lines) entries += 1 + static_cast<size_t>(std::count(line.begin(), line.end(), ';'));
  FUZZ_CHECK(quiet.shown - shownBefore <= entries, "more messages than entries");
  CheckPair(lists.ReplaceFromList, lists.ReplaceToList);
  CheckPair(lists.LotCodeList, lists.LotSizeList);
  CheckLookups(lists);

  // Kept in the settings section and read back (a store with no file).
  IniFile ini("/nonexistent/rts.INI");
  WriteListSection(ini, kReplaceListSection, lines);
  std::vector<std::string> back;
  ReadListSection(ini, kReplaceListSection, back);
  FUZZ_CHECK(back.size() == lines.size(), "lines read back");
  for (size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(back[i] == Trimmed(lines[i]), "line " + std::to_string(i + 1));
  return 0;
}
