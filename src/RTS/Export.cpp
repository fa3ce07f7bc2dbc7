#include "RTS/Export.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/ExportLines.h"
#include "Utils/Convert.h"
#include "Utils/FileTexts.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/Query.h"
#include "tableaccess/SqlName.h"

namespace rts {

namespace {
const char* const kWriteHeading = heading::kWriteOutput;
}  // namespace

// ---------------------------------------------------------------------------
// ExportList

ExportList::ExportList(std::string tradeDate, std::string brokerAcc, const TradeTable* table)
    : date_(std::move(tradeDate)), broker_(std::move(brokerAcc)), table_(table) {}

void ExportList::Reserve(size_t lines, size_t bytes) {
  lines_.reserve(lines);
  bytes_.reserve(bytes);
}

void ExportList::Clear() {
  bytes_.clear();
  lines_.clear();
  own_.clear();
}

namespace {

// A figure's length as a line keeps it; a text that long (a number of
// some 65,000 digits) is no figure a line can be built from.
uint16_t FigureLength(std::string_view figure) {
  if (figure.size() > UINT16_MAX) throw std::length_error("ExportList: figure too long");
  return static_cast<uint16_t>(figure.size());
}

}  // namespace

void ExportList::Append(std::string_view client, std::string_view security,
                        std::string_view operation, std::string_view price,
                        std::string_view quantity, std::string_view transaction,
                        std::string_view currency) {
  Entry e{bytes_.size(), kOwnTexts | static_cast<uint32_t>(own_.size()), FigureLength(price), FigureLength(quantity)};
  bytes_.append(price).append(quantity);
  const std::string_view f[5] = {client, security, operation, transaction, currency};
  std::array<uint32_t, 5> ends{};
  uint32_t at = static_cast<uint32_t>(price.size() + quantity.size());
  for (int k = 0; k < 5; ++k) {
    bytes_.append(f[k]);
    at = static_cast<uint32_t>(at + f[k].size());
    ends[k] = at;
  }
  own_.push_back(ends);
  lines_.push_back(e);
}

void ExportList::AppendRow(size_t row, std::string_view price, std::string_view quantity) {
  lines_.push_back({bytes_.size(), static_cast<uint32_t>(row), FigureLength(price), FigureLength(quantity)});
  bytes_.append(price).append(quantity);
}

void ExportList::AppendLike(ExportList& to, size_t i, std::string_view price, std::string_view quantity) const {
  const Entry& e = lines_[i];
  if (!(e.source & kOwnTexts) && to.table_ == table_) {
    to.AppendRow(e.source, price, quantity);
    return;
  }
  to.Append(Field(i, 1), Field(i, 2), Field(i, 3), price, quantity, Field(i, 7), Field(i, 9));
}

std::string_view ExportList::Field(size_t i, int n) const {
  if (n == 6) return date_;
  if (n == 8) return broker_;
  if (n < 1 || n > 9) return {};
  const Entry& e = lines_[i];
  if (n == 4) return std::string_view(bytes_).substr(e.at, e.priceLen);
  if (n == 5) return std::string_view(bytes_).substr(e.at + e.priceLen, e.quantityLen);
  // Fields 1 2 3 7 9: the row's cells, or the line's own texts.
  static constexpr int kColumn[10] = {-1, Client, SecurityCode, Operation, -1, -1, -1, Transaction, -1, Currency};
  if (!(e.source & kOwnTexts)) return table_->Cell(e.source, kColumn[n]);
  static constexpr int kOwn[10] = {-1, 0, 1, 2, -1, -1, -1, 3, -1, 4};
  const std::array<uint32_t, 5>& ends = own_[e.source & ~kOwnTexts];
  const int k = kOwn[n];
  const uint32_t from = k == 0 ? e.priceLen + e.quantityLen : ends[static_cast<size_t>(k) - 1];
  return std::string_view(bytes_).substr(e.at + from, ends[static_cast<size_t>(k)] - from);
}

const Date& ExportList::TradeDateValue() const {
  if (!dateValue_) dateValue_ = TextToDate(date_);
  return *dateValue_;
}

std::string ExportList::Line(size_t i) const {
  std::string s;
  for (int n = 1; n <= 9; ++n) {
    if (n > 1) s.push_back('\t');
    s.append(Field(i, n));
  }
  return s;
}

// ---------------------------------------------------------------------------
// Inserting

int OperationType(std::string_view op) {
  if (op.empty()) return 0;
  if (op.front() == 'P') return 1;
  if (op.front() == 'B' && op.back() == 'P') return 1;
  return 0;
}

InsertOutcome InsertOutRecord(TQuery& insert, const ExportList& list, size_t i, std::string* failure) {
  const double price = TextToNumber(list.Field(i, 4));
  const double qty = TextToNumber(list.Field(i, 5));
  const Date& date = list.TradeDateValue();
  insert.SetParamText("CLIENTID", list.Field(i, 1));
  insert.SetParamText("TICKER", list.Field(i, 2));
  insert.SetParamNumber("OPERTYPE", OperationType(list.Field(i, 3)));
  insert.SetParamNumber("PRICE", price);
  insert.SetParamNumber("QTY", qty);
  insert.SetParamDate("DATE", date);
  insert.SetParamText("SDEL", list.Field(i, 7));
  insert.SetParamText("BROCID", list.Field(i, 8));
  insert.SetParamText("VAL", list.Field(i, 9));
  try {
    insert.ExecSQL();
    return InsertOutcome::Inserted;
  } catch (const EDatabaseError& e) {
    if (failure) *failure = e.what();
    return e.ValueRefused() ? InsertOutcome::Refused : InsertOutcome::Failed;
  }
}

void ReportRefusedRecords(const ExportResult& result) {
  if (result.refused.empty()) return;
  std::string text = "Не записано записей: " + std::to_string(result.refused.size()) + " из " +
                     std::to_string(result.lines);
  for (const RefusedRecord& r : result.refused) {
    text += "\nСчет " + Cp1251ToUtf8(r.client) + ", ЦБ " + Cp1251ToUtf8(r.security) + ", транзакция " +
            Cp1251ToUtf8(r.transaction) + ": ";
    // One record, one line: a line break in a reason would split it.
    for (char c : r.reason) text += c == '\n' || c == '\r' ? ' ' : c;
  }
  ReportException(std::runtime_error(text), kWriteHeading);
}

// ---------------------------------------------------------------------------
// The action

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(OsFileName(path), ec);
}

