/*
 * Makes a query result editable record by record. Open checks the statement's shape with regular
 * expressions, prepares a statement that reads one row by rowid, and collects every row's record
 * number once into LiveRows. After that, each move reads only the current row. Edits and deletes
 * run one-off statements on the connection, then re-read the row. Every call but Open, Close and
 * ForgetStatement needs an open result (RequireOpen).
 */
#include "tableaccess/LiveResult.h"

#include "Utils/Regex.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/QueryConnection.h"
#include "tableaccess/ResultColumns.h"
#include "tableaccess/SqlName.h"
#include "tableaccess/SqlScript.h"

#include <cassert>
#include <sqlite3.h>

#include <cstring>

namespace rts {

namespace {

// A failure of the live result itself (no SQLite code behind it).
[[noreturn]] void Throw(const std::string& message) { RaiseEngineError(SQLITE_ERROR, message); }

// The file of the engine table whose columns the statement `st` reads, or
// null when it reads no column of one.
dbf::DbfFile* FileOfResult(dbf::Registry& registry, sqlite3_stmt* st) {
  // Columns that are expressions have no table name and are skipped; the first column of a table
  // in the "temp" schema decides.
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    const char* schema = sqlite3_column_database_name(st, i);
    const char* table = sqlite3_column_table_name(st, i);
    if (schema && table && std::strcmp(schema, "temp") == 0) return registry.FileOfTable(table);
  }
  return nullptr;
}

}  // namespace

void LiveResult::Open(const std::string& sql, const ParamList& params, std::vector<std::string>& names) {
  // select COLUMNS from TABLE [the rest]
  static const std::regex shape(
      R"re(^\s*select\s+([\s\S]+?)\s+from\s+("(?:[^"]|"")+"|[^\s,;()"]+)([\s\S]*)$)re", std::regex::icase);
  // Refuses a rest beginning with a comma (a second table, "from A, B") and any grouping, join,
  // union or limit, which would not give one row per record.
  static const std::regex forbidden(R"(^\s*,|\b(group|join|union|having|limit)\b)", std::regex::icase);
  static const std::regex aggregate(R"(\b(distinct|count|sum|min|max|avg)\b)", std::regex::icase);
  std::smatch m;
  // E.g. "select a, b from T where x>1" gives columns "a, b", table "T" and rest " where x>1"; the
  // columns stop at the first " from ".
  if (!std::regex_match(sql, m, shape) || std::regex_search(m[3].first, m[3].second, forbidden) ||
      std::regex_search(m[1].first, m[1].second, aggregate))
    Throw(EngineText("для изменения записей нужен запрос select полей одной таблицы"));
  columns_ = m[1];
  table_ = m[2];
  const std::string rest(TrimStatementTail(m[3].str()));
  // An earlier row statement is finalized before a new one is prepared, so it is not lost
  // unfinalized.
  ForgetStatement();
  conn_.CheckFiles();
  rowStmt_ = conn_.Prepare("select " + columns_ + " from " + table_ + " where rowid=?");
  // The row numbers come before the names and the first read, which needs them; ReadRow with row 0
  // leaves AtEnd when there are none.
  CollectRowids(rest, params);
  ReadColumnNames(rowStmt_, names, &origins_);
  open_ = true;
  row_ = 0;
  ReadRow();
}

// The record number of every row, nothing more: of a whole table, its live
// records, found by their flags alone; else as the statement finds them.
void LiveResult::CollectRowids(const std::string& rest, const ParamList& params) {
  // With nothing after the table name and columns read from an engine table, the records are found
  // from the deleted flags alone, with no statement.
  dbf::DbfFile* whole =
      rest.find_first_not_of(" \t\r\n") == std::string::npos ? FileOfResult(conn_.registry(), rowStmt_) : nullptr;
  if (whole) {
    CollectWholeTable(*whole);
    return;
  }
  // Otherwise the statement's own filter and order pick the records, with the parameters bound.
  OneStatement st(conn_.PrepareBound("select rowid from " + table_ + " " + rest, params));
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) rowids_.push_back(sqlite3_column_int64(st.get(), 0));
  if (rc != SQLITE_DONE) {
    // Cleared so a failed open keeps no partial list of rows.
    rowids_.clear();
    conn_.Fail(st.get(), rc);
  }
}

void LiveResult::CollectWholeTable(dbf::DbfFile& whole) {
  try {
    // Record indices are 0-based and the rowid is index + 1; gaps must ascend. E.g. 10 records
    // with 2 and 5 deleted give rowids 1–2, 4–5 and 7–10.
    const std::vector<uint64_t> deleted = whole.DeletedRecords();
    uint64_t next = 0;
    for (const uint64_t gap : deleted) {
      rowids_.AppendRun(static_cast<int64_t>(next) + 1, gap - next);
      next = gap + 1;
    }
    rowids_.AppendRun(static_cast<int64_t>(next) + 1, whole.RecordCount() - next);
  } catch (const dbf::TableError& e) {
    rowids_.clear();
    // The file's failure reaches the caller as EDatabaseError of the kind its code carries.
    RaiseEngineError(e.code(), e.what());
  }
}

void LiveResult::Close() {
  // Only reset: the statement stays prepared for the next Open.
  if (rowStmt_) sqlite3_reset(rowStmt_);
  open_ = false;
  atEnd_ = true;
  rowids_.clear();
  row_ = -1;
  values_.clear();
  types_.clear();
  origins_.clear();
}

void LiveResult::ForgetStatement() {
  // Finalizing a null statement does nothing, so this can run when none was prepared.
  sqlite3_finalize(rowStmt_);
  rowStmt_ = nullptr;
}

void LiveResult::MoveTo(int row) {
  RequireOpen();
  row_ = row;
  ReadRow();
}

std::optional<std::string> LiveResult::Value(int i) const {
  if (i < 0 || i >= static_cast<int>(values_.size())) return std::nullopt;
  return values_[static_cast<size_t>(i)];
}

int LiveResult::Type(int i) const {
  if (i < 0 || i >= static_cast<int>(types_.size())) return SQLITE_NULL;
  return types_[static_cast<size_t>(i)];
}

void LiveResult::ReadRow() {
  values_.clear();
  types_.clear();
  if (row_ < 0 || row_ >= static_cast<int>(rowids_.size())) {
    // A row out of range becomes -1 or size(), so Next from the end stays there.
    row_ = row_ < 0 ? -1 : static_cast<int>(rowids_.size());
    atEnd_ = true;
    return;
  }
  atEnd_ = false;
  assert(open_ && "rows are read of an open result");
  conn_.CheckFiles();
  // Re-prepared when ForgetStatement dropped it while the result stayed open.
  if (!rowStmt_) rowStmt_ = conn_.Prepare("select " + columns_ + " from " + table_ + " where rowid=?");
  sqlite3_reset(rowStmt_);
  sqlite3_bind_int64(rowStmt_, 1, rowids_[static_cast<size_t>(row_)]);
  const int rc = sqlite3_step(rowStmt_);
  if (rc == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(rowStmt_); ++i) {
      const int type = sqlite3_column_type(rowStmt_, i);
      types_.push_back(type);
      if (type == SQLITE_NULL) values_.emplace_back();
      else values_.emplace_back(ColumnText(rowStmt_, i));
    }
  } else if (rc == SQLITE_DONE) {
    // The record went away under us (deleted by someone else): empty fields.
    types_.assign(origins_.size(), SQLITE_NULL);
    // One NULL per field, so Value and Type still answer for every field of the result.
    values_.assign(origins_.size(), std::nullopt);
  } else {
    conn_.Fail(rowStmt_, rc);
  }
  // Reset after each read, so the statement is not left part-way through between visits.
  sqlite3_reset(rowStmt_);
}

void LiveResult::RunOnce(const std::string& sql, const std::vector<std::optional<std::string>>& values,
                         int64_t rowid, bool bindRowid) {
  conn_.CheckFiles();
  OneStatement st(conn_.Prepare(sql));
  int i = 1;
  for (const auto& v : values) {
    if (v) sqlite3_bind_text(st.get(), i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st.get(), i);
    ++i;
  }
  // The values take parameters 1..n and the rowid the last one, n + 1, matching "where rowid=?" at
  // the end of the statement.
  if (bindRowid) sqlite3_bind_int64(st.get(), i, rowid);
  conn_.BeginEngine();
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) conn_.Fail(st.get(), rc);
  conn_.EndStatement();
}

