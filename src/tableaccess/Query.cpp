#include "tableaccess/Query.h"

#include "Utils/Regex.h"
#include "Utils/Text1251.h"
#include "tableaccess/Authorizer.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/LiveRows.h"
#include "tableaccess/Parameters.h"
#include "tableaccess/SqlName.h"
#include "tableaccess/SqlScript.h"
#include "tableaccess/StatementCache.h"
#include "tableaccess/TableLookup.h"

#include <sqlite3.h>

#include <algorithm>

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

namespace rts {

namespace {

// A failure of the query itself (no SQLite code behind it).
[[noreturn]] void Throw(const std::string& message) { RaiseEngineError(SQLITE_ERROR, message); }

bool IsMacroEnd(char c) {
  return c == ' ' || c == ',' || c == ';' || c == ')' || c == '.' || c == '\r' || c == '\n';
}

}  // namespace

std::string ExpandMacros(const std::vector<std::string>& lines,
                         const std::vector<std::pair<std::string, std::string>>& macros) {
  auto value = [&macros](const std::string& name) -> std::string {
    for (const auto& [n, v] : macros)
      if (SameText1251(n, name)) return v;
    return "0=0";
  };
  std::string out;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) out += '\n';
    const std::string& line = lines[l];
    int quotes = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\'' || c == '"') ++quotes;
      if (c == '%' && quotes % 2 == 0) {
        size_t j = i + 1;
        while (j < line.size() && !IsMacroEnd(line[j])) ++j;
        if (j > i + 1) {
          out += value(line.substr(i + 1, j - i - 1));
          i = j - 1;
          continue;
        }
      }
      out += c;
    }
  }
  return out;
}

// The query's state.  Invariant: db is null or an open connection whose
// tables (registry) were all attached from `folder` or `tableFiles`; cache holds a statement
// prepared on db over tables still attached; when `active`, the result is
// the cached statement's (or, `live`, the record numbers in rowids).
struct TQuery::Impl {
  std::string folder;
  std::vector<TableFile> tableFiles;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> macros;
  ParamList params;

  sqlite3* db = nullptr;
  std::mutex dbMutex;  // guards `db` against Interrupt() from another thread
  dbf::Registry registry;
  Authorizer authorizer{registry};
  StatementCache cache;
  sqlite3_stmt* stmt = nullptr;  // cache.Get() while a result is open or a statement runs

  bool active = false;
  bool eof = true;
  int recordCount = -1;
  std::vector<std::string> names;

  // Live results.
  bool live = false;
  std::string liveTable, liveColumns;
  LiveRows rowids;
  int row = -1;
  std::vector<std::optional<std::string>> rowValues;
  std::vector<int> rowTypes;
  std::vector<std::string> originNames;  // table column of each field ("" = none)
  sqlite3_stmt* rowStmt = nullptr;

  ~Impl() { CloseDb(); }

  void CloseDb() {
    if (registry.InTransaction()) {
      try {
        CommitTransaction();
      } catch (const EDatabaseError&) {
        // The files were left valid; nobody is left to tell.
      }
    }
    cache.Forget();
    stmt = nullptr;
    sqlite3_finalize(rowStmt);
    rowStmt = nullptr;
    std::lock_guard<std::mutex> lock(dbMutex);
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  void EnsureDb() {
    if (db) return;
    // No count of the engine's memory: it costs a global lock on every
    // allocation, several per statement.  Only possible before the engine
    // starts; later it is refused and changes nothing.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string m = opened ? sqlite3_errmsg(opened) : EngineText("механизм таблиц не запускается");
      sqlite3_close(opened);
      RaiseEngineError(rc, m);
    }
    {
      std::lock_guard<std::mutex> lock(dbMutex);
      db = opened;
    }
    registry.Install(db);
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    // Every connection is made here, so the authorizer covers them all.
    authorizer.Install(db);
    BeginEngine();
  }

  // Before every statement: a file changed by anyone since the last one is
  // read again; a table whose file vanished or changed its fields is
  // dropped, and the statements prepared over it with it (true then).
  bool CheckFiles(bool thorough = true) {
    EnsureDb();
    if (!registry.RefreshAll(db, thorough)) return false;
    cache.Forget();
    stmt = nullptr;
    sqlite3_finalize(rowStmt);
    rowStmt = nullptr;
    return true;
  }

