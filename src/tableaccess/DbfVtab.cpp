// The "dbf" virtual-table module: the SQL glue over the record code.
//
// Each method below says what SQLite asks of it.  The file is DbfFile's, the
// plain scan RecordReader's, the ORDER BY scan SortedScan's, values
// FieldCodec's; a failure thrown by any of them leaves through Failed, the
// module's one way out, as an SQLite code and text (EngineError.h).
#include "tableaccess/DbfVtab.h"

#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/RecordReader.h"
#include "tableaccess/SortedScan.h"
#include "tableaccess/SqlName.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <tuple>

namespace rts::dbf {

struct Table {
  sqlite3_vtab base;  // must come first
  Registry* registry = nullptr;
  std::string name;               // as declared to SQLite
  std::shared_ptr<DbfFile> file;  // shared by every name of the file
  unsigned declared = 0;          // the file's layout SQLite knows (LayoutVersion)
  std::string record;             // the record being written
  // The index of the last "col = value" plan (kIndexed): the rows sorted by
  // the field and the statement's ORDER BY, the plan it serves and the
  // file's records it was read from.  Invariant: when set, built from the
  // records of indexState by the plan indexPlan; used only while the file's
  // snapshot is still indexState.
  std::shared_ptr<const SortedScan> index;
  std::string indexPlan;
  DbfFile::Snapshot indexState;
};

namespace {

// How a scan finds its rows: xBestIndex chooses, xFilter follows.
enum Plan : int {
  kScan = 0,     // every live record, in file order
  kRowid = 1,    // the record of one rowid
  kSorted = 2,   // every live record, sorted (SortedScan; idxStr its plan)
  kIndexed = 3,  // the records whose field equals a value (argv[0]), sorted:
                 // idxStr is the plan of a SortedScan whose first key is the
                 // field, kept as the table's index (Table::index)
};

struct Cursor {
  sqlite3_vtab_cursor base;  // must come first
  Table* table = nullptr;
  std::optional<RecordReader> reader;        // kScan, kRowid
  std::shared_ptr<const SortedScan> sorted;  // kSorted, kIndexed
  size_t pos = 0, end = 0;                   // the rows [pos, end) of `sorted` left
  bool eof = true;
};

Table* AsTable(sqlite3_vtab* v) { return reinterpret_cast<Table*>(v); }
Cursor* AsCursor(sqlite3_vtab_cursor* c) { return reinterpret_cast<Cursor*>(c); }

// Puts `message` into the table's error slot, where SQLite takes it from;
// returns `code`, the failure's kind.
int SetError(sqlite3_vtab* v, const std::string& message, int code = SQLITE_ERROR) {
  sqlite3_free(v->zErrMsg);
  v->zErrMsg = sqlite3_mprintf("%s", message.c_str());
  return code;
}

// The one way out of the module for a failure thrown inside it.
int Failed(sqlite3_vtab* v, const std::exception& e) {
  if (const auto* t = dynamic_cast<const TableError*>(&e)) return SetError(v, t->what(), t->code());
  return SetError(v, e.what(), dynamic_cast<const std::bad_alloc*>(&e) ? SQLITE_NOMEM : SQLITE_ERROR);
}

// The same for xCreate/xConnect, which hand their text back in `err`.
int FailedConnect(char** err, const std::exception& e) {
  *err = sqlite3_mprintf("%s", e.what());
  if (const auto* t = dynamic_cast<const TableError*>(&e)) return t->code();
  return SQLITE_ERROR;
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

// Fields whose column has a number affinity (INTEGER or REAL); every other
// column has text affinity.
bool IsNumberColumn(const Field& f) { return f.type == 'N' || f.type == 'F' || f.type == 'L'; }

const char* SqlType(const Field& f) {
  if (IsNumberColumn(f)) return f.decimals == 0 && f.type != 'F' ? "INTEGER" : "REAL";
  return f.type == 'D' ? "DATE TEXT"  // text affinity; the name tells a date field
                       : "TEXT";
}

// xCreate/xConnect: opens the file named by the module argument (one
// object per file in the connection) and declares its fields as columns.
// In a transaction the table is held from here on.
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  if (argc < 4) {
    *err = sqlite3_mprintf("%s", EngineText("dbf: не задано имя файла").c_str());
    return SQLITE_ERROR;
  }
  auto table = std::make_unique<Table>();
  std::memset(&table->base, 0, sizeof table->base);
  table->registry = static_cast<Registry*>(aux);
  table->name = argv[2];
  try {
    table->file = table->registry->FileOf(Unquote(argv[3]), table->name);
    if (table->registry->InTransaction()) table->file->BeginStatement(true);
  } catch (const std::exception& e) {
    return FailedConnect(err, e);
  }
  table->declared = table->file->LayoutVersion();
  std::string ddl = "CREATE TABLE x(";
  const auto& fields = table->file->Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) ddl += ", ";
    ddl += QuoteIdentifier(fields[i].name) + " " + SqlType(fields[i]);
  }
  ddl += ")";
  const int rc = sqlite3_declare_vtab(db, ddl.c_str());
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s%s: %s", EngineText("таблица ").c_str(), table->name.c_str(), sqlite3_errmsg(db));
    return rc;
  }
  table->registry->Add(table.get());
  *out = &table.release()->base;
  return SQLITE_OK;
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
int IndexableEquality(sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.iColumn < 0 || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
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
  std::vector<SortedScan::Key> keys;
  for (int i = 0; i < info->nOrderBy; ++i) keys.push_back({info->aOrderBy[i].iColumn, info->aOrderBy[i].desc != 0});
  const int eq = IndexableEquality(info);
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
  auto* c = new Cursor();
  std::memset(&c->base, 0, sizeof c->base);
  c->table = AsTable(v);
  *out = &c->base;
  return SQLITE_OK;
}

