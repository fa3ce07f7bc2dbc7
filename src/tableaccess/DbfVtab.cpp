// The "dbf" virtual-table module: the SQL glue over the record code.
//
// Each method below says what SQLite asks of it.  The file is DbfFile's, the
// rows a cursor walks TableScan's, values FieldCodec's, the tables of a
// connection the Registry's (DbfRegistry.cpp).  A failure thrown by any of
// them leaves through Failed (FailedConnect for xCreate/xConnect), the
// module's one way out, as an SQLite code and text (EngineError.h).
#include "tableaccess/DbfVtab.h"

#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfVtabTable.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/SqlName.h"
#include "tableaccess/TableScan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace rts::dbf {

namespace {

struct Cursor {
  explicit Cursor(Table* t) : table(t), scan(*t->file, t->index) {}
  sqlite3_vtab_cursor base;  // must come first
  Table* table;
  TableScan scan;
};

Table* AsTable(sqlite3_vtab* v) { return reinterpret_cast<Table*>(v); }
Cursor* AsCursor(sqlite3_vtab_cursor* c) { return reinterpret_cast<Cursor*>(c); }

// The SQLite code of a failure thrown inside the module: a TableError's
// own, no memory, or a plain error.
int CodeOf(const std::exception& e) {
  if (const auto* t = dynamic_cast<const TableError*>(&e)) return t->code();
  return dynamic_cast<const std::bad_alloc*>(&e) ? SQLITE_NOMEM : SQLITE_ERROR;
}

// The one way out of the module for a failure thrown inside it: the text
// goes into the table's error slot, where SQLite takes it from; the code
// tells the failure's kind.
int Failed(sqlite3_vtab* v, const std::exception& e) {
  sqlite3_free(v->zErrMsg);
  v->zErrMsg = sqlite3_mprintf("%s", e.what());
  return CodeOf(e);
}

// The same for xCreate/xConnect, which hand their text back in `err`.
int FailedConnect(char** err, const std::exception& e) {
  *err = sqlite3_mprintf("%s", e.what());
  return CodeOf(e);
}

std::string Unquote(const char* arg) {
  std::string s(arg);
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    const char q = s.front();
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      out += s[i];
      if (s[i] == q && s[i + 1] == q) ++i;
    }
    return out;
  }
  return s;
}

const char* SqlType(const Field& f) {
  if (IsNumberColumn(f)) return f.decimals == 0 && f.type != 'F' ? "INTEGER" : "REAL";
  return f.type == 'D' ? "DATE TEXT"  // text affinity; the name tells a date field
                       : "TEXT";
}

// Declares the file's fields as the table's columns.
void Declare(sqlite3* db, const Table& table) {
  std::string ddl = "CREATE TABLE x(";
  const auto& fields = table.file->Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) ddl += ", ";
    ddl += QuoteIdentifier(fields[i].name) + " " + SqlType(fields[i]);
  }
  ddl += std::string(", ") + kRecordColumn + " BLOB HIDDEN)";
  const int rc = sqlite3_declare_vtab(db, ddl.c_str());
  if (rc != SQLITE_OK) throw TableError(rc, EngineText("таблица ") + table.name + ": " + sqlite3_errmsg(db));
}

// xCreate/xConnect: opens the file named by the module argument (one
// object per file in the connection) and declares its fields as columns.
// In a transaction the table is held from here on.
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  try {
    if (argc < 4) throw StatementError(EngineText("dbf: не задано имя файла"));
    auto table = std::make_unique<Table>();
    std::memset(&table->base, 0, sizeof table->base);
    table->registry = static_cast<Registry*>(aux);
    table->name = argv[2];
    table->file = table->registry->FileOf(Unquote(argv[3]), table->name);
    if (table->registry->InTransaction())
      table->file->BeginStatement(true, table->registry->WriteBack());
    table->declared = table->file->LayoutVersion();
    Declare(db, *table);
    table->registry->Add(table.get());
    *out = &table.release()->base;
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return FailedConnect(err, e);
  }
}

// xCreate: as xConnect.  A function of its own, so that SQLite does not
// take the module for an eponymous table "dbf".
int Create(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  return Connect(db, aux, argc, argv, out, err);
}

// xDisconnect/xDestroy: forgets the table; the file stays as it is.
int Disconnect(sqlite3_vtab* v) {
  Table* t = AsTable(v);
  t->registry->Remove(t);
  sqlite3_free(v->zErrMsg);
  delete t;
  return SQLITE_OK;
}

// The constraint "field = value" an index can serve: usable, on a field,
// compared by SQLite's own collation BINARY; -1 when there is none.
int IndexableEquality(sqlite3_index_info* info, int fields) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.iColumn < 0 || c.iColumn >= fields || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    const char* collation = sqlite3_vtab_collation(info, i);
    if (!collation || sqlite3_stricmp(collation, "BINARY") == 0) return i;
  }
  return -1;
}

