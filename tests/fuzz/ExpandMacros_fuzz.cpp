// The macro expansion of the query object on any statement lines and macros.
//
// The input is lines (LF-separated).  Its first byte, modulo 4, tells how
// many of the first lines define macros ("NAME=VALUE"); the other lines are
// the statement.
//
// Promises checked: a statement without "%" comes out as its lines joined
// by line feeds; when no macro value holds a quote, a "%" or a line break,
// expanding the result again changes nothing (a "%" left standing is one
// the rules keep: inside quotes, or not followed by a name).
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <string>
#include <utility>
#include <vector>

#include "tableaccess/Query.h"

namespace {

using Macros = std::vector<std::pair<std::string, std::string>>;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

RTS_FUZZ_TARGET(ExpandMacros)(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t macroLines = data[0] % 4;
  std::vector<std::string> lines = rts::fuzz::Split(rts::fuzz::Bytes(data + 1, size - 1), '\n');
  Macros macros;
  bool plainValues = true;
  while (!lines.empty() && macros.size() < macroLines) {
    const std::string& def = lines.front();
    const size_t eq = def.find('=');
    macros.emplace_back(def.substr(0, eq), eq == std::string::npos ? std::string() : def.substr(eq + 1));
    if (macros.back().second.find_first_of("'\"%\r\n") != std::string::npos) plainValues = false;
    lines.erase(lines.begin());
  }

  const std::string expanded = rts::ExpandMacros(lines, macros);
  const std::string joined = Joined(lines);
  if (joined.find('%') == std::string::npos) FUZZ_CHECK(expanded == joined, "a statement without macros changed");
  if (plainValues)
    FUZZ_CHECK(rts::ExpandMacros(rts::fuzz::Split(expanded, '\n'), macros) == expanded,
               "expanding again changed the statement");
  return 0;
}
