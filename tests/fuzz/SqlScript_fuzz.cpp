// The cutting of an `rtsbatch sql` script into statements, on any bytes.
//
// The engine is the judge.  Promises checked:
//  - the statements are the script's own text, in order, without blanks
//    around them, none empty;
//  - each statement but the last is complete by the engine's own rule
//    (sqlite3_complete of the statement and a ";" on a line of its own,
//    the vertical tabs that follow a blank read as blanks, as the engine's
//    tokenizer reads them and sqlite3_complete does not);
//  - each statement is at most one for the engine: when it prepares, what
//    follows the prepared statement is nothing but blanks and comments
//    (a second statement hidden there would never run).  A text holding a
//    NUL byte, after which the engine reads nothing, is refused by the
//    query object (TableLookup) and not prepared here.
// The engine's connection has two tables and prepares only: an authorizer
// refuses pragmas and attaching, so that no statement does anything.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "tableaccess/SqlScript.h"

namespace {

// Statements may be prepared but not change the connection.
int PrepareOnly(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_PRAGMA:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

sqlite3* Engine() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d, "create table T(X, Y); create table U(Z)", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(d, PrepareOnly, nullptr);
    return d;
  }();
  return db;
}

bool OnlyBlanksAndComments(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      const size_t lf = s.find('\n', i);
      i = lf == std::string_view::npos ? s.size() : lf + 1;
    } else if (s.substr(i, 2) == "/*") {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Prepares the statement; when the engine takes it, checks that nothing but
// blanks and comments follows what it took.  The engine stops reading at a
// NUL byte; the query object refuses a text that holds one.
void CheckOneStatement(const std::string& text) {
  if (text.find('\0') != std::string::npos) return;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(Engine(), text.c_str(), static_cast<int>(text.size()), &st, &tail);
  sqlite3_finalize(st);
  if (rc != SQLITE_OK || !tail) return;
  const std::string_view rest(tail, static_cast<size_t>(text.c_str() + text.size() - tail));
  FUZZ_CHECK(OnlyBlanksAndComments(rest), "a second statement after the first: " + std::string(rest));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text with each vertical tab that follows a blank (or such a tab)
// made a space: the engine's tokenizer runs blanks on through them.
std::string EngineBlanks(std::string text) {
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == '\v' && IsBlank(text[i - 1])) text[i] = ' ';
  return text;
}

}  // namespace

RTS_FUZZ_TARGET(SqlScript)(const uint8_t* data, size_t size) {
  const std::string_view script = rts::fuzz::Bytes(data, size);
  const std::vector<rts::SqlStatement> statements = rts::SplitSqlScript(script);
  size_t end = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const rts::SqlStatement& s = statements[i];
    const std::string where = "statement " + std::to_string(i + 1);
    FUZZ_CHECK(!s.text.empty() && s.offset >= end && s.offset + s.text.size() <= script.size(), where);
    FUZZ_CHECK(script.substr(s.offset, s.text.size()) == s.text, where + " is not the script's text");
    FUZZ_CHECK(!IsBlank(s.text.front()) && !IsBlank(s.text.back()), where + " has blanks around it");
    end = s.offset + s.text.size();
    if (i + 1 < statements.size())
      FUZZ_CHECK(sqlite3_complete((EngineBlanks(s.text) + "\n;").c_str()) == 1 ||
                     s.text.find('\0') != std::string::npos,
                 where + " is not complete");
    CheckOneStatement(s.text);
  }
  return 0;
}
