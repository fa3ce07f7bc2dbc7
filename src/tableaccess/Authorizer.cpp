#include "tableaccess/Authorizer.h"

#include "Utils/Text1251.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/SqlScript.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace rts {

namespace {

// Pragmas a statement may use, with or without a value: the ones that
// describe the connection and its tables, and the ones that change only
// how this connection answers.  Every other pragma may be read (no value)
// when it is in kReadOnly, and is refused otherwise: temp_store_directory,
// writable_schema, journal_mode=off and the like point the engine at other
// files or lower its safety.
constexpr std::string_view kPragmas[] = {
    "analysis_limit", "application_id", "automatic_index", "cache_size", "case_sensitive_like",
    "collation_list", "compile_options", "count_changes", "data_version", "database_list",
    "defer_foreign_keys", "foreign_key_check", "foreign_key_list", "foreign_keys", "freelist_count",
    "full_column_names", "function_list", "index_info", "index_list", "index_xinfo", "integrity_check",
    "module_list", "optimize", "page_count", "pragma_list", "quick_check", "recursive_triggers",
    "reverse_unordered_selects", "short_column_names", "table_info", "table_list", "table_xinfo",
    "user_version"};
constexpr std::string_view kReadOnly[] = {
    "auto_vacuum", "cell_size_check", "encoding", "journal_mode", "locking_mode", "max_page_count",
    "mmap_size", "page_size", "query_only", "schema_version", "secure_delete", "synchronous", "temp_store",
    "trusted_schema"};

// Functions that expose the process's memory or load code.
constexpr std::string_view kFunctions[] = {"fts3_tokenizer", "load_extension", "rtreedepth", "rtreenode"};

template <size_t N>
bool Listed(const std::string_view (&list)[N], const char* name) {
  if (!name) return false;
  const std::string lower = LowerCase1251(name);
  return std::find(std::begin(list), std::end(list), lower) != std::end(list);
}

bool IsTempSchema(const char* database) { return database && std::string_view(database) == "temp"; }

}  // namespace

void Authorizer::Install(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_enable_load_extension(db, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db, &Authorizer::Check, this);
}

void Authorizer::CheckStatement(std::string_view sql) {
  refusal_.clear();
  const std::string_view word = LeadingWord(sql);
  if (LowerCase1251(word) == "vacuum")
    RaiseEngineError(SQLITE_AUTH, Utf8ToCp1251("запрещено: VACUUM"));
}

std::string Authorizer::Message(const std::string& engineMessage) {
  if (refusal_.empty()) return engineMessage;
  return std::exchange(refusal_, std::string());
}

int Authorizer::Check(void* self, int action, const char* a, const char* b, const char* database,
                      const char* /*trigger*/) {
  return static_cast<Authorizer*>(self)->Decide(action, a, b, database);
}

int Authorizer::Decide(int action, const char* a, const char* b, const char* database) {
  if (registry_.RunningOwnStatement()) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
      return Refuse("ATTACH");
    case SQLITE_DETACH:
      return Refuse("DETACH");
    case SQLITE_CREATE_VTABLE:
      return Refuse("CREATE VIRTUAL TABLE");
    case SQLITE_DROP_VTABLE:
      return Refuse(std::string("DROP TABLE ") + (a ? a : ""));
    case SQLITE_ALTER_TABLE:  // a: the schema, b: the table
      if (IsTempSchema(a) && b && registry_.FileOfTable(b)) return Refuse(std::string("ALTER TABLE ") + b);
      return SQLITE_OK;
    case SQLITE_FUNCTION:  // b: the function
      return Listed(kFunctions, b) ? Refuse(b) : SQLITE_OK;
    case SQLITE_PRAGMA:  // a: the pragma, b: its value or argument
      if (Listed(kPragmas, a) || (!b && Listed(kReadOnly, a))) return SQLITE_OK;
      return Refuse(std::string("PRAGMA ") + (a ? a : ""));
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:  // a: the table
      if (IsTempSchema(database) && a) {
        const dbf::DbfFile* file = registry_.FileOfTable(a);
        if (file && !file->WriteRefusal().empty()) return RefuseWith(file->WriteRefusal());
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

int Authorizer::Refuse(std::string what) { return RefuseWith(Utf8ToCp1251("запрещено: ") + what); }

int Authorizer::RefuseWith(std::string message) {
  refusal_ = std::move(message);
  return SQLITE_DENY;
}

}  // namespace rts