// xBestIndex: a rowid equality reads one record.  "field = value" reads the
// records of that value from an index over the field, built by the first
// statement that asks and kept until the file changes (the turnovers ask
// once per client account); SQLite checks the equality again on every row
// (omit 0), so that its own comparison decides.  An ORDER BY whose used
// columns fit in memory is sorted here (far faster than SQLite's general
// sorter, which spills to disk and so takes the tables too big for this),
// and so are the rows of an index.  Anything else scans.
int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
  const DbfFile& file = *AsTable(v)->file;
  const double rows = static_cast<double>(file.RecordCount()) + 1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.usable && c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      info->idxNum = kRowid;
      info->aConstraintUsage[i].argvIndex = 1;
      info->aConstraintUsage[i].omit = 1;
      info->estimatedCost = 1;
      info->estimatedRows = 1;
      info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
      return SQLITE_OK;
    }
  }
  // The record column is read by a plain scan only: the sorted and indexed
  // rows keep fields, not records.
  const int fields = static_cast<int>(file.Fields().size());
  const bool recordsRead = (info->colUsed >> std::min(fields, 63)) & 1;
  bool sortsByRecords = false;
  for (int i = 0; i < info->nOrderBy; ++i) sortsByRecords |= info->aOrderBy[i].iColumn >= fields;
  if (recordsRead || sortsByRecords) {
    info->idxNum = kScan;
    info->estimatedCost = rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    return SQLITE_OK;
  }
  std::vector<SortedScan::Key> keys;
  for (int i = 0; i < info->nOrderBy; ++i) keys.push_back({info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});
  const int eq = IndexableEquality(info, fields);
  if (eq >= 0) {
    const int column = info->aConstraint[eq].iColumn;
    const uint64_t used = info->colUsed | (uint64_t{1} << std::min(column, 63));
    std::vector<SortedScan::Key> indexKeys = keys;
    indexKeys.insert(indexKeys.begin(), SortedScan::Key{column, false});
    if (SortedScan::Fits(file.Fields(), file.RecordCount(), used, indexKeys)) {
      keys = std::move(indexKeys);
      info->idxNum = kIndexed;
      info->idxStr = sqlite3_mprintf("%s", SortedScan::Plan(used, keys).c_str());
      info->needToFreeIdxStr = 1;
      info->aConstraintUsage[eq].argvIndex = 1;
      info->aConstraintUsage[eq].omit = 0;
      info->orderByConsumed = 1;
      info->estimatedRows = static_cast<sqlite3_int64>(rows / 100) + 1;
      info->estimatedCost = rows / 100 + 10;
      return SQLITE_OK;
    }
  }
  info->idxNum = kScan;
  info->estimatedCost = rows;
  info->estimatedRows = static_cast<sqlite3_int64>(rows);
  if (!keys.empty() && SortedScan::Fits(file.Fields(), file.RecordCount(), info->colUsed, keys)) {
    info->idxNum = kSorted;
    info->idxStr = sqlite3_mprintf("%s", SortedScan::Plan(info->colUsed, keys).c_str());
    info->needToFreeIdxStr = 1;
    info->orderByConsumed = 1;
    info->estimatedCost = rows * 1.2;
  }
  return SQLITE_OK;
}

// xOpen: a cursor with no position yet.
int Open(sqlite3_vtab* v, sqlite3_vtab_cursor** out) {
  auto* c = new (std::nothrow) Cursor(AsTable(v));
  if (!c) return SQLITE_NOMEM;
  std::memset(&c->base, 0, sizeof c->base);
  *out = &c->base;
  return SQLITE_OK;
}

// xClose.
int Close(sqlite3_vtab_cursor* cur) {
  delete AsCursor(cur);
  return SQLITE_OK;
}

// xFilter: starts the scan of the plan BestIndex chose.
int Filter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  Cursor* c = AsCursor(cur);
  try {
    c->scan.Start(idxNum, idxStr, argc, argv);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(&c->table->base, e);
  }
}

// xNext.
int Next(sqlite3_vtab_cursor* cur) {
  Cursor* c = AsCursor(cur);
  try {
    c->scan.Next();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(&c->table->base, e);
  }
}

// xEof.
int Eof(sqlite3_vtab_cursor* cur) { return AsCursor(cur)->scan.Eof(); }

