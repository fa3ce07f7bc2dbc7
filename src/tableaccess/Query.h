// Query objects over dBASE III files, with SQLite as the engine and our own
// virtual-table module "dbf" (one instance per file).
//
// A query carries a folder (DatabaseName; empty = the current folder),
// statement lines, macros (%M, replaced before each open or run; a macro
// never set reads "0=0") and parameters set by name.  One table may be
// given its file (SetTableFile): the statements that name it reach that
// file and no other.  Any other table named in a statement, bare or in double
// quotes, is the file of that name with the extension ".DBF" in the
// folder, matched without regard to letter case.
// Statements, names and values are Windows-1251 bytes; the folder is turned
// into a UTF-8 path only at the operating system.  Every engine failure is
// an EDatabaseError carrying the engine's message.
//
// Each query has its own engine connection, in which every file it names is
// one virtual table, and nothing else is reachable: its authorizer
// (Authorizer.h) refuses attaching other databases, virtual tables of a
// statement's own, and the functions and pragmas that reach further.  Records are always read from the file, and before
// every statement the query looks at its files, so a change made through
// another query or by another program is seen by the next statement.
// Values read: C fields as text without trailing blanks, N fields as
// numbers (FieldText gives "0", "12.5"), D fields as "YYYYMMDD", blank
// numbers and dates as NULL (""/0).  Values written: text padded, numbers
// right-aligned with their decimals, dates from a date parameter or from a
// text "YYYYMMDD" or "DD.MM.YYYY", NULL as blanks; a value that does not fit
// is refused with an EDatabaseError naming the field and the value (of the
// kind ValueRefused: EngineError.h tells the kinds).
//
// Writing.  Each statement that changes a table holds the table's advisory
// write lock while it runs (another writer, in this program or another,
// waits up to two seconds and then fails with "таблица занята другой
// программой"), and its changes are on disk, the header's record count
// true and 0x1A after the last record, when it returns.  A write
// transaction (StartTransaction ... Commit) keeps the lock from the first
// change to Commit and writes appended records in large blocks instead.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Utils/Convert.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/Macros.h"
#include "tableaccess/SqlName.h"

namespace rts {

class TQuery {
 public:
  TQuery();
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  // Folder of the tables (Windows-1251); empty = the current folder.
  void SetDatabaseName(const std::string& folder);
  const std::string& DatabaseName() const;

  // Gives the table `name` the file `path` (both Windows-1251; a relative
  // path is taken from the current folder), in place of any table given its
  // file before: every statement of this query that names the table, bare
  // or quoted, reaches exactly that file, whatever else the folder holds
  // (NAME.DBF is not looked for).  The file is attached before the next
  // statement is prepared; a file missing then, or one that is no regular
  // file (a folder, a device, a pipe, which is never opened), fails that
  // statement with an EDatabaseError naming it.  An empty path gives no
  // table a file.  A change closes the query's connection, as a change of
  // the folder does.
  void SetTableFile(const std::string& name, const std::string& path);

  // Statement lines; a statement may span several lines.
  void SetSQL(std::vector<std::string> lines);
  void SetSQL(const std::string& statement);
  const std::vector<std::string>& SQL() const;

  void SetMacro(const std::string& name, const std::string& value);

  // Parameters by name (without the colon).
  void SetParamText(std::string_view name, std::string_view value);
  void SetParamNumber(std::string_view name, double value);
  void SetParamDate(std::string_view name, const Date& value);
  void SetParamNull(std::string_view name);

