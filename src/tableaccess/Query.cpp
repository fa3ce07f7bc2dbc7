#include "tableaccess/Query.h"

#include "Utils/Text1251.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/LiveResult.h"
#include "tableaccess/Parameters.h"
#include "tableaccess/QueryConnection.h"
#include "tableaccess/ResultColumns.h"
#include "tableaccess/SqlScript.h"

#include <sqlite3.h>

namespace rts {

namespace {

// A failure of the query itself (no SQLite code behind it).
[[noreturn]] void Throw(const std::string& message) { RaiseEngineError(SQLITE_ERROR, message); }

}  // namespace

// The query's state: its statement (lines, macros, parameters), its
// connection, and the open result, a cursor over the kept statement or a
// live result.  Invariant: when `active` and not live, stmt is the
// connection's kept statement (or null after the engine dropped it);
// `live.IsOpen()` only when `active`.
struct TQuery::Impl {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> macros;
  ParamList params;

  QueryConnection conn;
  sqlite3_stmt* stmt = nullptr;  // conn.cache().Get() while a result is open or a statement runs

  bool active = false;
  bool eof = true;
  int recordCount = -1;
  std::vector<std::string> names;
  LiveResult live{conn};

  Impl() {
    conn.SetForgetHook([this] {
      stmt = nullptr;
      live.ForgetStatement();
    });
  }
  ~Impl() {
    conn.Close();
    conn.SetForgetHook(nullptr);
  }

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

  void CloseResult() {
    if (stmt) sqlite3_reset(stmt);
    live.Close();
    active = false;
    eof = true;
    recordCount = -1;
    names.clear();
  }

  // Makes `sql` the kept statement, preparing it unless it is kept already.
  void PrepareKept(const std::string& sql) {
    stmt = conn.cache().Find(sql);
    if (stmt) return;
    conn.cache().Forget();
    conn.cache().Keep(conn.Prepare(sql), sql);
    stmt = conn.cache().Get();
  }

  // Prepares (or reuses) the statement of `sql`, binds and takes its first
  // step.  A write statement run again (the export's insert, once per
  // record) looks at its tables under their lock (DbfFile::BeginStatement);
  // every other statement looks them up by name first.  A table whose
  // fields changed under a statement is declared anew and the statement run
  // once more.
  int Start(const std::string& sql, bool wantResult) {
    CloseResult();
    sqlite3_stmt* kept = conn.cache().Find(sql);
    if (!(kept && !sqlite3_stmt_readonly(kept))) conn.CheckFiles();
    for (int attempt = 0;; ++attempt) {
      PrepareKept(sql);
      sqlite3_reset(stmt);
      if (wantResult && sqlite3_column_count(stmt) == 0) Throw(EngineText("запрос не возвращает строк"));
      params.Bind(stmt, conn.cache().Binding(), !wantResult, true);
      if (!conn.OwnBegin(sql)) conn.BeginEngine();
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
      try {
        conn.Fail(stmt, rc);
      } catch (const EDatabaseError&) {
        if (attempt == 0 && conn.registry().TakeLayoutChange() && conn.CheckFiles()) continue;
        throw;
      }
    }
  }

  // ---- fields ----

  bool HasRow() const {
    if (!active) return false;
    return live.IsOpen() ? !live.AtEnd() && live.HasValues() : !eof;
  }
  bool ValidField(int i) const { return HasRow() && i >= 0 && i < static_cast<int>(names.size()); }

  std::string Text(int i) const {
    if (!ValidField(i)) return {};
    if (live.IsOpen()) return live.Value(i).value_or(std::string());
    return ColumnText(stmt, i);
  }

  double Number(int i) const {
    if (!ValidField(i)) return 0;
    sqlite3_value* cell = live.IsOpen() ? nullptr : sqlite3_column_value(stmt, i);  // as in FieldValue
    const int type = cell ? sqlite3_value_type(cell) : live.Type(i);
    if (type == SQLITE_NULL) return 0;
    if (cell && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) return sqlite3_value_double(cell);
    const std::string t = Text(i);
    if (IsBlankText(t)) return 0;
    return TextToNumber(t);
  }