// Mode "Сначала" on an existing file: the format test.  False when the
// export must stop.
bool PassesFormatTest(TQuery& out, const OutputTablePath& t) {
  try {
    if (HasOutputTableFormat(out, t.tableName)) return true;
    ErrorMess(kWrongFormatText);
  } catch (const EDatabaseError& e) {
    ConfirmException(e, heading::kEmptyOutput);
  }
  return false;
}

// The insert prepared on the table before anything changes it: a table it
// cannot reach (a name without ".", other fields, a file that is no table)
// is reported once and the export stops.
bool PrepareInsert(TQuery& out) {
  try {
    out.SetSQL(InsOutSQL);
    out.Prepare();
    return true;
  } catch (const EDatabaseError& e) {
    ReportException(e, kWriteHeading);
    return false;
  }
}

// The transaction committed on a way out that has reported its failure
// already (or is an exception on its way to the top-level handler): a
// failing commit is reported, once, and never thrown.
void CommitAfterFailure(TQuery& out) noexcept {
  try {
    if (out.InTransaction()) out.Commit();
  } catch (const EDatabaseError& e) {
    try {
      ReportException(e, kWriteHeading);
    } catch (...) {
    }
  }
}

// The records the table will have room for, found before anything is
// touched: a new table's whole room; an existing one's when emptied (mode
// "Сначала") or what it has left (mode "Дозапись").  None for a file that
// is no table (the steps that follow tell so) or without a mode.
std::optional<uint64_t> RoomForExport(const OutputTablePath& t, bool exists, WriteMode writeMode) {
  if (!exists) {
    TDBF layout;
    for (const TableField& f : OutputTableFields) layout.AddField(f.name, f.type, f.width, f.decimals);
    layout.CalcLengths();
    return dbf::MaxRecords(layout.HeaderLength, layout.RecordLength);
  }
  if (writeMode == WriteMode::None) return std::nullopt;
  const std::optional<dbf::TableRoom> room = dbf::RoomOfTable(OsFileName(t.path));
  if (!room) return std::nullopt;
  return writeMode == WriteMode::FromStart ? room->most : room->most - room->records;
}

// False (told) when the lines would take the table past the format's
// limit: the export stops before the file is touched.
// The lines never outnumber the marked trades, so they are counted (one
// more pass over the marks) only when that many would not fit.
bool HasRoom(const OutputTablePath& t, const TradeTable& table, const MarkedList& marked, const ExportInputs& in,
             std::optional<uint64_t> room) {
  if (!room || marked.Count() <= *room) return true;
  const size_t lines = CountExportLines(table, marked, in);
  if (lines <= *room) return true;
  ErrorMess("Экспорт в файл " + Cp1251ToUtf8(t.path) + " не выполнен (записей к экспорту: " + std::to_string(lines) +
            "), файл не изменён: " + dbf::TableLimitReason(*room));
  return false;
}

// A table this export created, held now: still empty unless another export
// that found it first has written into it meanwhile.
bool StillEmpty(TQuery& out, const OutputTablePath& t) {
  try {
    out.SetSQL("select count(*) from " + QuoteIdentifier(t.tableName));
    out.Open();
    const bool empty = out.FieldNumber(0) == 0;
    out.Close();
    if (empty) return PrepareInsert(out);
    ReportException(std::runtime_error(FileFailureText("", Cp1251ToUtf8(t.tableName), kTableBusyText)),
                    kWriteHeading);
  } catch (const EDatabaseError& e) {
    ReportException(e, kWriteHeading);
  }
  return false;
}