  // ---- statement text ----

  // The expanded statement, kept until the lines or a macro change.
  mutable std::string expanded;
  mutable bool expandedValid = false;
  const std::string& Expand() const {
    if (!expandedValid) {
      expanded = ExpandMacros(lines, macros);
      expandedValid = true;
    }
    return expanded;
  }

  // ---- tables ----

  // Prepares `sql` and binds the query's parameters to it, once; the
  // statement is finalized when binding fails.
  sqlite3_stmt* PrepareBound(const std::string& sql) {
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

  // Prepares `sql`, attaching every table it names from the folder.
  sqlite3_stmt* Prepare(const std::string& sql) {
    EnsureDb();
    return TableLookup(db, registry, authorizer, folder, tableFiles).Prepare(sql);
  }

  // ---- running ----

  [[noreturn]] void Fail(sqlite3_stmt* st, int rc) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_reset(st);
    AbortStatement();
    RaiseEngineError(rc, message);
  }

  // The connection stays inside one SQLite transaction (the tables are
  // ours, SQLite keeps nothing of its own to commit), which spares SQLite a
  // begin and a commit per statement; the end of each statement is told to
  // the tables here.  SQLite ends the transaction itself after some
  // failures; the next statement begins it again.
  void BeginEngine() {
    if (sqlite3_get_autocommit(db)) RunEngine("BEGIN");
  }
  void EndStatement() { registry.EndStatement(); }
  // A statement of the caller's own "BEGIN": the transaction the connection
  // stays in is ended first, so that the caller's takes its place (and the
  // caller's COMMIT ends it).
  bool OwnBegin(const std::string& sql) {
    size_t i = sql.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || sql.size() - i < 5 || !SameText1251(sql.substr(i, 5), "begin")) return false;
    if (sql.size() > i + 5 && (std::isalnum(static_cast<unsigned char>(sql[i + 5])) || sql[i + 5] == '_'))
      return false;
    if (!sqlite3_get_autocommit(db)) RunEngine("COMMIT");
    return true;
  }
  // After a failed statement the tables forget what it changed.  SQLite
  // rolls its transaction back after some failures (of the file, say), and
  // the tables it attached inside it go with it, and every statement
  // prepared over them: those are prepared, and the tables attached, anew
  // the next time.
  void AbortStatement() {
    registry.AbortStatement();
    if (db && sqlite3_get_autocommit(db)) {
      cache.Forget();
      stmt = nullptr;
      sqlite3_finalize(rowStmt);
      rowStmt = nullptr;
    }
  }
  void CommitTransaction() { registry.CommitTransaction(); }

  void RunEngine(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      const std::string message = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      RaiseEngineError(rc, message);
    }
  }

  void CloseResult() {
    if (stmt) sqlite3_reset(stmt);
    if (rowStmt) sqlite3_reset(rowStmt);
    active = false;
    eof = true;
    recordCount = -1;
    names.clear();
    live = false;
    rowids.clear();
    row = -1;
    rowValues.clear();
    rowTypes.clear();
    originNames.clear();
  }

  // Makes `sql` the kept statement, preparing it unless it is kept already.
  void PrepareKept(const std::string& sql) {
    stmt = cache.Find(sql);
    if (stmt) return;
    cache.Forget();
    cache.Keep(Prepare(sql), sql);
    stmt = cache.Get();
  }

  // Prepares (or reuses) the statement of `sql`, binds and takes its first
  // step.  A write statement run again (the export's insert, once per
  // record) looks at its tables under their lock (DbfFile::BeginStatement);
  // every other statement looks them up by name first.  A table whose
  // fields changed under a statement is declared anew and the statement run
  // once more.
  int Start(const std::string& sql, bool wantResult) {
    CloseResult();
    sqlite3_stmt* kept = cache.Find(sql);
    if (!(kept && !sqlite3_stmt_readonly(kept))) CheckFiles();
    for (int attempt = 0;; ++attempt) {
      PrepareKept(sql);
      sqlite3_reset(stmt);
      if (wantResult && sqlite3_column_count(stmt) == 0) Throw(EngineText("запрос не возвращает строк"));
      params.Bind(stmt, cache.Binding(), !wantResult, true);
      if (!OwnBegin(sql)) BeginEngine();
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
      const std::string message = sqlite3_errmsg(db);
      sqlite3_reset(stmt);
      AbortStatement();
      if (attempt == 0 && registry.TakeLayoutChange() && CheckFiles()) continue;
      RaiseEngineError(rc, message);
    }
  }

  void ReadNames(sqlite3_stmt* st) {
    names.clear();
    originNames.clear();
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const char* origin = sqlite3_column_origin_name(st, i);
      const char* name = sqlite3_column_name(st, i);
      names.push_back(origin ? origin : name ? name : "");
      originNames.push_back(origin ? origin : "");
    }
  }

  // ---- fields ----

  bool HasRow() const { return active && !eof && (!live || !rowValues.empty()); }

  std::string Text(int i) const {
    if (!HasRow() || i < 0 || i >= static_cast<int>(names.size())) return {};
    if (live) return rowValues[static_cast<size_t>(i)].value_or(std::string());
    return ColumnText(stmt, i);
  }

  static std::string ColumnText(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_NULL:
        return {};
      case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(st, i));
      case SQLITE_FLOAT:
        return NumberToText(sqlite3_column_double(st, i));
      default: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
      }
    }
  }

  double Number(int i) const {
    if (!HasRow() || i < 0 || i >= static_cast<int>(names.size())) return 0;
    int type = live ? rowTypes[static_cast<size_t>(i)] : sqlite3_column_type(stmt, i);
    if (type == SQLITE_NULL) return 0;
    if (!live && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) return sqlite3_column_double(stmt, i);
    const std::string t = Text(i);
    if (IsBlankText(t)) return 0;
    return TextToNumber(t);
  }

  static bool IsBlankText(const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; }

  int Index(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText1251(names[i], name)) return static_cast<int>(i);
    return -1;
  }

  // ---- live results ----

  void ReadRow() {
    rowValues.clear();
    rowTypes.clear();
    if (row < 0 || row >= static_cast<int>(rowids.size())) {
      row = row < 0 ? -1 : static_cast<int>(rowids.size());
      eof = true;
      return;
    }
    eof = false;
    CheckFiles();
    if (!rowStmt) rowStmt = Prepare("select " + liveColumns + " from " + liveTable + " where rowid=?");
    sqlite3_reset(rowStmt);
    sqlite3_bind_int64(rowStmt, 1, rowids[static_cast<size_t>(row)]);
    const int rc = sqlite3_step(rowStmt);
    if (rc == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(rowStmt); ++i) {
        const int type = sqlite3_column_type(rowStmt, i);
        rowTypes.push_back(type);
        if (type == SQLITE_NULL) rowValues.emplace_back();
        else rowValues.emplace_back(ColumnText(rowStmt, i));
      }
    } else if (rc == SQLITE_DONE) {
      // The record went away under us (deleted by someone else): empty fields.
      rowTypes.assign(names.size(), SQLITE_NULL);
      rowValues.assign(names.size(), std::nullopt);
    } else {
      Fail(rowStmt, rc);
    }
    sqlite3_reset(rowStmt);
  }

  void RunOnce(const std::string& sql, const std::vector<std::optional<std::string>>& values,
               sqlite3_int64 rowid, bool bindRowid) {
    CheckFiles();
    sqlite3_stmt* st = Prepare(sql);
    int i = 1;
    for (const auto& v : values) {
      if (v) sqlite3_bind_text(st, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(st, i);
      ++i;
    }
    if (bindRowid) sqlite3_bind_int64(st, i, rowid);
    BeginEngine();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(st);
      AbortStatement();
      RaiseEngineError(rc, message);
    }
    sqlite3_finalize(st);
    EndStatement();
  }

  // The file of the engine table whose columns the statement `st` reads,
  // or null when it reads no column of one.
  dbf::DbfFile* FileOfResult(sqlite3_stmt* st) {
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const char* schema = sqlite3_column_database_name(st, i);
      const char* table = sqlite3_column_table_name(st, i);
      if (schema && table && std::strcmp(schema, "temp") == 0) return registry.FileOfTable(table);
    }
    return nullptr;
  }

  // The table column of field `index` of a live result, quoted.
  std::string EditableColumn(int index) const {
    if (index < 0 || index >= static_cast<int>(originNames.size()) || originNames[static_cast<size_t>(index)].empty())
      Throw(EngineText("поле ") + std::to_string(index) + EngineText(" нельзя изменить"));
    return QuoteIdentifier(originNames[static_cast<size_t>(index)]);
  }

  // Writes fields of the current record (update) or of a new last one
  // (append) in one statement; a blank text is written as NULL.
  void WriteFields(const FieldValues& fields, bool append) {
    if (!live) Throw(EngineText("результат не открыт для изменения"));
    if (!append && (row < 0 || row >= static_cast<int>(rowids.size()))) Throw(EngineText("нет текущей записи"));
    std::string columns;
    std::vector<std::optional<std::string>> values;
    for (const auto& [index, value] : fields) {
      if (!columns.empty()) columns += ',';
      columns += EditableColumn(index) + (append ? "" : "=?");
      values.push_back(value && IsBlankText(*value) ? std::nullopt : value);
    }
    if (append) {
      std::string list;
      for (size_t i = 0; i < values.size(); ++i) list += i ? ",?" : "?";
      RunOnce(values.empty() ? "insert into " + liveTable + " default values"
                             : "insert into " + liveTable + " (" + columns + ") values (" + list + ")",
              values, 0, false);
      rowids.push_back(sqlite3_last_insert_rowid(db));
      row = static_cast<int>(rowids.size()) - 1;
    } else if (!values.empty()) {
      RunOnce("update " + liveTable + " set " + columns + " where rowid=?", values,
              rowids[static_cast<size_t>(row)], true);
    }
    ReadRow();
  }
};

