#include "tableaccess/SqlScript.h"

#include <cstdint>

namespace rts {

namespace {

// The tokens the cutting needs to tell apart.
enum Token : uint8_t { kSemi, kBlank, kOther, kExplain, kCreate, kTemp, kTrigger, kEnd };

// Where the cutting stands, as sqlite3_complete() keeps it.
enum State : uint8_t {
  kNothing,    // nothing but blanks seen yet
  kStart,      // just after a statement's ";"
  kNormal,     // inside a statement that ends at the next ";"
  kExplained,  // EXPLAIN began the statement
  kCreating,   // CREATE (TEMP) began it
  kTriggerBody,  // inside a trigger, which ends with ";END;"
  kBodySemi,   // the ";" of that ";END;"
  kBodyEnd,    // the ";END" of it
};

// kNext[state][token]: the state after the token.
constexpr State kNext[8][8] = {
    //            ;       blank         other        EXPLAIN      CREATE     TEMP       TRIGGER       END
    /* Nothing */ {kStart, kNothing, kNormal, kExplained, kCreating, kNormal, kNormal, kNormal},
    /* Start   */ {kStart, kStart, kNormal, kExplained, kCreating, kNormal, kNormal, kNormal},
    /* Normal  */ {kStart, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal},
    /* Explain */ {kStart, kExplained, kExplained, kNormal, kCreating, kNormal, kNormal, kNormal},
    /* Create  */ {kStart, kCreating, kNormal, kNormal, kNormal, kCreating, kTriggerBody, kNormal},
    /* Trigger */ {kBodySemi, kTriggerBody, kTriggerBody, kTriggerBody, kTriggerBody, kTriggerBody,
                   kTriggerBody, kTriggerBody},
    /* Semi    */ {kBodySemi, kBodySemi, kTriggerBody, kTriggerBody, kTriggerBody, kTriggerBody,
                   kTriggerBody, kBodyEnd},
    /* End     */ {kStart, kBodyEnd, kTriggerBody, kTriggerBody, kTriggerBody, kTriggerBody,
                   kTriggerBody, kTriggerBody},
};

bool IsIdChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Within a run of blanks begun by a blank, the engine also takes vertical
// tabs; a vertical tab alone is no blank to it.
bool InBlankRun(char c) { return IsBlank(c) || c == '\v'; }

bool SameWord(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

Token KeywordOf(std::string_view word) {
  if (SameWord(word, "create")) return kCreate;
  if (SameWord(word, "trigger")) return kTrigger;
  if (SameWord(word, "temp") || SameWord(word, "temporary")) return kTemp;
  if (SameWord(word, "end")) return kEnd;
  if (SameWord(word, "explain")) return kExplain;
  return kOther;
}

// Reads the token that begins at `at`; returns it and moves `at` past it.
Token NextToken(std::string_view s, size_t& at) {
  const size_t n = s.size();
  const char c = s[at];
  switch (c) {
    case ';':
      ++at;
      return kSemi;
    case ' ': case '\t': case '\n': case '\r': case '\f':
      // The engine's run of blanks also takes in the vertical tabs that
      // follow a blank (a vertical tab alone is no blank to it), so
      // "; \vEND;" ends a trigger body for the engine, though not for
      // sqlite3_complete().  The cut follows the engine.
      ++at;
      while (at < n && InBlankRun(s[at])) ++at;
      return kBlank;
    case '/':
      if (at + 1 < n && s[at + 1] == '*') {
        const size_t close = s.find("*/", at + 2);
        at = close == std::string_view::npos ? n : close + 2;
        return kBlank;
      }
      ++at;
      return kOther;
    case '-':
      if (at + 1 < n && s[at + 1] == '-') {
        const size_t lf = s.find('\n', at + 2);
        at = lf == std::string_view::npos ? n : lf + 1;
        return kBlank;
      }
      ++at;
      return kOther;
    case '[':
    case '`':
    case '"':
    case '\'': {
      const size_t close = s.find(c == '[' ? ']' : c, at + 1);
      at = close == std::string_view::npos ? n : close + 1;
      return kOther;
    }
    default:
      break;
  }
  if (!IsIdChar(static_cast<unsigned char>(c))) {
    ++at;
    return kOther;
  }
  const size_t begin = at;
  while (at < n && IsIdChar(static_cast<unsigned char>(s[at]))) ++at;
  return KeywordOf(s.substr(begin, at - begin));
}

// Appends s[from, to) without the blanks around it, when anything is left.
// Blanks are the engine's: a vertical tab counts only after a blank.
void AddStatement(std::string_view s, size_t from, size_t to, std::vector<SqlStatement>& out) {
  if (from < to && IsBlank(s[from])) {
    while (from < to && InBlankRun(s[from])) ++from;
  }
  size_t run = to;  // where the trailing run of blanks and vertical tabs begins
  while (run > from && InBlankRun(s[run - 1])) --run;
  while (run < to && s[run] == '\v') ++run;  // tabs before the first blank stay
  to = run;
  if (from < to) out.push_back(SqlStatement{from, std::string(s.substr(from, to - from))});
}

}  // namespace

std::vector<SqlStatement> SplitSqlScript(std::string_view script) {
  std::vector<SqlStatement> out;
  State state = kNothing;
  size_t begin = 0;  // where the current statement's text begins
  size_t at = 0;
  while (at < script.size()) {
    const size_t tokenAt = at;
    const Token token = NextToken(script, at);
    const State before = state;
    state = kNext[before][token];
    if (token != kSemi || state != kStart) continue;
    // The statement is complete.  A ";" after nothing but blanks and
    // comments ends an empty one, which is left out.
    if (before != kNothing && before != kStart) AddStatement(script, begin, tokenAt, out);
    begin = at;
  }
  if (state != kNothing && state != kStart) AddStatement(script, begin, script.size(), out);
  return out;
}

std::string_view TrimStatementTail(std::string_view sql) {
  while (!sql.empty() && (sql.back() == ';' || IsBlank(sql.back()))) sql.remove_suffix(1);
  return sql;
}

std::string_view LeadingWord(std::string_view script) {
  size_t at = 0;
  while (at < script.size()) {
    const size_t tokenAt = at;
    const Token token = NextToken(script, at);
    if (token == kSemi || token == kBlank) continue;
    if (!IsIdChar(static_cast<unsigned char>(script[tokenAt]))) return {};
    return script.substr(tokenAt, at - tokenAt);
  }
  return {};
}

}  // namespace rts