void Result(sqlite3_context* ctx, const Value& v) {
  switch (v.kind) {
    case Value::Null:
      sqlite3_result_null(ctx);
      break;
    case Value::Integer:
      sqlite3_result_int64(ctx, v.integer);
      break;
    case Value::Real:
      sqlite3_result_double(ctx, v.real);
      break;
    case Value::Text:
      sqlite3_result_text(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
  }
}

// xColumn: one field of the current row.
int Column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  Cursor* c = AsCursor(cur);
  const DbfFile& file = *c->table->file;
  if (static_cast<size_t>(i) >= file.Fields().size()) {
    const char* record = c->scan.Record();
    if (record) sqlite3_result_blob(ctx, record, static_cast<int>(file.RecordLength()), SQLITE_TRANSIENT);
    else sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  Result(ctx, c->scan.ValueAt(static_cast<size_t>(i)));
  return SQLITE_OK;
}

// xRowid: the record number, 1-based.
int Rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(AsCursor(cur)->scan.RecordIndex()) + 1;
  return SQLITE_OK;
}

Value ValueOf(sqlite3_value* v) {
  Value out;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      out.kind = Value::Integer;
      out.integer = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      out.kind = Value::Real;
      out.real = sqlite3_value_double(v);
      break;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      out.kind = Value::Text;
      out.text = std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    }
  }
  return out;
}

// A statement is about to write the table: its lock is taken (or kept, in
// a transaction) and the file looked at under it.  A table whose fields
// changed under the prepared statement must not be written by the old
// columns: the statement fails, and the query runs it again.  The query
// ends the statement (Registry::EndStatement or AbortStatement).
int StartWriting(Table* t) {
  try {
    t->file->BeginStatement(t->registry->InTransaction(), t->registry->WriteBack());
    if (t->file->LayoutVersion() != t->declared) {
      t->file->AbortStatement();
      t->registry->NoteLayoutChange();
      throw StatementError(EngineText("таблица ") + t->name +
                           EngineText(": её поля изменились после подготовки запроса"));
    }
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(&t->base, e);
  }
}

// xUpdate: delete (argc 1), insert (argv[0] NULL) or overwrite a record.
// The whole record is encoded before anything is changed, so a refused
// value changes nothing.
int Update(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  Table* t = AsTable(v);
  DbfFile& f = *t->file;
  if (!f.Locked()) {
    const int rc = StartWriting(t);
    if (rc != SQLITE_OK) return rc;
  }
  try {
    if (argc == 1) {
      const sqlite3_int64 r = sqlite3_value_int64(argv[0]);
      if (r >= 1) f.Delete(static_cast<uint64_t>(r) - 1);
      return SQLITE_OK;
    }
    const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    if (insert && sqlite3_value_type(argv[1]) != SQLITE_NULL)
      throw StatementError(EngineText("новой записи нельзя задать номер"));
    if (!insert && sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
      throw StatementError(EngineText("номер записи нельзя изменить"));
    const auto& fields = f.Fields();
    auto encode = [&](char* rec) {
      for (size_t i = 0; i < fields.size() && static_cast<int>(i) + 2 < argc; ++i)
        EncodeField(fields[i], ValueOf(argv[i + 2]), rec + fields[i].offset);
    };
    if (insert) {
      // Encoded where it waits to be written.
      char* rec = f.NewRecord();
      try {
        encode(rec);
      } catch (...) {
        f.DropNewRecord();
        throw;
      }
      *rowid = static_cast<sqlite3_int64>(f.RecordCount());
    } else {
      std::string& rec = t->record;
      rec.assign(f.RecordLength(), ' ');
      encode(rec.data());
      f.Overwrite(static_cast<uint64_t>(sqlite3_value_int64(argv[0])) - 1, rec.data());
    }
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(v, e);
  }
}

// xBegin: SQLite's transaction, which a connection stays in (see
// TQuery), is about to write the table; every statement's first change
// does the same (StartWriting in Update).
int Begin(sqlite3_vtab* v) { return StartWriting(AsTable(v)); }

// xSync: the statement succeeded; its changes are written (in a
// transaction, appends when their block is due).
int Sync(sqlite3_vtab* v) {
  try {
    AsTable(v)->file->EndStatement();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(v, e);
  }
}

// xCommit: outside a transaction the lock goes.
int Commit(sqlite3_vtab* v) {
  AsTable(v)->file->FinishStatement();
  return SQLITE_OK;
}

// xRollback: forgets what the failed statement changed.
int Rollback(sqlite3_vtab* v) {
  AsTable(v)->file->AbortStatement();
  return SQLITE_OK;
}

sqlite3_module MakeModule() {
  sqlite3_module m;
  std::memset(&m, 0, sizeof m);
  m.iVersion = 1;
  m.xCreate = Create;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  m.xUpdate = Update;
  m.xBegin = Begin;
  m.xSync = Sync;
  m.xCommit = Commit;
  m.xRollback = Rollback;
  return m;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

void Registry::Install(sqlite3* db) {
  const int rc = sqlite3_create_module(db, "dbf", &kModule, this);
  if (rc != SQLITE_OK) RaiseEngineError(rc, sqlite3_errmsg(db));
}

}  // namespace rts::dbf
