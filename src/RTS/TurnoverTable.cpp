#include "RTS/TurnoverTable.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "tableaccess/CommitRule.h"
#include "tableaccess/Query.h"

namespace rts {

namespace {

const char* const kComputeHeading = heading::kComputeTurnover;

// The result table's file in the working folder, and the name it is built
// under beside it (this process's own, so that two runs never share one).
std::string ResultPath(const std::string& workDir, TurnoverMode mode) {
  const char* file = mode == TurnoverMode::BySecurity ? ShObFileName : CLObFileName;
  return workDir.empty() ? std::string(file) : workDir + "/" + file;
}

std::string BuildingPath(const std::string& resultPath) {
  return resultPath + ".tmp" + std::to_string(platform::ProcessId());
}

// The mode's insert statement over the result table at `path`, in one write
// transaction (the table locked once, its records written in blocks,
// flushed to disk at the commit).  EDatabaseError from the constructor and
// Insert when the engine refuses a row or the file fails.
class ResultInserts {
 public:
  // `writeBack`: see TQuery::StartTransaction.
  ResultInserts(const std::string& path, TurnoverMode mode, bool writeBack) : mode_(mode) {
    insert_.SetTableFile(mode == TurnoverMode::BySecurity ? "shob" : "clob", path);
    insert_.SetSQL(mode == TurnoverMode::BySecurity ? InsSHOBSQL : InsCLOBSQL);
    insert_.StartTransaction(writeBack);
  }

  // One record per entry of `rows`, in order; `inserted`, when given, hears
  // the count after each.
  void Insert(const TurnoverLists& rows, const std::function<void(size_t)>& inserted = nullptr) {
    for (size_t i = 0; i < rows.Count(); ++i) {
      if (mode_ == TurnoverMode::ByClient) insert_.SetParamText("clientid", rows.Clients()[i]);
      insert_.SetParamText("ticker", rows.Securities()[i]);
      insert_.SetParamNumber("buy", rows.Bought()[i]);
      insert_.SetParamNumber("sal", rows.Sold()[i]);
      insert_.SetParamNumber("saldo", rows.Balance()[i]);
      insert_.ExecSQL();
      if (inserted) inserted(i + 1);
    }
  }

  // The commit; false when it failed (reported, as by Failed).
  bool Commit() {
    try {
      insert_.Commit();
      return true;
    } catch (const EDatabaseError& e) {
      return Failed(e);
    }
  }

  // Reports `e`; the commit still runs, its own failure reported once.
  // False.
  bool Failed(const EDatabaseError& e) {
    ReportException(e, kComputeHeading);
    CommitReportingFailure(insert_, kComputeHeading);
    return false;
  }

 private:
  TurnoverMode mode_;
  TQuery insert_;
};

}  // namespace

// Result rows inserted on a thread of their own, a batch at a time, while
// the caller goes on pairing the next.  What fails there stops the inserts
// and is told by Finish, on the caller's thread (messages are shown only
// there), or forgotten by Abandon.
class TurnoverTable::BackgroundInserts {
 public:
  BackgroundInserts(std::string path, TurnoverMode mode)
      : path_(std::move(path)), mode_(mode), thread_([this] { Work(); }) {}
  ~BackgroundInserts() { Abandon(); }
  BackgroundInserts(const BackgroundInserts&) = delete;
  BackgroundInserts& operator=(const BackgroundInserts&) = delete;

  // Hands rows over (after Balances); dropped once the inserts have failed.
  void Add(TurnoverLists&& rows) {
    if (rows.Count() == 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_) return;
      queue_.push_back(std::move(rows));
    }
    ready_.notify_one();
  }

  // Waits until every row handed over is inserted, then commits; false
  // when the inserts or the commit failed (reported under the run's
  // heading).  A failure that is no engine error is thrown here.
  bool Finish() {
    Stop(false);
    if (failure_) {
      try {
        std::rethrow_exception(failure_);
      } catch (const EDatabaseError& e) {
        if (inserts_) return inserts_->Failed(e);
        ReportException(e, kComputeHeading);
        return false;
      }
    }
    return inserts_->Commit();
  }