void LiveResult::RequireOpen() const {
  if (!open_) Throw(EngineText("результат не открыт для изменения"));
}

void LiveResult::RequireRow() const {
  if (row_ < 0 || row_ >= static_cast<int>(rowids_.size())) Throw(EngineText("нет текущей записи"));
}

// The table column of field `index`, quoted.
std::string LiveResult::EditableColumn(int index) const {
  // An empty origin is a field computed by an expression, which has no column to write.
  if (index < 0 || index >= static_cast<int>(origins_.size()) || origins_[static_cast<size_t>(index)].empty())
    Throw(EngineText("поле ") + std::to_string(index) + EngineText(" нельзя изменить"));
  return QuoteIdentifier(origins_[static_cast<size_t>(index)]);
}

void LiveResult::WriteFields(const FieldValues& fields, bool append) {
  RequireOpen();
  if (!append) RequireRow();
  std::string columns;
  std::vector<std::optional<std::string>> values;
  for (const auto& [index, value] : fields) {
    if (!columns.empty()) columns += ',';
    columns += EditableColumn(index) + (append ? "" : "=?");
    // A blank text goes in as NULL, which the field encoder writes as blanks.
    values.push_back(value && IsBlankText(*value) ? std::nullopt : value);
  }
  if (append) {
    std::string list;
    // E.g. three values give "?,?,?".
    for (size_t i = 0; i < values.size(); ++i) list += i ? ",?" : "?";
    RunOnce(values.empty() ? "insert into " + table_ + " default values"
                           : "insert into " + table_ + " (" + columns + ") values (" + list + ")",
            values, 0, false);
    // The new record joins the rows as the last one and becomes current, even if the statement's
    // filter would not select it.
    rowids_.push_back(sqlite3_last_insert_rowid(conn_.db()));
    row_ = static_cast<int>(rowids_.size()) - 1;
  } else if (!values.empty()) {
    RunOnce("update " + table_ + " set " + columns + " where rowid=?", values, rowids_[static_cast<size_t>(row_)],
            true);
  }
  ReadRow();
}

void LiveResult::DeleteRow() {
  RequireOpen();
  RequireRow();
  RunOnce("delete from " + table_ + " where rowid=?", {}, rowids_[static_cast<size_t>(row_)], true);
  // row_ keeps its index, so the row after the deleted one becomes current; deleting the last
  // leaves AtEnd.
  rowids_.erase(static_cast<size_t>(row_));
  ReadRow();
}

}  // namespace rts
