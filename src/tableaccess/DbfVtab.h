// The SQLite virtual-table module "dbf": the rows of one dBASE III file.
//
//   CREATE VIRTUAL TABLE temp."NAME" USING dbf('/path/NAME.DBF')
//
// made by the engine only (Registry::Attach; a statement of anyone else
// that creates one is refused by the authorizer).  The module is no
// table-valued function: "dbf" is a table name like any other.
//
// Columns are the file's fields, named as stored: C and D as text (a D
// column declared "DATE TEXT", so that a query can tell a date), N and F
// as numbers (integers when the field has no decimals), L as 0/1; blanks
// read as NULL except in C fields, which read "" for blanks.  The rowid is
// the record number (1-based); deleted records are not rows.  A hidden
// column, kRecordColumn, holds the record's bytes as the file has them
// (the flag byte first), for a reader that compares records whole; "select
// *" leaves it out, a write ignores it, and a statement that reads it is
// served by a plain scan (or a rowid).  Writes go
// through DbfFile and are on disk at the end of each statement (or, in a
// write transaction, at its commit).
//
// A Registry belongs to one connection and knows the tables attached to it,
// so that the query object can look at their files before every statement
// and tell them where each statement ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace rts::dbf {

// The hidden column of the record's bytes: a name longer than any dBASE
// field name can be.
inline constexpr char kRecordColumn[] = "dbf_record_bytes";

struct Table;

class DbfFile;

class Registry {
 public:
  // Registers the module "dbf" on `db`; the registry must outlive `db`.
  void Install(sqlite3* db);
  // Attaches the file `osPath` as the temp table `name`.  EDatabaseError
  // with the reason when the file is not a dBASE table.
  void Attach(sqlite3* db, const std::string& name, const std::string& osPath);
  // Looks at every attached file (see DbfFile::Refresh for `thorough`);
  // drops the tables whose file vanished, broke or changed its fields, so
  // that the next statement attaches the file anew.  A file held by a
  // transaction is left alone.  True when a table was dropped.
  bool RefreshAll(sqlite3* db, bool thorough = true);

  // A write transaction over the connection's statements (see
  // TQuery::StartTransaction): every table attached, or attached later, is
  // locked and its appends wait for their block until CommitTransaction,
  // which writes them and flushes the files to disk.  EDatabaseError when
  // a file fails; the others are committed all the same.
  void StartTransaction(bool writeBack = false);  // writeBack: see DbfFile::BeginStatement
  void CommitTransaction();
  // The end of a statement that wrote tables, told by the query: a
  // connection stays inside one SQLite transaction, so SQLite does not tell
  // the module (DbfFile::EndStatement and FinishStatement, or
  // AbortStatement, for every table; EDatabaseError when a write fails).
  void EndStatement();
  void AbortStatement();
  bool InTransaction() const { return transaction_; }
  bool WriteBack() const { return writeBack_; }

  // Set by the module when a statement met a table whose fields changed
  // under it; the query then looks at its tables and runs it once more.
  void NoteLayoutChange() { layoutChanged_ = true; }
  bool TakeLayoutChange() { return std::exchange(layoutChanged_, false); }

  // True while the engine runs a statement of its own (attaching or
  // dropping a table): the authorizer (Authorizer.h) lets those through and
  // refuses them to everyone else.
  bool RunningOwnStatement() const { return ownStatement_; }
  // The file of the attached table `name` (as declared to SQLite), or null
  // when no table of the connection has that name.
  const DbfFile* FileOfTable(std::string_view name) const;
  DbfFile* FileOfTable(std::string_view name);
  // The files of the attached tables, each once, in the order attached.
  std::vector<const DbfFile*> Files() const;

  // Called by the module: the one object for the file `osPath` (two names
  // of one file share it, and so its lock), and the tables attached.
  std::shared_ptr<DbfFile> FileOf(const std::string& osPath, const std::string& name);
  void Add(Table* table);
  void Remove(Table* table);

 private:
  // Invariant: tables_ are the tables attached to the connection, each
  // once; transaction_ is true between StartTransaction and
  // CommitTransaction.
  void RunOwn(sqlite3* db, const std::string& sql);
  std::vector<Table*> tables_;
  bool transaction_ = false;
  bool writeBack_ = false;  // only with transaction_
  bool ownStatement_ = false;
  bool layoutChanged_ = false;
};

}  // namespace rts::dbf