// xClose.
int Close(sqlite3_vtab_cursor* cur) {
  delete AsCursor(cur);
  return SQLITE_OK;
}

// What the rows of "field = arg" are, under the comparison SQLite makes:
// the field's column against a value of no affinity of its own (a
// parameter, a literal) or of text affinity.  A number column compares
// numbers as numbers and turns a text that reads as one into a number (so
// does SQLite); a text column compares texts byte for byte.  Kinds:
enum class Wanted {
  kNone,   // no row: a NULL or a blob equals nothing
  kValue,  // the rows whose value equals `value` (CompareValues)
  kAll,    // every row, SQLite's check decides: a number given for a text
           // column is its text under text affinity, but compares as a
           // number with a column of number affinity on the other side
};

// `arg` as the value its rows hold; `copy` keeps the bytes `value` points to.
Wanted WantedRows(const Field& field, sqlite3_value* arg, sqlite3_value*& copy, Value& value) {
  copy = sqlite3_value_dup(arg);  // converting the argument itself would change SQLite's own check
  if (!copy) throw std::bad_alloc();
  const bool number = IsNumberColumn(field);
  switch (number ? sqlite3_value_numeric_type(copy) : sqlite3_value_type(copy)) {
    case SQLITE_INTEGER:
      if (!number) return Wanted::kAll;
      value.kind = Value::Integer;
      value.integer = sqlite3_value_int64(copy);
      return Wanted::kValue;
    case SQLITE_FLOAT:
      if (!number) return Wanted::kAll;
      value.kind = Value::Real;
      value.real = sqlite3_value_double(copy);
      return Wanted::kValue;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(copy));
      value.kind = Value::Text;
      value.text = std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(copy)));
      return Wanted::kValue;
    }
    default:
      return Wanted::kNone;
  }
}

// The table's index for `plan`: the one kept while the file's records are
// those it was built from, else a new one.
std::shared_ptr<const SortedScan> IndexOf(Table* t, const char* plan, uint64_t used,
                                          std::vector<SortedScan::Key> keys) {
  const DbfFile::Snapshot now = t->file->Now();  // before reading: a change meanwhile shows next time
  if (t->index && t->indexPlan == plan && t->indexState == now) return t->index;
  t->index.reset();
  t->index = std::make_shared<SortedScan>(*t->file, used, std::move(keys));
  t->indexPlan = plan;
  t->indexState = now;
  return t->index;
}

