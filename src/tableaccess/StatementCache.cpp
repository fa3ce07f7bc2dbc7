/*
 * Holds one prepared statement with its text and bindings; keeping another finalizes the old.
 */
#include "tableaccess/StatementCache.h"

#include <cassert>

#include <sqlite3.h>

namespace rts {

void StatementCache::Keep(sqlite3_stmt* st, std::string sql) {
  assert(st && !sql.empty() && "a kept statement has its text");
  Forget();
  stmt_ = st;
  text_ = std::move(sql);
}

void StatementCache::Forget() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  text_.clear();
  // Bindings reset with the statement they belonged to.
  binding_ = ParamList::Binding{};
}

}  // namespace rts
