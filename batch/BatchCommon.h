// What the subcommands share: command-line texts as control texts, the
// settings of the main window, the substitution list, printing trade rows
// and query results, and the exit code of a run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "RTS/Selection.h"
#include "RTS/TradeTable.h"
#include "batch/BatchPresenter.h"
#include "batch/Command.h"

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

// Writes the table's rows, one line each, the 15 cells joined by TAB; each
// line starts with `prefix(row)` when given.  Raw: the cells' bytes; else
// UTF-8.
void PrintRows(std::FILE* out, const TradeTable& table, bool raw,
               const MarkedList* marked = nullptr);

// Prints an open result from its current row on: a line of the field
// names, then one line per row, the fields as the engine reads them (numbers
// in plain decimal) joined by TAB.  Raw: the bytes as stored (Windows-1251);
// else UTF-8.  EDatabaseError when the engine fails while reading.
void PrintResult(std::FILE* out, TQuery& result, bool raw);

// The exit code after a run that ended without an exception.
int ExitCodeOf(const BatchPresenter& presenter);

// Options of the selection shared by mark and export.
struct SelectionOptions {
  std::optional<std::string> date, min, max, replaceList;
  bool raw = false;
  void Add(CLI::App& sub);
  SelectionInputs Inputs(const IniFile& ini) const;
};

// A report read and marked as the show button does it: the substitution
// list loaded, the selection taken from the options or the stored values,
// the two status texts written to standard error.
struct MarkedReport {
  SelectionInputs selection;
  TradeTable table;
  MarkedList marked;
  OpenResult opened;
};
void OpenMarkedReport(const std::string& report, const SelectionOptions& options,
                      const IniFile& ini, MarkedReport& out);

}  // namespace rts::batch