  // Stops at the end of the batch under way; nothing is reported.  The
  // statement is closed (what it wrote is the caller's to remove).
  void Abandon() {
    Stop(true);
    inserts_.reset();
  }

 private:
  void Work() {
    try {
      inserts_.emplace(path_, mode_, true);
      for (TurnoverLists rows; Next(rows);) inserts_->Insert(rows);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      failed_ = true;
      queue_.clear();
    }
  }

  // The next rows to insert; false once the queue is closed and empty, or
  // abandoned.
  bool Next(TurnoverLists& rows) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return abandoned_ || closed_ || !queue_.empty(); });
    if (abandoned_ || queue_.empty()) return false;
    rows = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  void Stop(bool abandon) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      abandoned_ = abandoned_ || abandon;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  const std::string path_;
  const TurnoverMode mode_;
  // Invariant: until thread_ is joined only it touches inserts_ and
  // failure_; queue_, closed_, abandoned_ and failed_ are guarded by
  // mutex_, and the queue stays empty once failed_.
  std::optional<ResultInserts> inserts_;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TurnoverLists> queue_;
  bool closed_ = false, abandoned_ = false, failed_ = false;
  std::thread thread_;  // last: started once everything above is made
};

TurnoverTable::TurnoverTable(const std::string& workDir, TurnoverMode mode)
    : mode_(mode), path_(ResultPath(workDir, mode)), building_(BuildingPath(path_)) {
  platform::RemoveFile(OsFileName(building_));  // one a killed run of this number left
  made_ = mode == TurnoverMode::BySecurity ? CreateDbfTable(building_, ShObFields, &failure_)
                                           : CreateDbfTable(building_, CLObFields, &failure_);
  if (made_ && mode == TurnoverMode::ByClient) background_ = std::make_unique<BackgroundInserts>(building_, mode);
}

TurnoverTable::~TurnoverTable() { Discard(); }

TurnoverRowsOut TurnoverTable::Receiver() {
  if (!background_) return nullptr;
  return [this](TurnoverLists&& rows) {
    rows_ += rows.Count();
    background_->Add(std::move(rows));
  };
}

bool TurnoverTable::Complete(TurnoverLists& rest, TurnoverProgress& progress) {
  if (!made_) {
    Discard();
    ReportException(std::runtime_error(failure_), kComputeHeading);
    return false;
  }
  rest.Balances();
  rows_ += rest.Count();
  const bool written = background_ ? Finish(rest) : InsertCounted(rest, progress);
  if (!written) {
    Discard();
    return false;
  }
  if (const int error = platform::RenameFile(OsFileName(building_), OsFileName(path_))) {
    Discard();
    ReportException(std::runtime_error(NotCreatedText(Cp1251ToUtf8(path_), platform::ErrorText(error))),
                    kComputeHeading);
    return false;
  }
  placed_ = true;
  return true;
}

void TurnoverTable::Discard() {
  background_.reset();
  if (!placed_) platform::RemoveFile(OsFileName(building_));
}

bool TurnoverTable::Finish(TurnoverLists& rest) {
  background_->Add(rest.TakeEntries());
  const bool written = background_->Finish();
  background_.reset();
  return written;
}

// By security: the rows inserted here, counted.
bool TurnoverTable::InsertCounted(const TurnoverLists& rows, TurnoverProgress& progress) {
  progress.Start("Обороты по ЦБ", "Запись оборотов");
  std::optional<ResultInserts> inserts;
  try {
    inserts.emplace(building_, mode_, false);
    inserts->Insert(rows, [&](size_t done) { progress.Count(done, rows.Count()); });
  } catch (const EDatabaseError& e) {
    if (inserts) return inserts->Failed(e);
    ReportException(e, kComputeHeading);
    return false;
  }
  return inserts->Commit();
}

}  // namespace rts
