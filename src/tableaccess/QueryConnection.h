// QueryConnection: a query's own engine connection, the tables attached to
// it, and the statements kept prepared over them.
//
// The connection is opened on first use (an in-memory SQLite database with
// the module "dbf" and the authorizer installed) and closed when the
// query's folder or its tables' files change, since its tables were
// attached from those.  It stays inside one SQLite transaction (the tables
// are ours; SQLite keeps nothing of its own to commit), which spares SQLite
// a begin and a commit per statement; the end of each statement is told to
// the tables here (EndStatement, AbortStatement).
//
// A statement's failure leaves through Fail and nowhere else: the engine's
// message is taken before anything can replace it, the statement is reset,
// the tables forget what it changed, and the EDatabaseError is raised.
// Statements prepared for one use are held by OneStatement, which
// finalizes them on every path.
//
// Texts (statements, folder, paths) are Windows-1251 bytes.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tableaccess/Authorizer.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/Parameters.h"
#include "tableaccess/StatementCache.h"
#include "tableaccess/TableLookup.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rts {

// A statement prepared for one use; finalized when it goes.
class OneStatement {
 public:
  explicit OneStatement(sqlite3_stmt* st) : st_(st) {}
  ~OneStatement();
  OneStatement(const OneStatement&) = delete;
  OneStatement& operator=(const OneStatement&) = delete;
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

class QueryConnection {
 public:
  QueryConnection() = default;
  ~QueryConnection() { Close(); }
  QueryConnection(const QueryConnection&) = delete;
  QueryConnection& operator=(const QueryConnection&) = delete;

  // Where the tables come from (see TQuery::SetDatabaseName and
  // SetTableFile).  A change closes the connection, since its tables were
  // attached from what was there before; the caller closes its result first.
  void SetFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  void SetTableFiles(std::vector<TableFile> files);
  const std::vector<TableFile>& TableFiles() const { return tableFiles_; }

  // Called whenever the statements prepared over the tables are finalized
  // (a table dropped, the connection closed, SQLite's transaction rolled
  // back), so that the owner lets go of its pointers to them.
  void SetForgetHook(std::function<void()> hook) { forgetHook_ = std::move(hook); }

  // Opens the connection unless it is open.  EDatabaseError when the engine
  // does not start.
  void Open();
  sqlite3* db() const { return db_; }
  // Commits a write transaction still open (its failure is swallowed: the
  // files were left valid), finalizes every kept statement and closes.
  void Close();
  // sqlite3_interrupt on the open connection; safe from another thread.
  void Interrupt();

  // Before every statement: a file changed by anyone since the last one is
  // read again; a table whose file vanished or changed its fields is
  // dropped, and the statements prepared over it with it (true then).
  bool CheckFiles(bool thorough = true);

  // Prepares `sql`, attaching every table it names (TableLookup).
  sqlite3_stmt* Prepare(const std::string& sql);
  // The same, with `params` bound to it once; the statement is finalized
  // when binding fails.
  sqlite3_stmt* PrepareBound(const std::string& sql, const ParamList& params);

  // Makes sure the connection is inside its transaction.
  void BeginEngine();
  // True for a statement of the caller's own "BEGIN": the transaction the
  // connection stays in is ended first, so that the caller's takes its
  // place (and the caller's COMMIT ends it).
  bool OwnBegin(const std::string& sql);
  // The statement that ran ended well: the tables write what it changed.
  void EndStatement() { registry_.EndStatement(); }
  // After a failed statement the tables forget what it changed.  SQLite
  // rolls its transaction back after some failures (of the file, say), and
  // the tables it attached inside it go with it, and every statement
  // prepared over them: those are prepared, and the tables attached, anew
  // the next time.
  void AbortStatement();
  // The one exit of a failed statement `st` that returned `rc` (see above).
  [[noreturn]] void Fail(sqlite3_stmt* st, int rc);

  // The write transaction of the tables (TQuery::StartTransaction).
  void StartTransaction(bool writeBack = false);
  void CommitTransaction() { registry_.CommitTransaction(); }
  bool InTransaction() const { return registry_.InTransaction(); }

  dbf::Registry& registry() { return registry_; }
  StatementCache& cache() { return cache_; }
  const StatementCache& cache() const { return cache_; }

 private:
  void ForgetStatements();
  void RunEngine(const char* sql);

  // Invariant: db_ is null or an open connection whose tables (registry_)
  // were all attached from folder_ or tableFiles_; cache_ holds a
  // statement prepared on db_ over tables still attached.
  std::string folder_;
  std::vector<TableFile> tableFiles_;
  sqlite3* db_ = nullptr;
  std::mutex dbMutex_;  // guards db_ against Interrupt() from another thread
  dbf::Registry registry_;
  Authorizer authorizer_{registry_};
  StatementCache cache_;
  std::function<void()> forgetHook_;
};

}  // namespace rts
