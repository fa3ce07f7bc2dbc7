#include "tableaccess/TableScan.h"

#include "tableaccess/EngineError.h"

#include <sqlite3.h>

#include <cassert>
#include <new>
#include <string_view>
#include <tuple>

namespace rts::dbf {

namespace {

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

}  // namespace

std::shared_ptr<const SortedScan> KeptIndex::Get(DbfFile& file, const std::string& plan, uint64_t used,
                                                 std::vector<SortedScan::Key> keys) {
  const DbfFile::Snapshot now = file.Now();  // before reading: a change meanwhile shows next time
  if (index_ && plan_ == plan && state_ == now) return index_;
  index_.reset();
  index_ = std::make_shared<SortedScan>(file, used, std::move(keys));
  plan_ = plan;
  state_ = now;
  return index_;
}

void KeptIndex::DropIfStale(const DbfFile& file) {
  if (index_ && !(file.Now() == state_)) index_.reset();
}

void TableScan::Start(int plan, const char* planText, int argc, sqlite3_value** argv) {
  eof_ = true;
  sorted_.reset();
  reader_.reset();
  pos_ = end_ = 0;
  if (plan == kIndexed && argc == 1) StartIndexed(planText, argv[0]);
  else if (plan == kSorted) StartSorted(planText);
  else StartRecords(plan, argc, argv);
  assert((!reader_ || !sorted_) && (!sorted_ || pos_ <= end_) && "a scan has one source of rows");
}

// The rows of argv[0] from the table's index; every row, sorted by the
// ORDER BY alone, when SQLite's check has to decide.
void TableScan::StartIndexed(const char* plan, sqlite3_value* arg) {
  uint64_t used = 0;
  std::vector<SortedScan::Key> keys;
  if (!SortedScan::ParsePlan(plan, file_.Fields().size(), used, keys) || keys.empty() || keys[0].column < 0)
    throw StatementError(EngineText("dbf: неверный план индекса"));
  sqlite3_value* copy = nullptr;
  Value value;
  struct Free {
    sqlite3_value*& v;
    ~Free() { sqlite3_value_free(v); }
  } freeCopy{copy};
  switch (WantedRows(file_.Fields()[static_cast<size_t>(keys[0].column)], arg, copy, value)) {
    case Wanted::kNone:
      return;
    case Wanted::kAll:
      keys.erase(keys.begin());
      sorted_ = std::make_shared<SortedScan>(file_, used, std::move(keys));
      end_ = sorted_->Rows();
      break;
    case Wanted::kValue:
      sorted_ = index_.Get(file_, plan, used, std::move(keys));
      std::tie(pos_, end_) = sorted_->EqualRange(value);
      break;
  }
  eof_ = pos_ >= end_;
}

void TableScan::StartSorted(const char* plan) {
  uint64_t used = 0;
  std::vector<SortedScan::Key> keys;
  if (!SortedScan::ParsePlan(plan, file_.Fields().size(), used, keys))
    throw StatementError(EngineText("dbf: неверный план сортировки"));
  sorted_ = std::make_shared<SortedScan>(file_, used, std::move(keys));
  end_ = sorted_->Rows();
  eof_ = end_ == 0;
}

// Every live record, or the one of a rowid (none for a rowid that is no
// record number).
void TableScan::StartRecords(int plan, int argc, sqlite3_value** argv) {
  const uint64_t count = file_.RecordCount();
  uint64_t first = 0, end = count;
  if (plan == kRowid && argc == 1) {
    if (sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER) return;
    const sqlite3_int64 rowid = sqlite3_value_int64(argv[0]);
    if (rowid < 1 || static_cast<uint64_t>(rowid) > count) return;
    first = static_cast<uint64_t>(rowid) - 1;
    end = first + 1;
  }
  reader_.emplace(file_);
  eof_ = !reader_->Seek(first, end);
}

void TableScan::Next() {
  if (sorted_) {
    eof_ = ++pos_ >= end_;
    return;
  }
  eof_ = true;  // stays so when the read fails
  eof_ = !reader_->Next();
}

Value TableScan::ValueAt(size_t field) const {
  if (sorted_) return sorted_->ValueAt(pos_, field);
  const Field& f = file_.Fields()[field];
  return DecodeField(f, reader_->Record() + f.offset, f.width);
}

uint64_t TableScan::RecordIndex() const { return sorted_ ? sorted_->RecordIndex(pos_) : reader_->Index(); }

}  // namespace rts::dbf
