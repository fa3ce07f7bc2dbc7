// StatementCache: the statement a query keeps prepared between its runs.
//
// Preparing is the dearest step of a short statement, and the export runs
// one insert a million times: the statement of the last open or run is kept,
// with what was bound to it, and used again while the query's statement
// text stays the same.
#pragma once

#include <string>

#include "tableaccess/Parameters.h"

struct sqlite3_stmt;

namespace rts {

class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { Forget(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The kept statement of `sql`, or null when another (or none) is kept.
  sqlite3_stmt* Find(const std::string& sql) const { return stmt_ && sql == text_ ? stmt_ : nullptr; }
  sqlite3_stmt* Get() const { return stmt_; }
  const std::string& Text() const { return text_; }
  ParamList::Binding& Binding() { return binding_; }

  // Keeps `st`, the prepared form of `sql` (the one kept before is
  // finalized).
  void Keep(sqlite3_stmt* st, std::string sql);
  // Finalizes the kept statement: whoever drops a table calls it, since
  // the statement was prepared over the table.
  void Forget();

 private:
  // Invariant: stmt_ is the prepared form of text_, or both are empty;
  // binding_ is what was bound to stmt_ since it was kept.
  sqlite3_stmt* stmt_ = nullptr;
  std::string text_;
  ParamList::Binding binding_;
};

}  // namespace rts
