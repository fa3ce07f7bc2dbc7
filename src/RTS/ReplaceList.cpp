/*
 * Parses the substitution and lot rules into parallel lists. It looks up substitution codes
 * without regard to case through a lazily built hash index. It also reads and writes the rules as
 * a numbered settings section or a text file. LoadReplaceLists takes the lines from the file or
 * the section and hands them to BuildFromLines. BuildFromLines clears the lists and parses each
 * line, reporting format errors through ErrorMess and going on.
 */
#include "RTS/ReplaceList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Utils/Convert.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "Utils/TextFile.h"
#include "Utils/Utils.h"

namespace rts {

namespace {

void FormatError(int lineNumber, const char* suffix) {
  ErrorMess("Ошибка формата  в строке " + std::to_string(lineNumber) + ". файла подстановок. " +
            suffix);
}

}  // namespace

size_t ReplaceLists::FoldedHash::operator()(std::string_view s) const {
  // Each byte is hashed after UpperChar1251, so case variants that fold to the same upper-case
  // bytes share a bucket.
  size_t h = 14695981039346656037ull;  // FNV-1a over the upper-cased bytes
  for (char c : s) {
    h ^= UpperChar1251(static_cast<unsigned char>(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool ReplaceLists::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return SameText1251(a, b);
}

void ReplaceLists::ParseReplaceLine(const std::string& line, int lineNumber) {
  if (IsBlank(line)) return;
  const char kind = line[0];
  if (kind != '$' && kind != '@') {
    FormatError(lineNumber, "Начальный символ строки должен быть \"$\" или \"@\"");
    return;
  }
  const std::string_view body = std::string_view(line).substr(1);
  // An entry must end with ";", so a line lacking the final one is rejected whole.
  if (body.empty() || body.back() != ';') {
    FormatError(lineNumber, "Нет завершающего символа \";\"");
    return;
  }
  size_t start = 0;
  while (start < body.size()) {
    // Empty text between two ";" becomes an entry of its own and fails for lack of "=".
    const size_t end = body.find(';', start);  // found: the body ends with ";"
    ParseEntry(body.substr(start, end - start), lineNumber, kind == '@');
    start = end + 1;
  }
}

void ReplaceLists::ParseEntry(std::string_view entry, int lineNumber, bool lot) {
  // The last "=" splits the entry: "A=B=5" gives the code "A=B" and the value "5".
  const size_t eq = entry.rfind('=');
  if (eq == std::string_view::npos) {
    FormatError(lineNumber, "Отсутствует символ \"=\"");
    return;
  }
  const std::string value(entry.substr(eq + 1));
  int32_t number = 0;
  // The value must read as an int32 but is stored as its text.
  if (!TryDecimalTextToInt32(value, number)) {
    FormatError(lineNumber, lot ? "Лот должен быть целым числом"
                                : "Номер счета должен быть целым числом");
    return;
  }
  auto& codes = lot ? LotCodeList : ReplaceFromList;
  auto& values = lot ? LotSizeList : ReplaceToList;
  // Codes go in from the last to the first.
  std::string_view rest = entry.substr(0, eq);
  for (;;) {
    const size_t comma = rest.rfind(',');
    if (comma == std::string_view::npos) break;
    codes.emplace_back(rest.substr(comma + 1));
    values.push_back(value);
    rest = rest.substr(0, comma);
  }
  codes.emplace_back(rest);
  values.push_back(value);
}

void ReplaceLists::BuildFromLines(const std::vector<std::string>& lines) {
  // Clearing first means a rule can never survive from an earlier build.
  Clear();
  for (size_t i = 0; i < lines.size(); ++i) ParseReplaceLine(lines[i], static_cast<int>(i) + 1);
}

void ReplaceLists::Clear() {
  ReplaceFromList.clear();
  ReplaceToList.clear();
  LotCodeList.clear();
  LotSizeList.clear();
  InvalidateIndex();
}

void ReplaceLists::InvalidateIndex() const {
  index_.clear();
  indexed_ = 0;
}

void ReplaceLists::PrepareConcurrentLookups() const {
  InvalidateIndex();
  // The empty code builds the whole index without being found.
  FindReplace(std::string_view());
}

int ReplaceLists::FindReplace(std::string_view code) const {
  if (ReplaceFromList.empty()) return -1;
  // indexed_ counts how many items are already in the index. A list shorter than that count was
  // cut, so the index is rebuilt from scratch.
  if (indexed_ > ReplaceFromList.size()) InvalidateIndex();  // the list was cut
  if (indexed_ < ReplaceFromList.size()) {
    index_.reserve(ReplaceFromList.size());
    for (; indexed_ < ReplaceFromList.size(); ++indexed_)
      index_.emplace(ReplaceFromList[indexed_], static_cast<int>(indexed_));  // first one stays
  }
  const auto it = index_.find(code);
  if (it == index_.end()) return -1;
  // An item changed in place since the index was built: rebuild once.
  const size_t at = static_cast<size_t>(it->second);
  // A stale hit, such as an item edited in place, clears the index and looks up again on one built
  // from the lists as they stand.
  if (at >= ReplaceFromList.size() || !SameText1251(ReplaceFromList[at], code)) {
    InvalidateIndex();
    return FindReplace(code);
  }
  return it->second;
}

void ReadListSection(const IniFile& ini, const std::string& section, std::vector<std::string>& lines) {
  // Count reads as -1 when missing, which leaves lines untouched.
  const int count = ini.ReadInteger(section, "Count", -1);
  if (count < 0) return;
  lines.clear();
  // The items present, by index.  Walking the stored keys rather than
  // 0 .. Count-1 keeps a damaged Count (say 2000000000) from stalling.
  std::vector<std::pair<int, std::string>> items;
  for (const std::string& key : ini.SectionKeys(section)) {
    if (key.size() < 5 || !SameText1251(std::string_view(key).substr(0, 4), "Item")) continue;
    const std::string_view digits = std::string_view(key).substr(4);
    // Up to 10 digits without a leading zero, so "Item0" counts and "Item07" does not. An index of
    // 10 digits that passes int fails the test against Count before the cast.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    long long index = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      index = index * 10 + (c - '0');
    }
    if (!ok || index >= count) continue;
    items.emplace_back(static_cast<int>(index), ini.ReadString(section, key, ""));
  }
  // Keys differing only in case name one item; the first stored one counts.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              items.end());
  lines.reserve(items.size());
  for (auto& item : items) lines.push_back(std::move(item.second));
}

void WriteListSection(IniFile& ini, const std::string& section, const std::vector<std::string>& lines) {
  // Erasing first drops items beyond the new Count.
  ini.EraseSection(section);
  ini.WriteInteger(section, "Count", static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) ini.WriteString(section, "Item" + std::to_string(i), lines[i]);
}

std::vector<std::string> ReadListFile(const std::string& path) {
  std::string text;
  // Any read failure is reported with the text of ENOENT.
  if (!ReadTextFile(path, text)) throw std::runtime_error(CannotReadFileText(path, std::strerror(ENOENT)));
  return SplitLines(text);
}

void LoadReplaceLists(const IniFile& settings, ReplaceLists& lists,
                      const std::optional<std::string>& listFile) {
  std::vector<std::string> lines;
  // The lines are read before anything is cleared, so a throw leaves the lists as they were.
  if (listFile) lines = ReadListFile(*listFile);
  else ReadListSection(settings, kReplaceListSection, lines);
  lists.BuildFromLines(lines);
}

}  // namespace rts
