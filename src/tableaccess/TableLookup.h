// TableLookup: the tables a statement names, attached to its query's
// connection.
//
// A table whose file the query was given (TQuery::SetTableFile) is that
// file and no other: it is attached before a statement is prepared, so the
// statement never looks for it.  Any other table named in a statement, bare
// or in double quotes, is the file of that name with the extension ".DBF"
// in the folder, matched without regard to letter case (Windows-1251
// letters folded), and nothing outside the folder: a name is matched
// against the folder's entries only.  SQLite reports every table it does
// not know as "no such table: NAME" when it prepares a statement; the
// lookup then attaches NAME (the module "dbf") and prepares again.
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

// A table given its file: the name the statements use and the file's path
// (both Windows-1251).
struct TableFile {
  std::string name;
  std::string path;
};

class TableLookup {
 public:
  // `folder` is Windows-1251 ("" = the current folder); `files` the tables
  // given their files.
  TableLookup(sqlite3* db, dbf::Registry& registry, Authorizer& authorizer, const std::string& folder,
              const std::vector<TableFile>& files)
      : db_(db), registry_(registry), authorizer_(authorizer), folder_(folder), files_(files) {}

  // Prepares `sql`, the tables given their files attached first, and then
  // every table it names that the connection does not know yet.
  // EDatabaseError when it cannot: a given file that is missing or no
  // regular file, the statement's own failure, "нет таблицы" naming the
  // file looked for, a NUL byte in the text (the engine would silently read
  // nothing after it), or a second statement after the first (which the
  // engine would silently drop).
  sqlite3_stmt* Prepare(const std::string& sql);

  // The path (UTF-8) of the file of table `name` (Windows-1251) in the
  // folder; "" when there is none (an empty name never has one).
  std::string FindFile(const std::string& name) const;

 private:
  // Invariant: db_'s tables were all attached from folder_ or files_ (a
  // query closes its connection when its folder or its files change).
  void AttachMissing(const std::string& named, std::vector<std::string>& attached);
  // Attaches the tables of files_ the connection does not have.
  void AttachGiven();
  // Attaches `file` under `name`, after looking at it without opening it.
  void AttachGivenFile(const std::string& name, const TableFile& file);
  const TableFile* GivenFile(const std::string& name) const;

  sqlite3* db_;
  dbf::Registry& registry_;
  Authorizer& authorizer_;
  const std::string& folder_;
  const std::vector<TableFile>& files_;
};

}  // namespace rts
