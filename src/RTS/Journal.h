// The journal of runs: which file was sent, made from what.
//
// Every export and every turnover run, from the window and from rtsbatch,
// appends one line to $XDG_STATE_HOME/rts/journal.jsonl (by default
// ~/.local/state/rts/journal.jsonl): one JSON object, flat, its keys in
// this order (a value that does not apply, or a file that is not there, is
// null):
//
//   time           when the run ended, ISO 8601 with the zone
//                  ("2024-05-31T18:04:11+03:00")
//   user           the user's login name
//   program        "rts" or "rtsbatch"; version: the program's version
//   action         "export" or "turnover"
//   report, report_size, report_sha256
//                  the trade report read (its absolute path), its size in
//                  bytes and the SHA-256 of its bytes (export)
//   source, source_size, source_sha256
//                  the output trade table the turnovers were computed from
//   date, min_account, max_account
//                  the trade date and the account range, as given
//   list_sha256    the substitution and lot list in force (ListSha256)
//   mode           export: "new" ("Сначала") or "append" ("Дозапись");
//                  turnover: "security" or "client"
//   squeeze, merge the export's "squeeze by client" and "merge order fills"
//   written, refused
//                  the records the table written holds after the run, as
//                  its header counts them (null when there is no table);
//                  the records the table refused (once an export reached
//                  its inserts)
//   table, table_size, table_sha256
//                  the table written (the output table; ShOb.DBF or
//                  CLOb.DBF), after the run
//   outcome        "done"; "refused" (an export that tried every line, the
//                  table refusing some of them); "cancelled" (an answer
//                  "Нет", the operator's "Отмена"); "interrupted" (SIGINT
//                  or SIGTERM stopped rtsbatch between two records);
//                  "failed" (also a failure before anything was written: a
//                  report that cannot be read, a bad trade date); message:
//                  what ended a run that was not done (the operator's
//                  message text)
//
// Every export and turnover run leaves exactly one line, however it ends.
//
// A line is written whole or not at all: with one write(2) of the whole
// line on the file opened for appending (what a failing write left of it is
// cut off again) (under an flock of the journal, so that the check for a
// line left unfinished and the write go together): programs writing at
// once never mix their lines.
// A journal that cannot be written is told once per program through the
// message calls (information, so that rtsbatch's exit code stays the run's)
// and never stops a run.  Texts are UTF-8 in the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RTS/Export.h"
#include "RTS/Selection.h"
#include "RTS/Turnover.h"
#include "Utils/Sha256.h"

namespace rts {

namespace dbf {
class AppendingDigest;
}
class ReplaceLists;

// The journal file: $XDG_STATE_HOME/rts/journal.jsonl when XDG_STATE_HOME
// is an absolute path, else $HOME/.local/state/rts/journal.jsonl.
std::string JournalPath();

// The SHA-256 of a substitution and lot list as it is in force: of the
// list written out one entry a line, "$FROM=TO;" for each substitution,
// then "@CODE=SIZE;" for each lot size, in list order, each line ended by
// LF (Windows-1251 bytes); that text reads back as the same list.  The
// same entries in the same order hash alike, whatever blanks, empty lines
// or grouping of codes into entries the list's text had.
std::string ListSha256(const ReplaceLists& lists);

// Appends `line` (one whole line, ending in LF) to the journal file `path`,
// making its folder when missing.  A line left unfinished by a writer that
// died is closed first, so no two lines run together.  Whole or not at
// all: after a failing write (no space, an I/O error) the file is cut back
// to its size before.  A journal that is no regular file (a FIFO, a
// device) is refused without waiting.  False, with the
// reason in `failure` (UTF-8), when it could not be written.
bool AppendJournalLine(const std::string& path, const std::string& line, std::string* failure);

// Where a run came from: what the journal records beside the run's own
// inputs.  Texts Windows-1251, as the controls hold them.
struct RunOrigin {
  std::string program;      // "rts" or "rtsbatch"
  std::string reportField;  // the report as named (quotes allowed), "" for none
  SelectionInputs selection;
  std::string listSha256;   // ListSha256 of the lists in force
};

// The export (ExportMarkedTrades) and the turnover run (ComputeTurnovers),
// each followed by its journal line.  They behave exactly as the calls they
// wrap: the same messages, results and exceptions (a failure or a cancel
// is journaled, then passed on; an ExportCancelled as "cancelled" or
// "interrupted").  A turnover run with no mode selected is
// no run and is not journaled.
ExportResult JournaledExport(const RunOrigin& origin, const TradeTable& table, const MarkedList& marked,
                             const ExportInputs& in, ProgressSink& progress);
TurnoverResult JournaledTurnover(const RunOrigin& origin, const TurnoverInputs& in, TurnoverDisplay& display,
                                 ProgressSink* progress = nullptr);

// The table file an export writes (its OutFileName), as the operating
// system names it: the journal's "table".
std::string ExportTablePath(const ExportInputs& in);

// An export's progress passed on, the table's digest taken while the
// records are written, so that the journal need not read the table again.
// The export starts its progress display when the table is ready for its
// inserts and nothing is inserted yet: the header is read then; the first
// step tells how many lines go in, and from there the records are hashed
// on a thread as the header counts them (dbf::AppendingDigest).
class DigestingProgress : public ProgressSink {
 public:
  DigestingProgress(ProgressSink& inner, std::string tablePath);
  ~DigestingProgress() override;
  DigestingProgress(const DigestingProgress&) = delete;
  DigestingProgress& operator=(const DigestingProgress&) = delete;

  void Start(const std::string& caption, const std::vector<std::string>& steps) override;
  void UpdateStep(int stepIndex, int position, int total) override;
  void Finish() override;

  // Once the export is done: the table's size and digest, when it wrote
  // every line it was to write and nothing else changed the file;
  // otherwise none (read the file).
  std::optional<FileDigest> TableDigest();

 private:
  // Invariant: following_ only once digest_ exists.
  ProgressSink& inner_;
  std::string path_;
  std::unique_ptr<dbf::AppendingDigest> digest_;
  bool following_ = false;
};

// The journal line of an export that failed before it could run (the
// report could not be read, ...): outcome "failed" with `message` (UTF-8).
void JournalFailedExport(const RunOrigin& origin, const ExportInputs& in, const std::string& message);

// The journal's keys, in the order of a line.
const std::vector<std::string>& JournalKeys();

}  // namespace rts
