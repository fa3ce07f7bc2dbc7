// The registry of a connection's "dbf" tables: which file each table name
// is, attaching and dropping them, and telling them where statements and
// write transactions end.
#include "tableaccess/DbfVtab.h"

#include "tableaccess/DbfVtabTable.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/SqlName.h"

#include <cassert>
#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace rts::dbf {

// Raises ownStatement_ only for the duration of sqlite3_exec, so the authorizer admits the
// engine's own CREATE or DROP. The flag is cleared before the error is examined, so a failed
// statement does not leave it set. The text comes from `err` when SQLite filled it, otherwise from
// the connection.
void Registry::RunOwn(sqlite3* db, const std::string& sql) {
  ownStatement_ = true;
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  ownStatement_ = false;
  if (rc != SQLITE_OK) {
    const std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    RaiseEngineError(rc, message);
  }
}

void Registry::Attach(sqlite3* db, const std::string& name, const std::string& osPath) {
  // Builds an SQL string literal by doubling every single quote, so a path like O'Brien.DBF
  // becomes 'O''Brien.DBF'; the module's Unquote undoes this.
  std::string path = "'";
  for (char c : osPath) {
    path += c;
    if (c == '\'') path += '\'';
  }
  path += "'";
  RunOwn(db, "CREATE VIRTUAL TABLE temp." + QuoteIdentifier(name) + " USING dbf(" + path + ")");
}

// Dropping a table runs Disconnect, which erases it from tables_, so the names are collected first
// and dropped after the loop. A file whose refresh throws counts as stale too.
bool Registry::RefreshAll(sqlite3* db, bool thorough) {
  std::vector<std::string> stale;
  for (Table* t : tables_) {
    if (t->file->Locked()) continue;  // held by a transaction: ours to change
    try {
      t->file->Refresh(thorough);
      if (t->file->LayoutVersion() != t->declared) stale.push_back(t->name);
      t->index.DropIfStale(*t->file);  // its memory goes at once
    } catch (const std::exception&) {
      stale.push_back(t->name);
    }
  }
  for (const auto& name : stale) RunOwn(db, "DROP TABLE temp." + QuoteIdentifier(name));
  return !stale.empty();
}

// The flags are set before any file is touched, because Connect reads them to lock tables attached
// later in the transaction.
void Registry::StartTransaction(bool writeBack) {
  transaction_ = true;
  writeBack_ = writeBack;
  try {
    for (Table* t : tables_) t->file->BeginStatement(true, writeBack_);
  } catch (const TableError& e) {
    RaiseEngineError(e.code(), e.what());
  }
}

// Two names of one file share a DbfFile, so `done` commits each object once. Every file is tried,
// and the first failure is raised at the end.
void Registry::CommitTransaction() {
  transaction_ = false;
  writeBack_ = false;
  std::vector<DbfFile*> done;
  int code = SQLITE_OK;
  std::string message;
  for (Table* t : tables_) {
    DbfFile* f = t->file.get();
    if (std::find(done.begin(), done.end(), f) != done.end()) continue;
    done.push_back(f);
    try {
      f->CommitTransaction();
    } catch (const TableError& e) {
      if (code == SQLITE_OK) {
        code = e.code();
        message = e.what();
      }
    }
  }
  if (code != SQLITE_OK) RaiseEngineError(code, message);
}

// A table whose statement fails to end is rolled back. The others still finish, and only the first
// failure is reported.
void Registry::EndStatement() {
  int code = SQLITE_OK;
  std::string message;
  for (Table* t : tables_) {
    try {
      t->file->EndStatement();
      t->file->FinishStatement();
    } catch (const TableError& e) {
      t->file->AbortStatement();
      if (code == SQLITE_OK) {
        code = e.code();
        message = e.what();
      }
    }
  }
  if (code != SQLITE_OK) RaiseEngineError(code, message);
}

void Registry::AbortStatement() {
  for (Table* t : tables_) t->file->AbortStatement();
}

// Paths are compared as exact strings, so one file reached by two spellings gets two objects and
// two locks.
std::shared_ptr<DbfFile> Registry::FileOf(const std::string& osPath, const std::string& name) {
  for (Table* t : tables_)
    if (t->file->Path() == osPath) return t->file;
  return std::make_shared<DbfFile>(osPath, name);
}

const DbfFile* Registry::FileOfTable(std::string_view name) const {
  for (const Table* t : tables_)
    if (t->name == name) return t->file.get();
  return nullptr;
}

// Forwards to the const lookup; the cast only restores the registry's own mutability.
DbfFile* Registry::FileOfTable(std::string_view name) {
  return const_cast<DbfFile*>(std::as_const(*this).FileOfTable(name));
}

std::vector<const DbfFile*> Registry::Files() const {
  std::vector<const DbfFile*> files;
  for (const Table* t : tables_)
    if (std::find(files.begin(), files.end(), t->file.get()) == files.end()) files.push_back(t->file.get());
  return files;
}

// The check runs in debug builds only.
void Registry::Add(Table* table) {
  assert(std::find(tables_.begin(), tables_.end(), table) == tables_.end() && "a table is attached once");
  tables_.push_back(table);
}

// Removing a table that is not registered does nothing.
void Registry::Remove(Table* table) { std::erase(tables_, table); }

}  // namespace rts::dbf
