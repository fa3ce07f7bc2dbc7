// TurnoverTable: the result table of one turnover run, ShOb.DBF or CLOb.DBF
// in the working folder.
//
// It is made by TDBF beside its file (under the file's name, ".tmp" and
// the process's number, so that two runs never share one), filled through
// the mode's insert statement in one write transaction, flushed, and only
// then renamed over the file: the former table stays as it was until the
// new one is whole, and a run that ends otherwise removes what it made.
//
// By client account the rows handed over (Receiver) are inserted at once,
// a batch at a time, on a thread of its own with its own connection, while
// the caller goes on grouping; by security they are inserted at the end
// (Complete), counted on the progress display.  Whatever fails, a file
// that cannot be made included, is told by Complete alone, on the caller's
// thread (ReportException under "Ошибка при расчете оборотов"), so that
// the grouping's own failures come first, as in a run in turn.
//
// TurnoverProgress, the run's progress display, is here as both the
// grouping and the inserts by security count on it.
//
// Texts (paths, codes) are Windows-1251 bytes; messages are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "RTS/Modes.h"
#include "RTS/Turnover.h"
#include "UtilPrgs/Progress.h"

namespace rts {

// The progress display of one run, when the caller gave one: started once,
// counted, finished at the end of the run.
class TurnoverProgress {
 public:
  explicit TurnoverProgress(ProgressSink* sink) : sink_(sink) {}
  bool Shown() const { return sink_ != nullptr; }
  void Start(const char* caption, const char* step) {
    if (!sink_) return;
    sink_->Start(caption, {step});
    started_ = true;
  }
  void Count(size_t done, size_t total) {
    if (started_) sink_->UpdateStep(0, static_cast<int>(done), static_cast<int>(total));
  }
  void Finish() {
    if (started_) sink_->Finish();
    started_ = false;
  }

 private:
  // Invariant: started_ only with a sink, from Start until Finish.
  ProgressSink* sink_;
  bool started_ = false;
};

// Where a walk hands its result rows over as it goes (after Balances).
using TurnoverRowsOut = std::function<void(TurnoverLists&&)>;

class TurnoverTable {
 public:
  // Makes the new file; a failure is kept for Complete.
  TurnoverTable(const std::string& workDir, TurnoverMode mode);
  // Discard, unless the table was put in place.
  ~TurnoverTable();
  TurnoverTable(const TurnoverTable&) = delete;
  TurnoverTable& operator=(const TurnoverTable&) = delete;

  // Where a walk hands rows over as it goes; none by security.
  TurnoverRowsOut Receiver();
  // The rows still in `rest` inserted after those handed over, the table
  // committed and put in place of the former one; false (reported, the new
  // file removed) when a step failed.
  bool Complete(TurnoverLists& rest, TurnoverProgress& progress);
  // The result rows written.
  size_t Rows() const { return rows_; }
  // Stops the inserts and removes the new file (nothing once it is in
  // place).
  void Discard();

 private:
  class BackgroundInserts;
  bool Finish(TurnoverLists& rest);
  bool InsertCounted(const TurnoverLists& rows, TurnoverProgress& progress);

  const TurnoverMode mode_;
  const std::string path_;      // the result table's file
  const std::string building_;  // the file it is made in
  // Invariant: background_ only by client account, while made_ and
  // inserting; placed_ once building_ was renamed to path_.
  std::string failure_;
  bool made_ = false, placed_ = false;
  size_t rows_ = 0;
  std::unique_ptr<BackgroundInserts> background_;
};

}  // namespace rts
