// Export of the marked trades into the output trade table.
//
// ExportMarkedTrades is the whole action of the export button, taking the
// controls' values as plain texts: it creates, empties or appends to the
// table (asking first), builds one export line per marked row (optionally
// merging the fills of one order and squeezing by client), inserts one
// record per line while the progress display counts, and tells the caller
// whether to reopen the output table's view.  Messages go through the
// message calls; conversion failures, a zero total quantity and a cancel
// are thrown to the caller's top-level handler, as the window's are.
//
// Amounts and quantities are kept in double precision throughout, and trade
// keys are compared field by field, never as joined text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RTS/Modes.h"
#include "RTS/OutputTable.h"
#include "RTS/Selection.h"
#include "RTS/TradeTable.h"
#include "UtilPrgs/Progress.h"
#include "Utils/Convert.h"

namespace rts {

class TQuery;

// The values the export reads from the main window (Windows-1251 texts).
struct ExportInputs {
  std::string outFileName;  // OutFileName (OutFilenameEdit)
  std::string tradeDate;    // TorgDateEdit
  std::string brokerAcc;    // BrokerAccEdit
  WriteMode writeMode = WriteMode::None;  // WriteModeRadioGroup
  bool squeezeClient = false;  // SqueeseClientCheckBox
  bool mergeOrders = false;    // SqueeseClaineCheckBox
};

// The export lines of one export: nine fields each, 1 client account,
// 2 security code, 3 operation, 4 price ("0.000"), 5 quantity ("0.0"),
// 6 trade date, 7 transaction, 8 broker account, 9 currency.  Fields 6 and
// 8 are the same for every line and kept once.  A line built from a trade
// row (AppendRow) keeps only the row's number and its two figures: fields 1,
// 2, 3, 7 and 9 are that row's cells, read from the trade table, which must
// outlive the list and stay unchanged while it is used.  A line appended
// with its texts (Append) keeps them.  The figures of all lines lie in one
// buffer: a line of a million costs some 30 bytes.
class ExportList {
 public:
  ExportList(std::string tradeDate, std::string brokerAcc, const TradeTable* table = nullptr);
  size_t Count() const { return lines_.size(); }
  // Field n (1 .. 9) of line i (0-based).
  std::string_view Field(size_t i, int n) const;
  // The line as text, its fields joined by TAB.
  std::string Line(size_t i) const;
  void Append(std::string_view client, std::string_view security, std::string_view operation,
              std::string_view price, std::string_view quantity, std::string_view transaction,
              std::string_view currency);
  // A line of trade row `row` of the table given at construction.
  void AppendRow(size_t row, std::string_view price, std::string_view quantity);
  // Appends to `to` a line with fields 1, 2, 3, 7 and 9 of line i of this
  // list and the given figures (of the same row, when line i has one).
  void AppendLike(ExportList& to, size_t i, std::string_view price, std::string_view quantity) const;
  void Clear();
  void Reserve(size_t lines, size_t bytes);
  const std::string& TradeDate() const { return date_; }
  // The trade date as a date (the system's short date format), converted
  // once; EConvertError when it is none, on every call.
  const Date& TradeDateValue() const;
  const std::string& BrokerAcc() const { return broker_; }
  const TradeTable* Table() const { return table_; }

 private:
  static constexpr uint32_t kOwnTexts = 0x80000000u;
  struct Entry {
    uint64_t at;        // the line's texts in bytes_: price, quantity, then its own
    uint32_t source;    // the trade row, or kOwnTexts | the index of its own texts' ends
    uint16_t priceLen, quantityLen;
  };
  // Invariant: every line whose source is a row names a row of table_; the
  // ends in own_ of a line with its own texts are those of fields 1 2 3 7 9
  // after its figures, from its `at`.
  std::string date_, broker_;
  const TradeTable* table_;
  mutable std::optional<Date> dateValue_;
  std::string bytes_;
  std::vector<Entry> lines_;
  std::vector<std::array<uint32_t, 5>> own_;
};



// Inserts one record through the insert query (statement, folder and macro
// set by the caller).  Conversions first (a bad price, quantity or date
// throws EConvertError).  An engine failure is told to the caller, not to
// the operator: a value refused for its field (Refused) skips that record
// and the export goes on; any other failure (no space, an I/O error, the
// file gone, the table held by another program) ends the export (Failed).
// `failure` (when given) then holds the engine's message (UTF-8).
enum class InsertOutcome { Inserted, Refused, Failed };
InsertOutcome InsertOutRecord(TQuery& insert, const ExportList& list, size_t i, std::string* failure = nullptr);

// The operation code as the OPERTYPE column takes it: 1 for "P...", 1 for
// "B...P", otherwise 0.
int OperationType(std::string_view operation);

// A record the table refused: the account, security code and transaction
// of its export line (Windows-1251, as in the line) and the engine's
// reason (UTF-8).
struct RefusedRecord {
  std::string client, security, transaction;
  std::string reason;
};

struct ExportResult {
  // True when every line was tried and the progress display finished: the
  // caller then reopens the output table's view (and shows its count).
  bool completed = false;
  OutputTablePath table;
  size_t lines = 0;     // export lines built
  size_t inserted = 0;  // records inserted
  // The records refused, in line order (their count is refused.size()):
  // each line tried was inserted or refused, up to a failure that stopped
  // the export.
  std::vector<RefusedRecord> refused;
};

// The one report of the refused records ("Ошибка записи в выходной файл"):
// its first detail line counts them ("Не записано записей: N из M", M the
// export lines), then one line per record: "Счет A, ЦБ S, транзакция T: "
// and the reason.  Nothing when none was refused.
void ReportRefusedRecords(const ExportResult& result);

// The export button's action.  The caller closes its view of the output
// table first (when there is something to export) and reopens it when the
// result says so.
//
// Records the table refuses are skipped and told once, when every line was
// tried, in one report (ReportRefusedRecords), before the progress display
// finishes; a failure that stops the export is told at once, and the
// records refused before it after it; an exception leaving the export (a
// cancel) goes after that report.
//
// The table is tested, emptied and filled by one query in one write
// transaction of the engine: the table stays locked against other writers
// (a table held by another program stops the export before anything is
// changed), records are written in large blocks and the table is valid at
// every moment.  The transaction is committed however the export ends
// (completed, a failure of the file, a conversion failure, a zero total
// quantity, the operator's cancel): nothing inserted is rolled back, and
// the table is on disk (fsync) before the result is returned.
ExportResult ExportMarkedTrades(const TradeTable& table, const MarkedList& marked,
                            const ExportInputs& in, ProgressSink& progress);

// The number of records the output table's view shows (its statement on
// the table); EDatabaseError when it cannot be opened.
int OutputRecordCount(const OutputTablePath& table);

}  // namespace rts
