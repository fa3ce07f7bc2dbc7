// LiveResult: the editable result of a query (TQuery::OpenLive), for the
// grid of a table.
//
// Opened from a statement "select COLUMNS from TABLE [where ...]" (one
// table, no grouping), it keeps the record number of each row (LiveRows)
// and reads a row from the file only when it is visited, with a statement
// of its own ("... where rowid=?") kept prepared on the query's connection.
// Edits write the current record (or append one, or delete it) through the
// engine at once, with its checks: a value that does not fit raises
// EDatabaseError and changes nothing.  Texts are Windows-1251 bytes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tableaccess/LiveRows.h"
#include "tableaccess/Parameters.h"

struct sqlite3_stmt;

namespace rts {

class QueryConnection;
namespace dbf {
class DbfFile;
}

class LiveResult {
 public:
  // Fields to write: (index, text or none for blanks).
  using FieldValues = std::vector<std::pair<int, std::optional<std::string>>>;

  explicit LiveResult(QueryConnection& conn) : conn_(conn) {}
  ~LiveResult() { ForgetStatement(); }
  LiveResult(const LiveResult&) = delete;
  LiveResult& operator=(const LiveResult&) = delete;

  // Opens the expanded statement `sql` with `params` bound; `names` gets the
  // result's field names.  The first row is then current.  EDatabaseError
  // when the statement has not the shape above or fails.
  void Open(const std::string& sql, const ParamList& params, std::vector<std::string>& names);
  // Lets go of the rows (the row statement stays prepared).
  void Close();
  // Finalizes the row statement (the connection dropped its tables).
  void ForgetStatement();

  bool IsOpen() const { return open_; }
  size_t size() const { return rowids_.size(); }
  // The current row, -1 when none.
  int RecNo() const { return open_ && row_ >= 0 && row_ < static_cast<int>(rowids_.size()) ? row_ : -1; }
  // Makes row `row` current; -1 or past the end leaves none (AtEnd).
  void MoveTo(int row);
  void Next() { MoveTo(row_ + 1); }
  bool AtEnd() const { return atEnd_; }
  // True when the current row was read (it has values).
  bool HasValues() const { return !values_.empty(); }
  // Field `i` of the current row: none (NULL) when the row has no such
  // field (its table lost fields since the result was opened).
  std::optional<std::string> Value(int i) const;
  int Type(int i) const;
  // The statement reading a row, for the columns' declared types.
  sqlite3_stmt* RowStatement() const { return rowStmt_; }

  // Writes fields of the current record (update) or of a new last one
  // (append, which becomes current) in one statement; a blank text is
  // written as NULL.
  void WriteFields(const FieldValues& fields, bool append);
  // Deletes the current record; the row after it becomes current.
  void DeleteRow();

 private:
  void ReadRow();
  void CollectRowids(const std::string& rest, const ParamList& params);
  void CollectWholeTable(dbf::DbfFile& whole);
  void RunOnce(const std::string& sql, const std::vector<std::optional<std::string>>& values, int64_t rowid,
               bool bindRowid);
  std::string EditableColumn(int index) const;
  void RequireOpen() const;
  void RequireRow() const;

  QueryConnection& conn_;
  // Invariant: when open_, rowids_ are the record numbers of the rows,
  // -1 <= row_ <= size(), atEnd_ unless row_ is a row, and values_/types_
  // are the current row's fields (empty when none was read); origins_ has
  // one entry per field.
  bool open_ = false;
  bool atEnd_ = true;
  std::string table_, columns_;
  LiveRows rowids_;
  int row_ = -1;
  std::vector<std::optional<std::string>> values_;
  std::vector<int> types_;
  std::vector<std::string> origins_;  // table column of each field ("" = none)
  sqlite3_stmt* rowStmt_ = nullptr;
};

}  // namespace rts
