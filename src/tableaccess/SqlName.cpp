/*
 * Wraps a name in double quotes for SQL, doubling each double quote inside.
 */
#include "tableaccess/SqlName.h"

namespace rts {

std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace rts