// Starts a kIndexed scan: the rows of argv[0] from the table's index; every
// row, sorted by the ORDER BY alone, when SQLite's check has to decide.
void StartIndexed(Cursor* c, const char* plan, sqlite3_value* arg) {
  Table* t = c->table;
  uint64_t used = 0;
  std::vector<SortedScan::Key> keys;
  if (!SortedScan::ParsePlan(plan, t->file->Fields().size(), used, keys) || keys.empty() || keys[0].column < 0)
    throw StatementError(EngineText("dbf: неверный план индекса"));
  sqlite3_value* copy = nullptr;
  Value value;
  struct Free {
    sqlite3_value*& v;
    ~Free() { sqlite3_value_free(v); }
  } freeCopy{copy};
  switch (WantedRows(t->file->Fields()[static_cast<size_t>(keys[0].column)], arg, copy, value)) {
    case Wanted::kNone:
      return;
    case Wanted::kAll:
      keys.erase(keys.begin());
      c->sorted = std::make_shared<SortedScan>(*t->file, used, std::move(keys));
      c->end = c->sorted->Rows();
      break;
    case Wanted::kValue:
      c->sorted = IndexOf(t, plan, used, std::move(keys));
      std::tie(c->pos, c->end) = c->sorted->EqualRange(value);
      break;
  }
  c->eof = c->pos >= c->end;
}

// xFilter: starts the scan of the plan BestIndex chose.
int Filter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  Cursor* c = AsCursor(cur);
  DbfFile& file = *c->table->file;
  c->eof = true;
  c->sorted.reset();
  c->reader.reset();
  c->pos = c->end = 0;
  try {
    if (idxNum == kIndexed && argc == 1) {
      StartIndexed(c, idxStr, argv[0]);
      return SQLITE_OK;
    }
    if (idxNum == kSorted) {
      uint64_t used = 0;
      std::vector<SortedScan::Key> keys;
      if (!SortedScan::ParsePlan(idxStr, file.Fields().size(), used, keys))
        return SetError(&c->table->base, EngineText("dbf: неверный план сортировки"));
      c->sorted = std::make_shared<SortedScan>(file, used, std::move(keys));
      c->end = c->sorted->Rows();
      c->eof = c->end == 0;
      return SQLITE_OK;
    }
    const uint64_t count = file.RecordCount();
    uint64_t first = 0, end = count;
    if (idxNum == kRowid && argc == 1) {
      if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER) return SQLITE_OK;
      const sqlite3_int64 rowid = sqlite3_value_int64(argv[0]);
      if (rowid < 1 || static_cast<uint64_t>(rowid) > count) return SQLITE_OK;
      first = static_cast<uint64_t>(rowid) - 1;
      end = first + 1;
    }
    c->reader.emplace(file);
    c->eof = !c->reader->Seek(first, end);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Failed(&c->table->base, e);
  }
}

// xNext.
int Next(sqlite3_vtab_cursor* cur) {
  Cursor* c = AsCursor(cur);
  if (c->sorted) {
    c->eof = ++c->pos >= c->end;
    return SQLITE_OK;
  }
  try {
    c->eof = !c->reader->Next();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    c->eof = true;
    return Failed(&c->table->base, e);
  }
}

// xEof.
int Eof(sqlite3_vtab_cursor* cur) { return AsCursor(cur)->eof; }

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
  const Cursor* c = AsCursor(cur);
  const size_t field = static_cast<size_t>(i);
  if (c->sorted) {
    Result(ctx, c->sorted->ValueAt(c->pos, field));
  } else {
    const Field& f = c->table->file->Fields()[field];
    Result(ctx, DecodeField(f, c->reader->Record() + f.offset, f.width));
  }
  return SQLITE_OK;
}