TQuery::TQuery() : impl_(std::make_unique<Impl>()) {}
TQuery::~TQuery() = default;

void TQuery::SetDatabaseName(const std::string& folder) {
  if (folder == impl_->folder) return;
  Close();
  impl_->CloseDb();  // tables are attached from the folder they were found in
  impl_->folder = folder;
}
const std::string& TQuery::DatabaseName() const { return impl_->folder; }

void TQuery::SetTableFile(const std::string& name, const std::string& path) {
  std::vector<TableFile> files;
  if (!path.empty()) files.push_back({name, path});
  const std::vector<TableFile>& now = impl_->tableFiles;
  if (files.size() == now.size() && (files.empty() || (files[0].name == now[0].name && files[0].path == now[0].path)))
    return;
  Close();
  impl_->CloseDb();  // a table of that name may be attached from elsewhere
  impl_->tableFiles = std::move(files);
}

void TQuery::SetSQL(std::vector<std::string> lines) {
  Close();
  impl_->lines = std::move(lines);
  impl_->expandedValid = false;
}
void TQuery::SetSQL(const std::string& statement) { SetSQL(std::vector<std::string>{statement}); }
const std::vector<std::string>& TQuery::SQL() const { return impl_->lines; }

void TQuery::SetMacro(const std::string& name, const std::string& value) {
  for (auto& [n, v] : impl_->macros)
    if (SameText1251(n, name)) {
      if (v != value) impl_->expandedValid = false;
      v = value;
      return;
    }
  impl_->macros.emplace_back(name, value);
  impl_->expandedValid = false;
}

