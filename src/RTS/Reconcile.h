// Reconciliation: does the output table hold exactly what the report says?
//
// The records the export would write are built from the report by the
// export's own code (BuildExportList, SqueezeByClient, the conversions of
// InsertOutRecord) and put through the field codec as the table stores
// them (the padding and rounding of the record), then compared with the
// table's records as the engine reads them.  Records are matched by their
// key (CLIENTID, TICKER, OPERTYPE, SDEL), so a reordered table still
// matches; a key may occur several times, and records equal in every field
// are paired first.  What is left over is told: lines the table lacks
// ("missing"), records no line gives ("extra"), and records of one key
// whose other fields differ ("changed", naming the fields).  The summary
// adds up records, quantity (QTY) and amount (PRICE x QTY) per account and
// per security on both sides.
//
// Texts of records are Windows-1251 bytes, as the table stores them; the
// rendered texts (ReconciliationText, ReconciliationJson) are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "RTS/Export.h"
#include "RTS/OutputTable.h"

namespace rts {

// One record of the output table: its twelve fields in table order
// (OutputTableFields), as the engine reads them (nullopt for NULL).
struct OutRecord {
  std::array<std::optional<std::string>, 12> values;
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

struct Totals {
  size_t records = 0;
  double quantity = 0;  // sum of QTY
  double amount = 0;    // sum of PRICE x QTY
};

// One row of the summary: an account or a security and its totals on both
// sides; `differs` when the counts or the sums (to 4 decimals) differ.
struct SummaryRow {
  std::string key;
  Totals report, table;
  bool differs = false;
};

struct Reconciliation {
  size_t reportRecords = 0, tableRecords = 0;
  std::vector<OutRecord> missing;       // in line order
  std::vector<OutRecord> extra;         // in table order
  std::vector<ChangedRecord> changed;   // in table order
  std::vector<SummaryRow> byAccount;    // by CLIENTID, in byte order
  std::vector<SummaryRow> bySecurity;   // by TICKER, in byte order
  size_t Differences() const { return missing.size() + extra.size() + changed.size(); }
  bool Agree() const { return Differences() == 0; }
};

// The records InsertOutRecord would write for the lines, as the table
// stores them.  A value the table would refuse (too long for its field)
// stays as given, so no record of the table can match it.  A price,
// quantity or trade date that is no number or date throws EConvertError,
// as the export does.
std::vector<OutRecord> ExpectedRecords(const ExportList& list);

// The records of the output table at `table`, in order, read under its
// shared lock.  An engine failure throws EDatabaseError (so does a table an
// export is writing: "таблица занята"); a table that fails the format test throws
// std::runtime_error("Файл не соответствует  формату!").
std::vector<OutRecord> ReadOutputRecords(const OutputTablePath& table);

// Compares the two sides (see the header's comment).
Reconciliation Reconcile(const std::vector<OutRecord>& report, const std::vector<OutRecord>& table);

// The whole check, as the window and rtsbatch run it: the export lines of
// the marked rows built with the export's options (merging and squeezing as
// the export does), compared with the table named by in.outFileName.  The
// write mode is not used.  Failures propagate as above.
Reconciliation CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in);

// The result for an operator, in Russian, one text line per element: a
// heading naming the table and the report, the counts and the verdict, the
// two summary tables, then one line per difference.
std::vector<std::string> ReconciliationText(const Reconciliation& r, const std::string& tablePath,
                                            const std::string& reportPath);
// The difference lines alone (what ReconciliationText ends with).
std::vector<std::string> DifferenceLines(const Reconciliation& r);
// The summary without columns, for a proportional font: a heading, then
// one line per account ("1234: записей 2 / 2, количество ... / ..., сумма
// ... / ..."; report / table), the same per security.
std::vector<std::string> SummaryLines(const Reconciliation& r);
// The verdict in one line: agreement with the count, or the differences
// counted by kind.
std::string ReconciliationVerdict(const Reconciliation& r);

// The same as one JSON document (UTF-8, ending with a line feed): report,
// table, agree, differences, records {report, table}, by_account and
// by_security (rows with report and table totals and differs), missing
// {line, values}, extra {record, values} and changed {line, record,
// values, fields [{field, report, table}]}; values by field name, null for
// NULL.
std::string ReconciliationJson(const Reconciliation& r, const std::string& tablePath,
                               const std::string& reportPath);

}  // namespace rts
