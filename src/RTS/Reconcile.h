// Reconciliation: does the output table hold exactly what the report says?
//
// The records the export would write are built from the report by the
// export's own path (ReadExportLines, the conversions of InsertOutRecord) and
// put through the field codec as the table stores them (the padding and
// rounding of the record), then compared with the table's records as the
// engine reads them.  Records are matched by their key (CLIENTID, TICKER,
// OPERTYPE, SDEL), so a reordered table still matches; a key may occur
// several times.  A record is first paired with an export line equal in
// every field (the line of its own place first, as the export wrote it,
// else the first such line); a record left over is then paired with the
// first line of its key left over ("changed", naming the fields), in table
// order.  What is left is told: lines the table lacks ("missing") and
// records no line gives ("extra").  The summary adds up records, quantity
// (QTY) and amount (PRICE x QTY) per account and per security on both
// sides, in exact decimal at the fields' own decimals.
//
// The check streams: the table is read record by record (again for each
// kind of difference there is to tell), and the differences go to a
// DifferenceSink as they are found, so that memory stays that of the
// export's lines and a few bits per record, however many records differ.
// Where the export's options neither merge orders nor squeeze clients, the
// check does not even hold the lines, as the export must (it builds every
// line before it touches the table): it keeps the marked rows' numbers and
// makes a line's figures from its row whenever it reads them.
//
// Texts of records are Windows-1251 bytes, as the table stores them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "RTS/Export.h"
#include "RTS/OutputTable.h"
#include "RTS/ReconcileTotals.h"
#include "UtilPrgs/Progress.h"

namespace rts {

// One record of the output table: its twelve fields in table order
// (out_field), as the engine reads them (nullopt for NULL).
struct OutRecord {
  std::array<std::optional<std::string>, out_field::kCount> values;
  size_t line = 0;    // the export line it comes from (1-based), report side
  size_t record = 0;  // its place among the table's records (1-based), table side
};

struct FieldDifference {
  std::string field;  // the field's name, as CLIENTID
  std::optional<std::string> report, table;
};

struct ChangedRecord {
  OutRecord report, table;
  std::vector<FieldDifference> fields;
};

// What is known before the first difference is told.
struct ReconcileSummary {
  size_t reportRecords = 0, tableRecords = 0;
  size_t missing = 0, extra = 0, changed = 0;
  SummaryRows byAccount;   // by CLIENTID, in byte order
  SummaryRows bySecurity;  // by TICKER, in byte order
  size_t Differences() const { return missing + extra + changed; }
  bool Agree() const { return Differences() == 0; }
};

// Where the check's result goes: the summary first, then the missing
// records in line order, the extra ones in table order, the changed ones in
// table order.  Each record handed over is the sink's to keep or drop.
class DifferenceSink {
 public:
  virtual ~DifferenceSink() = default;
  virtual void Summary(const ReconcileSummary& summary) = 0;
  virtual void Missing(const OutRecord& line) = 0;
  virtual void Extra(const OutRecord& record) = 0;
  virtual void Changed(const ChangedRecord& change) = 0;
};

// The whole check, as the window and rtsbatch run it: the export lines of
// the marked rows built with the export's options, compared with the table
// named by in.outFileName.  The write mode is not used.  `progress` counts
// the table's records in each pass (the operator's cancel throws
// EProgressTerminate out of it).  The table is read under its shared lock
// for the whole check; while an export writes it, EDatabaseError "таблица
// занята" and nothing is compared.  An engine failure throws EDatabaseError;
// a table that fails the format test, or that changes while it is read,
// std::runtime_error (kWrongFormatText, or "Таблица изменилась во время
// сверки"); a price, quantity or trade date that is no number or date
// EConvertError, as the export does.  Returns the summary also given to
// the sink.
ReconcileSummary CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in,
                                  DifferenceSink& sink, ProgressSink& progress);

// The check's result kept whole: for small tables and the tests.
struct Reconciliation {
  ReconcileSummary summary;
  std::vector<OutRecord> missing, extra;
  std::vector<ChangedRecord> changed;
  bool Agree() const { return summary.Agree(); }
};
Reconciliation CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in);

}  // namespace rts
