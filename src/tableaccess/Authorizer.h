// Authorizer: what a statement may do on one of the engine's connections.
//
// The tables a statement reaches are the dBASE files of its query's folder,
// attached by the engine itself (TableLookup, Registry::Attach); nothing
// else is reachable.  Every connection is opened by TQuery, which installs
// this on it before its first statement.  Refused, each with the message
// "запрещено: " and what was refused:
//   - ATTACH and DETACH (another database file), VACUUM (it writes a copy of
//     the database, INTO a file of the caller's choosing);
//   - CREATE VIRTUAL TABLE with any module ("dbf" given a file elsewhere,
//     fts, rtree, ...), and DROP or ALTER of an engine table: only the engine
//     attaches and drops those (Registry::RunningOwnStatement);
//   - the functions that expose memory or load code: fts3_tokenizer (it
//     hands out, or takes, a pointer), load_extension, and rtreenode and
//     rtreedepth (debugging aids that parse any blob);
//   - every pragma but the ones that describe, or change only how this
//     connection answers (kPragmas in Authorizer.cpp): none may point the
//     engine at another file or lower its safety.
// Everything else stays: select, insert, update and delete, working tables,
// views, triggers and indexes of the connection's own memory database,
// transactions, common table expressions, every other function.
//
// A change of an engine table that cannot be written (DbfFile::WriteRefusal:
// a field of a type the record code does not write) is refused as well,
// with the table's own reason, so that a statement fails when it is
// prepared, before it changes anything.
//
// At the C level the connection gets: extension loading off, the fts3
// tokenizer pointer off, SQLite's defensive mode on, and room for no
// attached database.
//
// SQLite's own message for a refusal is "not authorized" (to use a
// function); Message gives the refusal's text instead.  Texts are
// Windows-1251.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace rts {

namespace dbf {
class Registry;
}

class Authorizer {
 public:
  explicit Authorizer(const dbf::Registry& registry) : registry_(registry) {}
  Authorizer(const Authorizer&) = delete;
  Authorizer& operator=(const Authorizer&) = delete;

  // Sets the connection's safety settings and installs the check.
  void Install(sqlite3* db);

  // Before the statement `sql` begins with is prepared: refuses it
  // (EDatabaseError) when its kind alone is refused (VACUUM, which SQLite's
  // check meets only as an attach while it runs), and forgets the last
  // refusal.
  void CheckStatement(std::string_view sql);

  // The message of a statement whose preparing failed with
  // `engineMessage`: the text of the refusal met meanwhile, if any.
  std::string Message(const std::string& engineMessage);

 private:
  // Invariant: refusal_ is the text of the last refusal since the last
  // CheckStatement or Message ("" when none).
  static int Check(void* self, int action, const char* a, const char* b, const char* database,
                   const char* trigger);
  int Decide(int action, const char* a, const char* b, const char* database);
  int Refuse(std::string what);
  int RefuseWith(std::string message);

  const dbf::Registry& registry_;
  std::string refusal_;
};

}  // namespace rts