// xRowid: the record number, 1-based.
int Rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  const Cursor* c = AsCursor(cur);
  const uint64_t index = c->sorted ? c->sorted->RecordIndex(c->pos) : c->reader->Index();
  *rowid = static_cast<sqlite3_int64>(index) + 1;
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
    t->file->BeginStatement(t->registry->InTransaction());
  } catch (const std::exception& e) {
    return Failed(&t->base, e);
  }
  if (t->file->LayoutVersion() != t->declared) {
    t->file->AbortStatement();
    t->registry->NoteLayoutChange();
    return SetError(&t->base, EngineText("таблица ") + t->name + EngineText(": её поля изменились после подготовки запроса"));
  }
  return SQLITE_OK;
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
      return SetError(v, EngineText("новой записи нельзя задать номер"));
    if (!insert && sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
      return SetError(v, EngineText("номер записи нельзя изменить"));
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

void Registry::RunOwn(sqlite3* db, const std::string& sql) {
  ownStatement_ = true;
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  ownStatement_ = false;
  if (rc != SQLITE_OK) {
    const std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    RaiseEngineError(rc, message);
  }
}

void Registry::Attach(sqlite3* db, const std::string& name, const std::string& osPath) {
  std::string path = "'";
  for (char c : osPath) {
    path += c;
    if (c == '\'') path += '\'';
  }
  path += "'";
  RunOwn(db, "CREATE VIRTUAL TABLE temp." + QuoteIdentifier(name) + " USING dbf(" + path + ")");
}

bool Registry::RefreshAll(sqlite3* db, bool thorough) {
  std::vector<std::string> stale;
  for (Table* t : tables_) {
    if (t->file->Locked()) continue;  // held by a transaction: ours to change
    try {
      t->file->Refresh(thorough);
      if (t->file->LayoutVersion() != t->declared) stale.push_back(t->name);
      if (t->index && !(t->file->Now() == t->indexState)) t->index.reset();  // its memory goes at once
    } catch (const std::exception&) {
      stale.push_back(t->name);
    }
  }
  for (const auto& name : stale) RunOwn(db, "DROP TABLE temp." + QuoteIdentifier(name));
  return !stale.empty();
}

void Registry::StartTransaction() {
  transaction_ = true;
  try {
    for (Table* t : tables_) t->file->BeginStatement(true);
  } catch (const TableError& e) {
    RaiseEngineError(e.code(), e.what());
  }
}

void Registry::CommitTransaction() {
  transaction_ = false;
  std::vector<DbfFile*> done;
  int code = SQLITE_OK;
  std::string message;
  for (Table* t : tables_) {
    DbfFile* f = t->file.get();
    if (std::find(done.begin(), done.end(), f) != done.end()) continue;
    done.push_back(f);
    try {
      f->CommitTransaction();
    } catch (const TableError& e) {
      if (code == SQLITE_OK) {
        code = e.code();
        message = e.what();
      }
    }
  }
  if (code != SQLITE_OK) RaiseEngineError(code, message);
}

void Registry::EndStatement() {
  int code = SQLITE_OK;
  std::string message;
  for (Table* t : tables_) {
    try {
      t->file->EndStatement();
      t->file->FinishStatement();
    } catch (const TableError& e) {
      t->file->AbortStatement();
      if (code == SQLITE_OK) {
        code = e.code();
        message = e.what();
      }
    }
  }
  if (code != SQLITE_OK) RaiseEngineError(code, message);
}

void Registry::AbortStatement() {
  for (Table* t : tables_) t->file->AbortStatement();
}

std::shared_ptr<DbfFile> Registry::FileOf(const std::string& osPath, const std::string& name) {
  for (Table* t : tables_)
    if (t->file->Path() == osPath) return t->file;
  return std::make_shared<DbfFile>(osPath, name);
}

const DbfFile* Registry::FileOfTable(std::string_view name) const {
  for (const Table* t : tables_)
    if (t->name == name) return t->file.get();
  return nullptr;
}

DbfFile* Registry::FileOfTable(std::string_view name) {
  return const_cast<DbfFile*>(std::as_const(*this).FileOfTable(name));
}

void Registry::Add(Table* table) { tables_.push_back(table); }

void Registry::Remove(Table* table) { std::erase(tables_, table); }

}  // namespace rts::dbf
