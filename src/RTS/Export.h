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

#include "RTS/ExportList.h"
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

// An export that the operator's cancel or an interrupt (EProgressTerminate
// out of the progress display, EProgressInterrupted for an interrupt)
// stopped between two records: its table committed, with what it had done
// so far.  The message is the cancel's.
class ExportCancelled : public EProgressTerminate {
 public:
  ExportCancelled(const EProgressTerminate& cause, ExportResult doneSoFar);
  bool interrupted;   // an interrupt (SIGINT, SIGTERM), not the operator's "Отмена"
  ExportResult done;  // lines built, records inserted and refused before the stop
};

// The export button's action.  The caller closes its view of the output
// table first (when there is something to export) and reopens it when the
// result says so.
//
// Everything that can fail without the table is checked before the table
// is created, emptied or appended to, so that such a failure leaves the
// file as it was: the trade date is converted (EConvertError), the broker
// account measured against BROCID and the room counted; then come the
// questions (AskTableStart) and a missing table is created.  The lines are
// built before an existing table is touched (a cell that is no number, a
// total quantity of 0: a table just created stays empty), and an existing
// table must pass the format test (OutputTableFormatFaults) in either mode
// before it is emptied or appended to.
//
// Records the table refuses are skipped and told once, when every line was
// tried, in one report (ReportRefusedRecords), before the progress display
// finishes; a failure that stops the export is told at once, and the
// records refused before it after it; an exception leaving the export (a
// cancel, as ExportCancelled) goes after that report.
//
// The table is tested, emptied and filled by one query in one write
// transaction of the engine: the table stays locked against other writers
// (a table held by another program stops the export before anything is
// changed), records are written in large blocks and the table is valid at
// every moment.  The transaction is committed however the export ends
// (completed, a failure of the file, the operator's cancel, an interrupt):
// nothing inserted is rolled back, and the table is on disk (fsync) before
// the result is returned.  A failed commit is reported
// (CommitReportingFailure).
//
// The progress display is started once the table is ready for its inserts
// and before the first of them; every step's total is the number of lines
// to insert (the journal follows the table's digest from there).
ExportResult ExportMarkedTrades(const TradeTable& table, const MarkedList& marked,
                            const ExportInputs& in, ProgressSink& progress);

// The number of records the output table's view shows (its statement on
// the table); EDatabaseError when it cannot be opened.
int OutputRecordCount(const OutputTablePath& table);

}  // namespace rts
