// What the subcommands share: command-line texts as control texts, the
// settings of the main window, the substitution list, printing trade rows
// and query results, and the exit code of a run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "RTS/Export.h"
#include "RTS/Selection.h"
#include "RTS/TradeTable.h"
#include "batch/BatchPresenter.h"
#include "batch/Command.h"
#include "batch/TableWriter.h"

namespace rts {
class IniFile;
class ReplaceLists;
class TQuery;
}  // namespace rts

namespace rts::batch {

// A command-line text as a control would hold it: UTF-8 is converted to
// Windows-1251; a text that is not valid UTF-8 is taken as Windows-1251
// bytes already.
std::string ArgText(const std::string& arg);

// An option's value, or else the stored value of the control `key` in the
// TRTSForm section of the settings file ("" when absent).
std::string OptionOrStored(const std::optional<std::string>& option, const IniFile& ini,
                           const char* key);

// The field names of a trade row in printed output, as the code names the
// grid's columns: Client, Operation, TradeDate, ... Comment.
extern const char* const kTradeFieldNames[kTradeColumns];

// Writes the table's rows in the output format (TableWriter): the 15 cells
// of each row, preceded by the flag "Marked" when `marked` is given.  In
// tsv, as always: no header line, the flag as "*" or "" and a TAB.  A
// report that changed since it was read (RequireReportUnchanged) stops the
// printing with that failure.
void PrintRows(std::FILE* out, const TradeTable& table, const OutputOptions& output,
               const MarkedList* marked = nullptr);

// Prints an open result from its current row on as one table of `out`: the
// field names (in tsv too), then one row per row, the fields as the engine
// reads them (numbers in plain decimal; NULL empty, null in json).
// EDatabaseError when the engine fails while reading.
void PrintResult(TQuery& result, TableWriter& out);

// --wait SECONDS of the commands that read tables whole (turnover, check,
// sql): how long a writer holding such a table is waited for before it is
// told busy ("таблица занята", exit 1); 0, the default, not at all.
void AddWaitOption(CLI::App& sub, double& seconds);

// The exit code after a run that ended without an exception.
int ExitCodeOf(const BatchPresenter& presenter);

// The options of the export's table and lines that export and check share,
// each defaulting to the stored value of its control.
struct ExportTableOptions {
  std::optional<std::string> out, broker;
  CLI::Option* squeezeClient = nullptr;
  CLI::Option* mergeOrders = nullptr;
  void AddTable(CLI::App& sub);  // --out, --broker
  void AddLines(CLI::App& sub);  // --squeeze-client, --merge-orders
  // The output file name, broker account and the two line options of `in`.
  void Fill(ExportInputs& in, const IniFile& ini) const;
};

// Options of the selection shared by mark and export.
struct SelectionOptions {
  std::optional<std::string> date, min, max, replaceList;
  void Add(CLI::App& sub);
  SelectionInputs Inputs(const IniFile& ini) const;
};

// A report read and marked as the show button does it: the substitution
// list loaded, the selection taken from the options or the stored values,
// the reading shown on a terminal, the two status texts written to
// standard error unless `quiet`.
struct MarkedReport {
  SelectionInputs selection;
  TradeTable table;
  MarkedList marked;
  OpenResult opened;
  std::string listSha256;  // the substitution list in force (ListSha256)
};
void OpenMarkedReport(const std::string& report, const SelectionOptions& options,
                      const IniFile& ini, bool quiet, MarkedReport& out);

// Reads a report as the reader fills the grid, the reading shown on a
// terminal (unless `quiet`); false when there is no such file.
bool ReadReport(const std::string& report, bool quiet, TradeTable& table);

}  // namespace rts::batch
