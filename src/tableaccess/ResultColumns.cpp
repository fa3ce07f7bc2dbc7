/*
 * Stateless readers of a prepared statement's columns, each taking the statement and a column
 * index.
 */
#include "tableaccess/ResultColumns.h"

#include "Utils/Convert.h"

#include <sqlite3.h>

#include <cctype>

namespace rts {

void ReadColumnNames(sqlite3_stmt* st, std::vector<std::string>& names, std::vector<std::string>* origins) {
  names.clear();
  if (origins) origins->clear();
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    const char* origin = sqlite3_column_origin_name(st, i);
    const char* name = sqlite3_column_name(st, i);
    // An expression has no origin. Given "SELECT a AS x", the name is "a", not "x".
    names.push_back(origin ? origin : name ? name : "");
    if (origins) origins->push_back(origin ? origin : "");
  }
}

std::string ColumnText(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      // Integers are written in full decimal, with no rounding.
      return std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
      return NumberToText(sqlite3_column_double(st, i));
    default: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      // Text is read through the blob pointer, so the bytes come back exactly as stored. A null
      // pointer becomes "".
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
  }
}

bool ColumnIsDate(sqlite3_stmt* st, int i) {
  const char* type = sqlite3_column_decltype(st, i);
  // The match is on the prefix, so "DATE TEXT" and "DATETIME" both count as dates.
  return type && sqlite3_strnicmp(type, "DATE", 4) == 0;
}

bool ColumnIsText(sqlite3_stmt* st, int i) {
  // As the engine declares its columns (TEXT, DATE TEXT, INTEGER, REAL).
  const char* type = sqlite3_column_decltype(st, i);
  if (!type) return false;
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // INT is tested first, as in SQLite's affinity rules, so "CHARINT" is not text.
  if (upper.find("INT") != std::string::npos) return false;
  return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
         upper.find("TEXT") != std::string::npos;
}

}  // namespace rts
