// The trade report reader: the exchange's end-of-day report, one trade per
// line, into the rows of the trade table.
//
// A line ends at LF; every CR is dropped; reading stops at the end of the
// file or at a Ctrl-Z where a line would begin.  Line 1 is a header.  Each
// further line is cleaned (lines of 2 characters or fewer dropped, NULs
// removed, runs of tabs made one tab, blank lines dropped) and cut into
// tokens at every single tab or space.  A client token "A-B" (or "A,B")
// gives two rows, the second with the opposite direction.  Cells keep the
// report's bytes.
//
// A report packed with gzip or in a zip archive (told by its first bytes,
// see RTS/PackedReport.h) is unpacked as it is read and gives exactly the
// rows of the unpacked file; a damaged one empties the table and throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "RTS/ReportFile.h"
#include "RTS/TradeTable.h"
#include "Utils/Utils.h"

namespace rts {

class ProgressSink;

// The report field's text is a file name by UnquoteFileName (Utils/Utils.h).

// Reads the report named by the report field's text into `table`.
// Returns false when no such file exists: then InfoMess tells so and the
// table is left as it was.  Otherwise the table is replaced by the report's
// trades and true is returned.  A file that is no regular file (see
// ReportFile::Open), a read error, a plain report cut short or rewritten
// while it is read ("файл изменен во время чтения"), or a packed report
// that is damaged or whose zip archive holds no one report, empties the
// table and throws std::runtime_error (UTF-8 message naming the file).
// A plain report is read in place: the rows point into its mapped bytes
// (RTS/ReportSource.h), so whoever shows or uses them later asks
// ReportChanged first; its SHA-256 is taken on a thread of its own after.
// With `progress`, the reading is counted on it as it goes, from the
// calling thread: UpdateStep(0, KiB read, KiB of the file).  Start and
// Finish are the caller's; an exception out of UpdateStep (a cancel) empties
// the table and is passed on.
bool ReadTradeReport(std::string_view fieldText, TradeTable& table, ProgressSink* progress = nullptr);

// Whether the plain report whose bytes the table's rows point into changed
// since it was read (cut short, rewritten in place: see RTS/ReportSource.h);
// false for a table that holds its own copy.  One look at the open file.
bool ReportChanged(const TradeTable& table);
// The operator's text for that (UTF-8): "Файл отчета NAME изменен после
// чтения. Прочтите отчет снова."
std::string ReportChangedText(const TradeTable& table);
// Throws std::runtime_error(ReportChangedText) when ReportChanged, so that
// nothing read from bytes that are no longer the report is written or
// printed as if it were.
void RequireReportUnchanged(const TradeTable& table);

// Appends the rows of one kept report line (already cleaned) to `table`;
// used by ReadTradeReport, and by tests for single lines.
void AddTradeLine(std::string_view line, TradeTable& table);

}  // namespace rts