void TQuery::SetParamText(std::string_view name, std::string_view value) { impl_->params.SetText(name, value); }
void TQuery::SetParamNumber(std::string_view name, double value) { impl_->params.SetNumber(name, value); }
void TQuery::SetParamDate(std::string_view name, const Date& value) { impl_->params.SetDate(name, value); }
void TQuery::SetParamNull(std::string_view name) { impl_->params.SetNull(name); }
void TQuery::Open() {
  Impl& d = *impl_;
  const int rc = d.Start(d.Expand(), true);
  d.ReadNames(d.stmt);
  d.active = true;
  d.eof = rc == SQLITE_DONE;
}

void TQuery::ExecSQL() {
  Impl& d = *impl_;
  int rc = d.Start(d.Expand(), false);
  while (rc == SQLITE_ROW) rc = sqlite3_step(d.stmt);
  if (rc != SQLITE_DONE) d.Fail(d.stmt, rc);
  sqlite3_reset(d.stmt);
  d.EndStatement();
}

bool TQuery::Execute() {
  Impl& d = *impl_;
  const std::string sql = d.Expand();
  d.CloseResult();
  d.CheckFiles();
  sqlite3_stmt* st = d.Prepare(sql);
  const bool result = sqlite3_column_count(st) > 0;
  sqlite3_finalize(st);
  if (result) Open();
  else ExecSQL();
  return result;
}