// Mode "Сначала": the emptying, then the insert statement back in place.
bool EmptyTable(TQuery& out, const OutputTablePath& t) {
  try {
    EmptyOutputTable(out, t.tableName);
  } catch (const EDatabaseError& e) {
    ConfirmException(e, heading::kEmptyOutput);
    return false;
  }
  return PrepareInsert(out);
}

// Builds the lines and inserts them; true when every line was tried, the
// transaction committed and the progress display finished.
bool FillTable(TQuery& out, const TradeTable& table, const MarkedList& marked, const ExportInputs& in,
               ProgressSink& progress, ExportResult& result) {
  ExportList list = ExportLines(table, marked, in);
  result.lines = list.Count();

  const size_t n = list.Count();
  const int total = static_cast<int>(n);
  progress.Start("Экспорт данных в " + Cp1251ToUtf8(result.table.tableName), {" Экспорт данных"});
  std::string failure;
  for (size_t i = 0; i < n; ++i) {
    const InsertOutcome outcome = InsertOutRecord(out, list, i, &failure);
    if (outcome == InsertOutcome::Failed) {
      ReportException(EDatabaseError(failure), kWriteHeading);
      CommitAfterFailure(out);
      ReportRefusedRecords(result);
      return false;
    }
    if (outcome == InsertOutcome::Inserted) ++result.inserted;
    else result.refused.push_back({std::string(list.Field(i, 1)), std::string(list.Field(i, 2)),
                                   std::string(list.Field(i, 7)), failure});
    progress.UpdateStep(0, static_cast<int>(i + 1), total);
  }
  // On disk before the progress display says "Готово".
  try {
    out.Commit();
  } catch (const EDatabaseError& e) {
    ReportException(e, kWriteHeading);
    ReportRefusedRecords(result);
    return false;
  }
  ReportRefusedRecords(result);
  progress.Finish();
  return true;
}

}  // namespace

ExportResult ExportMarkedTrades(const TradeTable& table, const MarkedList& marked,
                            const ExportInputs& in, ProgressSink& progress) {
  ExportResult result;
  if (table.RowCount() == 0 || marked.Count() == 0) {
    ErrorMess("Нет отмеченных сделок!");
    return result;
  }
  result.table = DeriveOutputTablePath(in.outFileName);
  const OutputTablePath& t = result.table;
  if (const std::string refusal = OutputTableRefusal(t); !refusal.empty()) {
    ErrorMess(refusal);
    return result;
  }

  // One query tests, empties and fills the table.
  TQuery out;
  PointAtOutputTable(out, t);
  bool empty = false, created = false;
  const bool exists = FileExists(t.path);
  if (!HasRoom(t, table, marked, in, RoomForExport(t, exists, in.writeMode))) return result;
  if (exists) {
    if (in.writeMode == WriteMode::FromStart) {
      if (!QuestionMess("Выходной файл существует и будет перезаписан, продолжать?")) return result;
      empty = true;
    } else if (in.writeMode == WriteMode::Append) {
      if (!QuestionMess("Выходной файл существует,режим дозаписи, продолжать?")) return result;
    } else {
      ErrorMess("Определите режим записи");
      return result;
    }
  } else {
    if (!QuestionMess("Создать файл " + Cp1251ToUtf8(t.path) + " ?")) return result;
    // A table that could not be written would fail every insert, one
    // message per marked trade; it is reported once and the export stops.
    std::string failure;
    if (!CreateOutputTable(t.path, &failure)) {
      ReportException(std::runtime_error(failure), kWriteHeading);
      return result;
    }
    created = true;
  }
  // From here the table is held against other writers, and whatever was
  // written is committed on every way out.
  out.StartTransaction();
  try {
    // Nothing is emptied before the insert is known to work on the table.
    if ((empty && !PassesFormatTest(out, t)) || !PrepareInsert(out) || (created && !StillEmpty(out, t)) ||
        (empty && !EmptyTable(out, t))) {
      CommitAfterFailure(out);
      return result;
    }
    result.completed = FillTable(out, table, marked, in, progress, result);
  } catch (...) {
    // A conversion failure, a zero total quantity, the operator's cancel:
    // what was inserted stays, and the records refused before are told.
    CommitAfterFailure(out);
    try {
      ReportRefusedRecords(result);
    } catch (...) {
      // The failure on its way out is the one to tell.
    }
    throw;
  }
  return result;
}

int OutputRecordCount(const OutputTablePath& t) {
  TQuery view;
  PointAtOutputTable(view, t);
  view.SetSQL(ViewOutSQL);
  view.OpenLive();  // its rows counted by their records' flags, not read one by one
  const int count = view.RecordCount();
  view.Close();
  return count;
}

}  // namespace rts