  // Prepares the statement (macros expanded, every table it names attached)
  // without running it, so that a caller can learn that it works on its
  // tables before it changes anything; the next open or run uses it.
  // EDatabaseError when it cannot be prepared.
  void Prepare();
  // After Prepare: true when the statement prepared changes no table.
  bool PreparedReadsOnly() const;
  // The tables the connection has attached, each file once: the name a
  // statement gave it (Windows-1251) and its file (UTF-8).  Those a
  // statement just prepared names are among them.
  struct AttachedTable {
    std::string name, osPath;
  };
  std::vector<AttachedTable> AttachedTables() const;
  // A write transaction over this query's statements, for many inserts
  // into one table: the statements run as usual (a failed one changes
  // nothing and does not end the transaction), but every table they name is
  // locked against other writers from the first statement that names it
  // (a statement that cannot have it fails: "таблица занята другой
  // программой") to Commit, and
  // its new records are written in large blocks, the header's count and the
  // 0x1A mark made true at least every 65,536 records or 250 ms.  Commit
  // writes the rest, flushes the files to disk (fsync) and releases them;
  // it raises EDatabaseError when a write fails (the table is then left
  // valid with the records written before).  Nothing is ever rolled back: a
  // query closed, pointed elsewhere or destroyed in a transaction commits.
  // With `writeBack` the blocks start on their way to the disk as they are
  // written, so that Commit waits only for the last of them: for a writer
  // on a thread of its own (the turnover's), which then does that work
  // instead of the thread that waits for it.
  void StartTransaction(bool writeBack = false);
  void Commit();
  bool InTransaction() const;

  // Open runs a statement with a result; the first row is then current.
  void Open();
  // ExecSQL runs a statement without a result.
  void ExecSQL();
  // Runs the statement whatever its kind: opens it when it has a result
  // (true), runs it otherwise (false).
  bool Execute();
  void Close();
  bool Active() const;

  // Stops the statement running on this query's connection: the engine
  // call under way fails with an EDatabaseError ("interrupted") as soon as
  // it can.  Made to be called from another thread while the query runs
  // (a watcher of Ctrl+C or of a time limit), not from a signal handler;
  // does nothing when no connection is open.
  void Interrupt();

  bool Eof() const;
  void Next();
  // Number of rows of the open result.
  int RecordCount();

  // The fields of the open result: names as stored in the file.
  int FieldCount() const;
  std::vector<std::string> FieldNames() const;
  int FieldIndex(const std::string& name) const;  // -1 when absent (any case)
  // A field of the current row; on an empty result "" or 0.
  std::string FieldText(int index) const;
  std::string FieldText(const std::string& name) const;
  double FieldNumber(int index) const;
  double FieldNumber(const std::string& name) const;
  bool FieldIsNull(int index) const;
  // The bytes of field `index` of the current row when the engine holds it
  // as text, without a copy: `out` stays valid until Next, Close or the
  // next call for the same field.  False (out untouched) for a number, a
  // NULL, no row or a live result; FieldText then gives the field.
  bool FieldBytes(int index, std::string_view& out) const;
  // A field of the current row as the engine holds it, without a copy: NULL,
  // an integer, a real, or text whose bytes stay valid until the next row
  // (so that reading a million rows allocates nothing).  A live result, or
  // no row, gives NULL.
  dbf::Value FieldValue(int index) const;
  // True when field `index` of the open result is a date (D) field of its
  // table; its text is then "YYYYMMDD".
  bool FieldIsDate(int index) const;
  // True when field `index` of the open (or prepared) statement is a column
  // of a table whose values compare as text: a C, D or other field that is
  // no number (N, F, L).  A value given as text is then compared with it
  // byte for byte.
  bool FieldIsText(int index) const;

  // Live results, for the editable grid of a table.  OpenLive opens a
  // statement of the form "select COLUMNS from TABLE [where ...]" (one
  // table, no grouping) and keeps only the record number of each row: a row
  // is read from the file when it is visited, so a million-record table
  // opens quickly and is never copied.  RecordCount() is the number of rows;
  // Next/Eof walk the rows; MoveTo jumps to one.  The edits below write
  // through the engine at once, with its checks (a value that does not fit
  // its field raises EDatabaseError and changes nothing).
  void OpenLive();
  bool Live() const;
  // Makes row `row` (0-based) current; -1 or past the end leaves no row.
  void MoveTo(int row);
  int RecNo() const;  // the current row, -1 when none
  // Writes a field of the current row's record; "" writes blanks.
  void SetFieldText(int index, const std::string& value);
  void SetFieldNull(int index);
  // Writes several fields (index, text or none for blanks) of the current
  // row's record in one statement: all of them, or none when one is refused.
  using FieldValues = std::vector<std::pair<int, std::optional<std::string>>>;
  void SetFields(const FieldValues& fields);
  // Appends a record with the given fields, the others blank, in one
  // statement; it becomes the last, current row.
  void AppendRecord(const FieldValues& fields = {});
  // Deletes the current row's record; the row after it becomes current.
  void DeleteRecord();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rts