void TQuery::Prepare() {
  Impl& d = *impl_;
  d.CloseResult();
  d.CheckFiles();
  d.PrepareKept(d.Expand());
}

void TQuery::StartTransaction() {
  Impl& d = *impl_;
  d.EnsureDb();
  d.registry.StartTransaction();
}

void TQuery::Commit() {
  impl_->CloseResult();
  impl_->CommitTransaction();
}

bool TQuery::InTransaction() const { return impl_->registry.InTransaction(); }

void TQuery::Close() { impl_->CloseResult(); }

void TQuery::Interrupt() {
  std::lock_guard<std::mutex> lock(impl_->dbMutex);
  if (impl_->db) sqlite3_interrupt(impl_->db);
}
bool TQuery::Active() const { return impl_->active; }
bool TQuery::Eof() const { return !impl_->active || impl_->eof; }

void TQuery::Next() {
  Impl& d = *impl_;
  if (!d.active || d.eof) return;
  if (d.live) {
    ++d.row;
    d.ReadRow();
    return;
  }
  const int rc = sqlite3_step(d.stmt);
  if (rc == SQLITE_DONE) d.eof = true;
  else if (rc != SQLITE_ROW) {
    d.eof = true;
    d.Fail(d.stmt, rc);
  }
}

int TQuery::RecordCount() {
  Impl& d = *impl_;
  if (!d.active) return 0;
  if (d.live) return static_cast<int>(d.rowids.size());
  if (d.recordCount < 0) {
    // Counted by a second run of the statement, so that no result is copied.
    const std::string sql(TrimStatementTail(d.cache.Text()));
    sqlite3_stmt* st = d.PrepareBound("select count(*) from (" + sql + "\n)");
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
      const std::string message = sqlite3_errmsg(d.db);
      sqlite3_finalize(st);
      RaiseEngineError(rc, message);
    }
    d.recordCount = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  return d.recordCount;
}

int TQuery::FieldCount() const { return static_cast<int>(impl_->names.size()); }
std::vector<std::string> TQuery::FieldNames() const { return impl_->names; }
int TQuery::FieldIndex(const std::string& name) const { return impl_->Index(name); }
std::string TQuery::FieldText(int index) const { return impl_->Text(index); }
std::string TQuery::FieldText(const std::string& name) const {
  const int i = impl_->Index(name);
  if (i < 0 && impl_->active) Throw(EngineText("нет поля ") + name);
  return impl_->Text(i);
}
double TQuery::FieldNumber(int index) const { return impl_->Number(index); }
double TQuery::FieldNumber(const std::string& name) const {
  const int i = impl_->Index(name);
  if (i < 0 && impl_->active) Throw(EngineText("нет поля ") + name);
  return impl_->Number(i);
}
bool TQuery::FieldIsNull(int index) const {
  const Impl& d = *impl_;
  if (!d.HasRow() || index < 0 || index >= static_cast<int>(d.names.size())) return true;
  if (d.live) return !d.rowValues[static_cast<size_t>(index)].has_value();
  return sqlite3_column_type(d.stmt, index) == SQLITE_NULL;
}

