// TableLookup: the tables a statement names, found in the query's folder
// and attached to its connection as they are first named.
//
// A table named in a statement, bare or in double quotes, is the file of
// that name with the extension ".DBF" in the folder, matched without regard
// to letter case (Windows-1251 letters folded), and nothing outside the
// folder: a name is matched against the folder's entries only.  SQLite
// reports every table it does not know as "no such table: NAME" when it
// prepares a statement; the lookup then attaches NAME (the module "dbf")
// and prepares again.
#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rts {

namespace dbf {
class Registry;
}
class Authorizer;

class TableLookup {
 public:
  // `folder` is Windows-1251 ("" = the current folder).
  TableLookup(sqlite3* db, dbf::Registry& registry, Authorizer& authorizer, const std::string& folder)
      : db_(db), registry_(registry), authorizer_(authorizer), folder_(folder) {}

  // Prepares `sql`, attaching every table it names that the connection
  // does not know yet.  EDatabaseError when it cannot: the statement's own
  // failure, "no such table" naming the file looked for, a NUL byte in the
  // text (the engine would silently read nothing after it), or a second
  // statement after the first (which the engine would silently drop).
  sqlite3_stmt* Prepare(const std::string& sql);

  // The path (UTF-8) of the file of table `name` (Windows-1251) in the
  // folder; "" when there is none (an empty name never has one).
  std::string FindFile(const std::string& name) const;

 private:
  // Invariant: db_'s tables were all attached from folder_ (a query closes
  // its connection when its folder changes).
  void AttachMissing(const std::string& named, std::vector<std::string>& attached);

  sqlite3* db_;
  dbf::Registry& registry_;
  Authorizer& authorizer_;
  const std::string& folder_;
};

}  // namespace rts