  int Index(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText1251(names[i], name)) return static_cast<int>(i);
    return -1;
  }

  int IndexOf(const std::string& name) const {
    const int i = Index(name);
    if (i < 0 && active) Throw(EngineText("нет поля ") + name);
    return i;
  }

  // The statement whose columns the open (or, `prepared`, the kept) result has.
  sqlite3_stmt* ColumnsOf(bool prepared) const {
    if (live.IsOpen()) return live.RowStatement();
    if (active) return stmt;
    return prepared ? conn.cache().Get() : nullptr;
  }
};

TQuery::TQuery() : impl_(std::make_unique<Impl>()) {}
TQuery::~TQuery() = default;

void TQuery::SetDatabaseName(const std::string& folder) {
  if (folder == impl_->conn.Folder()) return;
  Close();
  impl_->conn.SetFolder(folder);  // tables are attached from the folder they were found in
}
const std::string& TQuery::DatabaseName() const { return impl_->conn.Folder(); }

void TQuery::SetTableFile(const std::string& name, const std::string& path) {
  std::vector<TableFile> files;
  if (!path.empty()) files.push_back({name, path});
  const std::vector<TableFile>& now = impl_->conn.TableFiles();
  if (files.size() == now.size() && (files.empty() || (files[0].name == now[0].name && files[0].path == now[0].path)))
    return;
  Close();
  impl_->conn.SetTableFiles(std::move(files));  // a table of that name may be attached from elsewhere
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
  ReadColumnNames(d.stmt, d.names);
  d.active = true;
  d.eof = rc == SQLITE_DONE;
}

void TQuery::ExecSQL() {
  Impl& d = *impl_;
  int rc = d.Start(d.Expand(), false);
  while (rc == SQLITE_ROW) rc = sqlite3_step(d.stmt);
  if (rc != SQLITE_DONE) d.conn.Fail(d.stmt, rc);
  sqlite3_reset(d.stmt);
  d.conn.EndStatement();
}

bool TQuery::Execute() {
  Impl& d = *impl_;
  const std::string sql = d.Expand();
  d.CloseResult();
  d.conn.CheckFiles();
  const bool result = sqlite3_column_count(OneStatement(d.conn.Prepare(sql)).get()) > 0;
  if (result) Open();
  else ExecSQL();
  return result;
}

void TQuery::Prepare() {
  Impl& d = *impl_;
  d.CloseResult();
  d.conn.CheckFiles();
  d.PrepareKept(d.Expand());
}

bool TQuery::PreparedReadsOnly() const {
  const Impl& d = *impl_;
  return d.stmt != nullptr && sqlite3_stmt_readonly(d.stmt) != 0;
}

std::vector<TQuery::AttachedTable> TQuery::AttachedTables() const {
  std::vector<AttachedTable> out;
  for (const dbf::DbfFile* f : impl_->conn.registry().Files()) out.push_back({f->Name(), f->Path()});
  return out;
}

void TQuery::StartTransaction(bool writeBack) { impl_->conn.StartTransaction(writeBack); }

void TQuery::Commit() {
  impl_->CloseResult();
  impl_->conn.CommitTransaction();
}

bool TQuery::InTransaction() const { return impl_->conn.InTransaction(); }

void TQuery::Close() { impl_->CloseResult(); }

void TQuery::Interrupt() { impl_->conn.Interrupt(); }
bool TQuery::Active() const { return impl_->active; }
bool TQuery::Eof() const {
  const Impl& d = *impl_;
  return !d.active || (d.live.IsOpen() ? d.live.AtEnd() : d.eof);
}

void TQuery::Next() {
  Impl& d = *impl_;
  if (Eof()) return;
  if (d.live.IsOpen()) {
    d.live.Next();
    return;
  }
  const int rc = sqlite3_step(d.stmt);
  if (rc == SQLITE_DONE) d.eof = true;
  else if (rc != SQLITE_ROW) {
    d.eof = true;
    d.conn.Fail(d.stmt, rc);
  }
}