void TQuery::OpenLive() {
  Impl& d = *impl_;
  Close();
  const std::string sql = d.Expand();
  // select COLUMNS from TABLE [the rest]
  static const std::regex shape(
      R"re(^\s*select\s+([\s\S]+?)\s+from\s+("(?:[^"]|"")+"|[^\s,;()"]+)([\s\S]*)$)re", std::regex::icase);
  static const std::regex forbidden(R"(^\s*,|\b(group|join|union|having|limit)\b)", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(sql, m, shape) || std::regex_search(m[3].first, m[3].second, forbidden) ||
      std::regex_search(m[1].first, m[1].second, std::regex(R"(\b(distinct|count|sum|min|max|avg)\b)", std::regex::icase)))
    Throw(EngineText("для изменения записей нужен запрос select полей одной таблицы"));
  d.liveColumns = m[1];
  d.liveTable = m[2];
  const std::string rest(TrimStatementTail(m[3].str()));
  sqlite3_finalize(d.rowStmt);
  d.rowStmt = nullptr;
  d.CheckFiles();
  d.rowStmt = d.Prepare("select " + d.liveColumns + " from " + d.liveTable + " where rowid=?");
  // The record number of every row, nothing more: of a whole table, its
  // live records, found by their flags alone; else as the statement finds
  // them.
  dbf::DbfFile* whole = rest.find_first_not_of(" \t\r\n") == std::string::npos ? d.FileOfResult(d.rowStmt) : nullptr;
  if (whole) {
    try {
      const std::vector<uint64_t> deleted = whole->DeletedRecords();
      uint64_t next = 0;
      for (const uint64_t gap : deleted) {
        d.rowids.AppendRun(static_cast<int64_t>(next) + 1, gap - next);
        next = gap + 1;
      }
      d.rowids.AppendRun(static_cast<int64_t>(next) + 1, whole->RecordCount() - next);
    } catch (const dbf::TableError& e) {
      d.rowids.clear();
      RaiseEngineError(e.code(), e.what());
    }
  } else {
    sqlite3_stmt* st = d.PrepareBound("select rowid from " + d.liveTable + " " + rest);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) d.rowids.push_back(sqlite3_column_int64(st, 0));
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(d.db);
      sqlite3_finalize(st);
      d.rowids.clear();
      RaiseEngineError(rc, message);
    }
    sqlite3_finalize(st);
  }
  d.ReadNames(d.rowStmt);
  d.live = true;
  d.active = true;
  d.row = 0;
  d.ReadRow();
}

bool TQuery::Live() const { return impl_->live; }

void TQuery::MoveTo(int row) {
  Impl& d = *impl_;
  if (!d.live) Throw(EngineText("результат не открыт для изменения"));
  d.row = row;
  d.ReadRow();
}

int TQuery::RecNo() const {
  const Impl& d = *impl_;
  return d.live && d.row >= 0 && d.row < static_cast<int>(d.rowids.size()) ? d.row : -1;
}

void TQuery::SetFieldText(int index, const std::string& value) { SetFields({{index, value}}); }
void TQuery::SetFieldNull(int index) { SetFields({{index, std::nullopt}}); }
void TQuery::SetFields(const FieldValues& fields) { impl_->WriteFields(fields, false); }
void TQuery::AppendRecord(const FieldValues& fields) { impl_->WriteFields(fields, true); }

bool TQuery::FieldIsDate(int index) const {
  const Impl& d = *impl_;
  sqlite3_stmt* st = d.live ? d.rowStmt : d.stmt;
  if (!d.active || !st || index < 0 || index >= sqlite3_column_count(st)) return false;
  const char* type = sqlite3_column_decltype(st, index);
  return type && sqlite3_strnicmp(type, "DATE", 4) == 0;
}

bool TQuery::FieldIsText(int index) const {
  const Impl& d = *impl_;
  sqlite3_stmt* st = d.live ? d.rowStmt : d.active ? d.stmt : d.cache.Get();
  if (!st || index < 0 || index >= sqlite3_column_count(st)) return false;
  // SQLite's rule of affinity from the declared type, as the engine
  // declares its columns (TEXT, DATE TEXT, INTEGER, REAL).
  const char* type = sqlite3_column_decltype(st, index);
  if (!type) return false;
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("INT") != std::string::npos) return false;
  return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
         upper.find("TEXT") != std::string::npos;
}

void TQuery::DeleteRecord() {
  Impl& d = *impl_;
  if (!d.live) Throw(EngineText("результат не открыт для изменения"));
  if (d.row < 0 || d.row >= static_cast<int>(d.rowids.size())) Throw(EngineText("нет текущей записи"));
  d.RunOnce("delete from " + d.liveTable + " where rowid=?", {}, d.rowids[static_cast<size_t>(d.row)], true);
  d.rowids.erase(static_cast<size_t>(d.row));
  d.ReadRow();
}

}  // namespace rts
