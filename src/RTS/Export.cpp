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
#include <unordered_map>
#include <unordered_set>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/ExportLines.h"
#include "RTS/ExportQuestions.h"
#include "tableaccess/CommitRule.h"
#include "UtilMess/ShowMessDlg.h"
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
// BROCID: the field of the broker account.
constexpr size_t kBrokerField = 7;
}  // namespace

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

ExportCancelled::ExportCancelled(const EProgressTerminate& cause, ExportResult doneSoFar)
    : EProgressTerminate(cause),
      interrupted(dynamic_cast<const EProgressInterrupted*>(&cause) != nullptr),
      done(std::move(doneSoFar)) {}

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(OsFileName(path), ec);
}

// An error of the export's inputs: the message, its reason as the detail,
// and that the file was left as it was.
void RefuseExport(const std::string& reason) {
  const std::vector<std::string> details = {reason, "Файл не изменён"};
  ShowMessDlg(kWriteHeading, &details, -1, {}, -1, TMessKind::mkError);
}

// The broker account goes into every record: one longer than the table's
// BROCID field would have every record refused.  The field's width is the
// existing file's (a wider field takes more), else the one the export
// creates.
bool BrokerAccountFits(const std::string& broker, const OutputTablePath& t, bool exists) {
  const TableField& ours = OutputTableFields[kBrokerField];
  size_t width = ours.width;
  if (exists) {
    try {
      const dbf::DbfFile file(OsFileName(t.path), t.tableName);
      const std::vector<dbf::Field>& fields = file.Fields();
      if (fields.size() > kBrokerField && fields[kBrokerField].name == ours.name) width = fields[kBrokerField].width;
    } catch (const dbf::TableError&) {
      // No table: the format test tells so.
    }
  }
  if (broker.size() <= width) return true;
  RefuseExport("Код счета брокера длиннее поля " + std::string(ours.name) + " (" + std::to_string(width) +
               " знаков): '" + Cp1251ToUtf8(broker) + "'");
  return false;
}

// An existing file: the format test before anything changes it.  False
// (told) when the export must stop.
bool PassesFormatTest(TQuery& out, const OutputTablePath& t) {
  try {
    const std::vector<std::string> faults = OutputTableFormatFaults(out, t);
    if (faults.empty()) return true;
    ShowWrongFormat(faults);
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

// The table held (the transaction open) made ready for the inserts: tested,
// emptied or found still empty as `start` asks.  False (told) when the
// export must stop.
bool ReadyForInserts(TQuery& out, const OutputTablePath& t, TableStart start) {
  if (start != TableStart::Create && !PassesFormatTest(out, t)) return false;
  if (!PrepareInsert(out)) return false;
  if (start == TableStart::Create) return StillEmpty(out, t);
  if (start == TableStart::Empty) return EmptyTable(out, t);
  return true;
}

// Inserts the lines; true when every line was tried, the transaction
// committed and the progress display finished.
bool FillTable(TQuery& out, const ExportList& list, ProgressSink& progress, ExportResult& result) {
  const size_t n = list.Count();
  const int total = static_cast<int>(n);
  progress.Start("Экспорт данных в " + Cp1251ToUtf8(result.table.tableName), {" Экспорт данных"});
  std::string failure;
  for (size_t i = 0; i < n; ++i) {
    const InsertOutcome outcome = InsertOutRecord(out, list, i, &failure);
    if (outcome == InsertOutcome::Failed) {
      ReportException(EDatabaseError(failure), kWriteHeading);
      CommitReportingFailure(out, kWriteHeading);
      ReportRefusedRecords(result);
      return false;
    }
    if (outcome == InsertOutcome::Inserted) ++result.inserted;
    else result.refused.push_back({std::string(list.Field(i, 1)), std::string(list.Field(i, 2)),
                                   std::string(list.Field(i, 7)), failure});
    progress.UpdateStep(0, static_cast<int>(i + 1), total);
  }
  // On disk before the progress display says "Готово".
  if (!CommitReportingFailure(out, kWriteHeading)) {
    ReportRefusedRecords(result);
    return false;
  }
  ReportRefusedRecords(result);
  progress.Finish();
  return true;
}

// The refused records told on the way out of an export an exception ends;
// the exception is the failure to tell, so a failure telling them is not.
void TellRefusedQuietly(const ExportResult& result) noexcept {
  try {
    ReportRefusedRecords(result);
  } catch (...) {
  }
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

  // Whatever can fail without the table fails before it is created,
  // emptied or appended to: the trade date, the broker account, the room.
  TextToDate(in.tradeDate);  // EConvertError when the trade date is no date
  const bool exists = FileExists(t.path);
  if (!BrokerAccountFits(in.brokerAcc, t, exists)) return result;
  if (!HasRoom(t, table, marked, in, RoomForExport(t, exists, in.writeMode))) return result;

  const TableStart start = AskTableStart(t.path, exists, in.writeMode);
  if (start == TableStart::Stop) return result;
  if (start == TableStart::Create) {
    // A table that could not be written would fail every insert, one
    // message per marked trade; it is reported once and the export stops.
    std::string failure;
    if (!CreateOutputTable(t.path, &failure)) {
      ReportException(std::runtime_error(failure), kWriteHeading);
      return result;
    }
  }
  // The lines, before an existing table is emptied or appended to: a cell
  // that is no number or a total quantity of 0 leaves it as it was (a table
  // just created stays empty).
  ExportList list = ExportLines(table, marked, in);
  result.lines = list.Count();

  // One query tests, empties and fills the table.  From here the table is
  // held against other writers, and whatever was written is committed on
  // every way out.
  TQuery out;
  PointAtOutputTable(out, t);
  out.StartTransaction();
  try {
    // Nothing is emptied before the table passed its test and the insert
    // is known to work on it.
    if (!ReadyForInserts(out, t, start)) {
      CommitReportingFailure(out, kWriteHeading);
      return result;
    }
    result.completed = FillTable(out, list, progress, result);
  } catch (const EProgressTerminate& e) {
    // The operator's cancel or an interrupt: what was inserted stays.
    CommitReportingFailure(out, kWriteHeading);
    TellRefusedQuietly(result);
    throw ExportCancelled(e, result);
  } catch (...) {
    // A failure on its way to the top-level handler: what was inserted
    // stays, and the records refused before are told.
    CommitReportingFailure(out, kWriteHeading);
    TellRefusedQuietly(result);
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