int TQuery::RecordCount() {
  Impl& d = *impl_;
  if (!d.active) return 0;
  if (d.live.IsOpen()) return static_cast<int>(d.live.size());
  if (d.recordCount < 0) {
    // Counted by a second run of the statement, so that no result is copied.
    const std::string sql(TrimStatementTail(d.conn.cache().Text()));
    OneStatement st(d.conn.PrepareBound("select count(*) from (" + sql + "\n)", d.params));
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) d.conn.Fail(st.get(), rc);
    d.recordCount = sqlite3_column_int(st.get(), 0);
  }
  return d.recordCount;
}

int TQuery::FieldCount() const { return static_cast<int>(impl_->names.size()); }
std::vector<std::string> TQuery::FieldNames() const { return impl_->names; }
int TQuery::FieldIndex(const std::string& name) const { return impl_->Index(name); }
std::string TQuery::FieldText(int index) const { return impl_->Text(index); }
std::string TQuery::FieldText(const std::string& name) const { return impl_->Text(impl_->IndexOf(name)); }
double TQuery::FieldNumber(int index) const { return impl_->Number(index); }
double TQuery::FieldNumber(const std::string& name) const { return impl_->Number(impl_->IndexOf(name)); }
bool TQuery::FieldBytes(int index, std::string_view& out) const {
  const Impl& d = *impl_;
  if (!d.ValidField(index) || d.live.IsOpen()) return false;
  const int type = sqlite3_column_type(d.stmt, index);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
  const auto* p = static_cast<const char*>(sqlite3_column_blob(d.stmt, index));
  out = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(d.stmt, index)));
  return true;
}

bool TQuery::FieldIsNull(int index) const {
  const Impl& d = *impl_;
  if (!d.ValidField(index)) return true;
  if (d.live.IsOpen()) return !d.live.Value(index).has_value();
  return sqlite3_column_type(d.stmt, index) == SQLITE_NULL;
}

// One call into the statement for the cell, then the cell itself: every
// connection is one query's alone, opened without the engine's mutex, so
// the value read this way needs no protection (and a million rows save
// the statement's checks of two calls a field).
dbf::Value TQuery::FieldValue(int index) const {
  const Impl& d = *impl_;
  dbf::Value v;
  if (!d.ValidField(index) || d.live.IsOpen()) return v;
  sqlite3_value* cell = sqlite3_column_value(d.stmt, index);
  switch (sqlite3_value_type(cell)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      v.kind = dbf::Value::Integer;
      v.integer = sqlite3_value_int64(cell);
      break;
    case SQLITE_FLOAT:
      v.kind = dbf::Value::Real;
      v.real = sqlite3_value_double(cell);
      break;
    default: {
      v.kind = dbf::Value::Text;
      const auto* p = static_cast<const char*>(sqlite3_value_blob(cell));
      v.text = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(cell)));
    }
  }
  return v;
}

bool TQuery::FieldIsDate(int index) const {
  sqlite3_stmt* st = impl_->ColumnsOf(false);
  return st && index >= 0 && index < sqlite3_column_count(st) && ColumnIsDate(st, index);
}

bool TQuery::FieldIsText(int index) const {
  sqlite3_stmt* st = impl_->ColumnsOf(true);
  return st && index >= 0 && index < sqlite3_column_count(st) && ColumnIsText(st, index);
}

void TQuery::OpenLive() {
  Impl& d = *impl_;
  Close();
  try {
    d.live.Open(d.Expand(), d.params, d.names);
  } catch (...) {
    d.active = d.live.IsOpen();  // a first row that failed to read leaves the result open
    throw;
  }
  d.active = true;
}

bool TQuery::Live() const { return impl_->live.IsOpen(); }
void TQuery::MoveTo(int row) { impl_->live.MoveTo(row); }
int TQuery::RecNo() const { return impl_->live.RecNo(); }

void TQuery::SetFieldText(int index, const std::string& value) { SetFields({{index, value}}); }
void TQuery::SetFieldNull(int index) { SetFields({{index, std::nullopt}}); }
void TQuery::SetFields(const FieldValues& fields) { impl_->live.WriteFields(fields, false); }
void TQuery::AppendRecord(const FieldValues& fields) { impl_->live.WriteFields(fields, true); }
void TQuery::DeleteRecord() { impl_->live.DeleteRow(); }

}  // namespace rts
