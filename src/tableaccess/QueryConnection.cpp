/*
 * Opens the connection lazily on first use, installs the "dbf" module and the authorizer on it,
 * and enters a standing transaction. Every entry point that needs the engine (Prepare, CheckFiles,
 * StartTransaction) calls Open first. Close commits the tables' write transaction, drops the kept
 * statements and closes the handle under dbMutex_, the lock Interrupt also takes. RunEngine issues
 * the fixed BEGIN and COMMIT texts.
 */
#include "tableaccess/QueryConnection.h"

#include <cassert>

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"

#include <sqlite3.h>

#include <cctype>

namespace rts {

OneStatement::~OneStatement() { sqlite3_finalize(st_); }

void QueryConnection::Open() {
  // Open does nothing when the connection is already open, so callers need not check first.
  if (db_) return;
  // No count of the engine's memory: it costs a global lock on every
  // allocation, several per statement.  Only possible before the engine
  // starts; later it is refused and changes nothing.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  sqlite3* opened = nullptr;
  // NOMUTEX gives no locking inside the connection; only the db_ pointer is shared with Interrupt,
  // through dbMutex_.
  const int rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle that holds the message; it is closed either way.
    std::string m = opened ? sqlite3_errmsg(opened) : EngineText("механизм таблиц не запускается");
    sqlite3_close(opened);
    RaiseEngineError(rc, m);
  }
  {
    // db_ is set under the lock, so Interrupt from another thread sees either null or an open
    // handle.
    std::lock_guard<std::mutex> lock(dbMutex_);
    db_ = opened;
  }
  registry_.Install(db_);
  // The result is ignored. A negative cache_size counts KiB, so -65536 is a 64 MiB page cache.
  sqlite3_exec(db_, "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
  // Every connection is made here, so the authorizer covers them all.
  authorizer_.Install(db_);
  // The transaction is begun last, once the module and the authorizer are in place.
  BeginEngine();
}

void QueryConnection::SetFolder(const std::string& folder) {
  // An unchanged folder keeps the connection and the tables attached to it.
  if (folder == folder_) return;
  Close();
  folder_ = folder;
}

void QueryConnection::SetTableFiles(std::vector<TableFile> files) {
  // The new files are not compared with the old ones; the connection is always closed.
  Close();
  tableFiles_ = std::move(files);
}

void QueryConnection::Close() {
  if (registry_.InTransaction()) {
    try {
      CommitTransaction();
    } catch (const EDatabaseError&) {
      // The files were left valid; nobody is left to tell.
    }
  }
  ForgetStatements();
  assert(!cache_.Get());  // no statement outlives the connection it was prepared on
  std::lock_guard<std::mutex> lock(dbMutex_);
  // sqlite3_close_v2 defers the close while any statement is still unfinalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void QueryConnection::Interrupt() {
  std::lock_guard<std::mutex> lock(dbMutex_);
  if (db_) sqlite3_interrupt(db_);
}

void QueryConnection::ForgetStatements() {
  cache_.Forget();
  if (forgetHook_) forgetHook_();
}

bool QueryConnection::CheckFiles(bool thorough) {
  Open();
  // On false, nothing was dropped and the kept statements stay valid.
  if (!registry_.RefreshAll(db_, thorough)) return false;
  ForgetStatements();
  return true;
}

sqlite3_stmt* QueryConnection::Prepare(const std::string& sql) {
  Open();
  assert(db_);
  return TableLookup(db_, registry_, authorizer_, folder_, tableFiles_).Prepare(sql);
}

sqlite3_stmt* QueryConnection::PrepareBound(const std::string& sql, const ParamList& params) {
  sqlite3_stmt* st = Prepare(sql);
  ParamList::Binding binding;
  try {
    params.Bind(st, binding, false, false);
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  return st;
}

void QueryConnection::BeginEngine() {
  // A nonzero autocommit means no transaction is open, so a second call issues no BEGIN.
  if (sqlite3_get_autocommit(db_)) RunEngine("BEGIN");
}

bool QueryConnection::OwnBegin(const std::string& sql) {
  // For "  Begin work", i is 2 and the five letters match in any case. The next character is a
  // blank, so the result is true. "beginning" and "begin_x" are rejected by the check that
  // follows.
  const size_t i = sql.find_first_not_of(" \t\r\n");
  if (i == std::string::npos || sql.size() - i < 5 || !SameText1251(sql.substr(i, 5), "begin")) return false;
  if (sql.size() > i + 5 && (std::isalnum(static_cast<unsigned char>(sql[i + 5])) || sql[i + 5] == '_'))
    return false;
  // The standing transaction is committed so that the caller's BEGIN does not meet one already
  // open.
  if (!sqlite3_get_autocommit(db_)) RunEngine("COMMIT");
  return true;
}

void QueryConnection::AbortStatement() {
  registry_.AbortStatement();
  if (db_ && sqlite3_get_autocommit(db_)) ForgetStatements();
}

void QueryConnection::Fail(sqlite3_stmt* st, int rc) {
  assert(db_ && st);  // only a statement of this open connection fails here
  const std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(st);
  AbortStatement();
  RaiseEngineError(rc, message);
}

void QueryConnection::StartTransaction(bool writeBack) {
  Open();
  registry_.StartTransaction(writeBack);
}

void QueryConnection::RunEngine(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The text from exec is preferred. sqlite3_free accepts null.
    const std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    RaiseEngineError(rc, message);
  }
}

}  // namespace rts
