/*
 * Helpers on single-byte strings built on two shared routines. Part applies the unit's copy rule
 * once, and both PosIn and CopyFrom build on it. ForEachLine finds line ends once, and both
 * SplitLines and WithLfLineEnds build on it. The date name tables are chosen through one
 * file-level pointer: SetRussianDateNames switches it and CurrentDateNames reads it, so every
 * caller sees the same set.
 */
#include "Utils/Utils.h"

#include <algorithm>

namespace rts {

CharSet MakeCharSet(std::string_view members) {
  CharSet set;
  // The cast to unsigned char sends bytes 0x80-0xFF to bits 128-255 instead of a negative index.
  for (char c : members) set.set(static_cast<unsigned char>(c));
  return set;
}

const CharSet FieldDelims = MakeCharSet("\t ");
const CharSet BlankChars = MakeCharSet("\t\n\r ");

uint16_t WordMax(uint16_t a, uint16_t b) { return a > b ? a : b; }
int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t IfInt(bool flag, int32_t a, int32_t b) { return flag ? a : b; }
std::string IfStr(bool flag, const std::string& a, const std::string& b) { return flag ? a : b; }

int LastPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || sub.size() > s.size()) return 0;
  // The last start position is the last occurrence, overlapping or not.
  const size_t at = s.rfind(sub);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void ReplaceChar(std::string& s, char from, char to) {
  if (from == to) return;
  std::replace(s.begin(), s.end(), from, to);
}

std::string RepeatChar(char ch, int n) {
  if (n <= 0) return {};
  return std::string(static_cast<size_t>(n), ch);
}

// The part of s that starts at the 1-based `from` and is `count` long, by
// the copy rule of this unit; count < 0 gives "".
static std::string_view Part(std::string_view s, int from, long long count) {
  if (count < 0) return {};
  if (from < 1) from = 1;
  // A start past the last character yields an empty view.
  if (static_cast<size_t>(from) > s.size()) return {};
  const size_t start = static_cast<size_t>(from) - 1;
  const size_t room = s.size() - start;
  // count is compared as unsigned long long so a large count is never cut short by narrowing. For
  // "abcdef", from 3, count 10: start 2, room 4, giving "cdef".
  return s.substr(start, static_cast<unsigned long long>(count) < room ? static_cast<size_t>(count) : room);
}

int PosIn(std::string_view sub, std::string_view s, int from, int count) {
  if (sub.empty()) return 0;
  std::string_view part = Part(s, from, count);
  const size_t at = part.find(sub);
  if (at == std::string_view::npos) return 0;
  // part.data() - s.data() is where the part starts in s. For sub "c" in "abcabc" from 4, count 3,
  // the part is "abc" at offset 3 and "c" is found at 2, so the result is 6.
  return static_cast<int>(part.data() - s.data() + at) + 1;
}

std::string CopyFrom(std::string_view s, int from, int count) {
  // Count 0 means to the end: s.size() always covers whatever follows `from`.
  if (count == 0) return std::string(Part(s, from, static_cast<long long>(s.size())));
  return std::string(Part(s, from, count));
}

bool IsBlank(std::string_view s) {
  // An empty s has no character to fail the test, so it counts as blank.
  for (char c : s)
    if (!BlankChars.test(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view ExtractField(std::string_view s, const CharSet& delims, int n) {
  if (n <= 0) return {};
  size_t start = 0;
  for (int seen = 0; seen < n - 1; ++seen) {
    while (start < s.size() && !delims.test(static_cast<unsigned char>(s[start]))) ++start;
    // For n = 3 in "a\tb", only one delimiter exists, so the result is empty.
    if (start >= s.size()) return {};  // fewer than n - 1 delimiters
    ++start;                           // past the delimiter
  }
  // "a\t" with n = 2: start reaches the end, so the second field is empty.
  if (start >= s.size()) return {};    // the (n-1)-th delimiter ended s
  size_t end = start;
  while (end < s.size() && !delims.test(static_cast<unsigned char>(s[end]))) ++end;
  // In "a\t\tb", field 2 starts on the second tab and is empty, and field 3 is "b".
  return s.substr(start, end - start);
}

namespace {

// Calls `line` with each line of `text` and whether a line end follows it.
template <class Line>
void ForEachLine(std::string_view text, Line line) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      // The last line has no line end after it.
      line(text.substr(start), false);
      return;
    }
    line(text.substr(start, end - start), true);
    // CR LF is skipped as one line end, while a lone CR or LF counts alone. After a final line
    // end, start equals the size and the loop stops, so no empty line follows: "a\r\nb\rc\n" gives
    // a, b and c.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&lines](std::string_view line, bool) { lines.emplace_back(line); });
  return lines;
}

std::string WithLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachLine(text, [&out](std::string_view line, bool ended) {
    out += line;
    // Each line end becomes one LF: "a\r\nb" gives "a\nb".
    if (ended) out += '\n';
  });
  return out;
}

std::string UnquoteFileName(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::string(text);
  // The opening quote is dropped and at most 256 characters are kept. pop_back then removes the
  // last one kept, so "\"a.txt\"" gives "a.txt".
  std::string rest(text.substr(1, 256));
  if (!rest.empty()) rest.pop_back();
  return rest;
}

std::string StripTrailingDigits(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] >= '0' && s[end - 1] <= '9') --end;
  return std::string(s.substr(0, end));
}

namespace {

const DateNames kDefaultNames = {
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
};

const DateNames kRussianNames = {
    {"Вск", "Пнд", "Втр", "Срд", "Чтв", "Птн", "Сбт"},
    {"Янв", "Фев", "Мар", "Апр", "Май", "Июн", "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"},
    {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
     "Октябрь", "Ноябрь", "Декабрь"},
};

// Until SetRussianDateNames runs, the English tables are in force.
const DateNames* gDateNames = &kDefaultNames;

}  // namespace

void SetRussianDateNames() { gDateNames = &kRussianNames; }

const DateNames& CurrentDateNames() { return *gDateNames; }

std::string Concat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  // The sizes are summed first so that the single reserve fits the whole result.
  for (std::string_view p : parts) n += p.size();
  std::string s;
  s.reserve(n);
  for (std::string_view p : parts) s.append(p);
  return s;
}

}  // namespace rts
