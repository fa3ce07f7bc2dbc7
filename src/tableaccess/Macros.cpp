/*
 * Walks each line byte by byte, counting the quote characters seen so far, and at an unquoted '%'
 * followed by at least one name byte writes the macro's value in place of "%NAME". Every other
 * byte is copied as it is.
 */
#include "tableaccess/Macros.h"

#include "Utils/Text1251.h"

namespace rts {

namespace {

bool IsMacroEnd(char c) {
  return c == ' ' || c == ',' || c == ';' || c == ')' || c == '.' || c == '\r' || c == '\n';
}

}  // namespace

std::string ExpandMacros(const std::vector<std::string>& lines,
                         const std::vector<std::pair<std::string, std::string>>& macros) {
  auto value = [&macros](const std::string& name) -> std::string {
    for (const auto& [n, v] : macros)
      if (SameText1251(n, name)) return v;
    return "0=0";
  };
  std::string out;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out += '\n';
    const std::string& line = lines[l];
    int quotes = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\'' || c == '"') ++quotes;
      if (c == '%' && quotes % 2 == 0) {
        size_t j = i + 1;
        while (j < line.size() && !IsMacroEnd(line[j])) ++j;
        // A '%' followed at once by an end character, or standing last on its line, is copied
        // unchanged.
        if (j > i + 1) {
          out += value(line.substr(i + 1, j - i - 1));
          // Leaves i before the end character, so the loop's ++i reaches it and copies it.
          i = j - 1;
          continue;
        }
      }
      out += c;
    }
  }
  return out;
}

}  // namespace rts
