#include "RTS/Turnover.h"

#include <cassert>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <system_error>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/OutputTable.h"
#include "Utils/Convert.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Messages.h"
#include "UtilPrgs/Progress.h"
#include "Utils/Text1251.h"
#include "tableaccess/CommitRule.h"
#include "tableaccess/Query.h"

namespace rts {

const char* const ShObFileName = "ShOb.DBF";
const char* const CLObFileName = "CLOb.DBF";

const std::array<TableField, 4> ShObFields = {{
    {"TICKER", 'C', 50, 0},
    {"BUY", 'N', 20, 5},
    {"SAL", 'N', 20, 5},
    {"SALDO", 'N', 20, 5},
}};

const std::array<TableField, 5> CLObFields = {{
    {"CLIENTID", 'C', 50, 0},
    {"TICKER", 'C', 50, 0},
    {"BUY", 'N', 20, 5},
    {"SAL", 'N', 20, 5},
    {"SALDO", 'N', 20, 5},
}};

const char* const ChareOborotSQL = "select ticker,buy,sal,saldo from shob order by ticker";
const char* const ClientOborotSQL = "select clientid,ticker,buy,sal,saldo from clob order by clientid,ticker";
const char* const InsSHOBSQL = "insert into shob (ticker,buy,sal,saldo) values (:ticker,:buy,:sal,:saldo)";
const char* const InsCLOBSQL =
    "insert into clob (clientid,ticker,buy,sal,saldo) values (:clientid,:ticker,:buy,:sal,:saldo)";

std::string GroupingBySecuritySQL(const std::string& tableName) {
  return "select  ticker,OPERTYPE,SUM(QTY) summa from " + QuoteIdentifier(tableName) +
         " group by ticker,opertype order by ticker,OPERTYPE";
}

std::string GroupingForClientSQL(const std::string& tableName) {
  return "select  ticker,OPERTYPE,SUM(QTY) summa from " + QuoteIdentifier(tableName) +
         " where clientid=:clientid group by ticker,opertype order by ticker,OPERTYPE";
}

std::string ClientQuerySQL(const std::string& tableName) {
  return "Select  distinct clientid from " + QuoteIdentifier(tableName);
}

std::string GroupingByClientSQL(const std::string& tableName) {
  return "select  clientid,ticker,OPERTYPE,SUM(QTY) summa from " + QuoteIdentifier(tableName) +
         " group by clientid,ticker,opertype order by clientid,ticker,OPERTYPE";
}

std::vector<GroupingRow> ReadGrouping(TQuery& grouping) {
  std::vector<GroupingRow> rows;
  for (; !grouping.Eof(); grouping.Next())
    rows.push_back({grouping.FieldText(0), grouping.FieldText(1), grouping.FieldNumber(2)});
  return rows;
}

// ---------------------------------------------------------------------------
// TurnoverLists

namespace {

enum class Side { Sold, Bought, Unknown };

// 0 is a sale and 1 a purchase, as the export writes them.
Side SideOf(std::string_view operType) {
  if (operType == "0") return Side::Sold;
  if (operType == "1") return Side::Bought;
  double v = 0;
  if (!TryTextToNumber(operType, v)) return Side::Unknown;
  if (v == 0) return Side::Sold;
  if (v == 1) return Side::Bought;
  return Side::Unknown;
}

[[noreturn]] void UnknownType(const GroupingRowView& row, std::string_view client) {
  std::string where = "у ЦБ \"" + Cp1251ToUtf8(std::string(row.security)) + "\"";
  if (!client.empty()) where += " (счет " + Cp1251ToUtf8(std::string(client)) + ")";
  const std::string value =
      row.operType.empty() ? "пустой" : "\"" + Cp1251ToUtf8(std::string(row.operType)) + "\"";
  throw ETurnoverData("Тип операции " + value + " " + where +
                      " не 0 (продажа) и не 1 (покупка). Обороты не рассчитаны.");
}

}  // namespace

void TurnoverLists::Add(std::vector<double>& side, size_t entry, double sum) {
  assert(securities_.size() == clients_.size() && entry < securities_.size() && entry <= side.size());
  if (entry < side.size()) side[entry] += sum;  // the same code in another letter case
  else side.push_back(sum);
}

void TurnoverLists::GroupWalk(const std::vector<GroupingRow>& rows, const std::string& client) {
  GroupWalk(std::span<const GroupingRow>(rows), client);
}

void TurnoverLists::GroupWalk(std::span<const GroupingRow> rows, const std::string& client) {
  std::vector<GroupingRowView> views;
  views.reserve(rows.size());
  for (const GroupingRow& row : rows) views.push_back({row.security, row.operType, row.sum});
  WalkViews(views, client);
}

void TurnoverLists::WalkViews(std::span<const GroupingRowView> rows, std::string_view client) {
  static const GroupingRowView kEmptyPass[] = {{"", "1", 0}};
  for (const GroupingRowView& row : rows.empty() ? std::span<const GroupingRowView>(kEmptyPass) : rows) {
    const Side side = SideOf(row.operType);
    if (side == Side::Unknown) UnknownType(row, client);
    Add(side == Side::Sold ? sold_ : bought_, EntryOf(row.security, client), row.sum);
  }
}

// The entry of `security` in the current walk, a new one when its code was
// not seen (without regard to case).  While the codes come in order and
// case changes none of them, the last entry is the only one a code can
// match; otherwise the codes are looked up.
size_t TurnoverLists::EntryOf(std::string_view security, std::string_view client) {
  if (lookedUp_) return LookedUpEntry(security, client);
  if (walkStart_ < securities_.size()) {
    const std::string& last = securities_.back();
    if (security == last) return securities_.size() - 1;
    if (security > std::string_view(last) && IsUpperCase1251(security)) return NewEntry(security, client);
  } else if (IsUpperCase1251(security)) {
    return NewEntry(security, client);
  }
  for (size_t e = walkStart_; e < securities_.size(); ++e) seen_.emplace(securities_[e], e);
  lookedUp_ = true;
  return LookedUpEntry(security, client);
}

size_t TurnoverLists::LookedUpEntry(std::string_view security, std::string_view client) {
  key_.resize(security.size());
  for (size_t i = 0; i < key_.size(); ++i)
    key_[i] = static_cast<char>(UpperChar1251(static_cast<unsigned char>(security[i])));
  auto at = seen_.find(key_);
  if (at != seen_.end()) return at->second;
  seen_.emplace(key_, securities_.size());
  return NewEntry(security, client);
}

size_t TurnoverLists::NewEntry(std::string_view security, std::string_view client) {
  EvenUp();
  securities_.emplace_back(security);
  clients_.emplace_back(client);
  return securities_.size() - 1;
}

void TurnoverLists::ClearSeen() {
  seen_.clear();
  lookedUp_ = false;
  walkStart_ = securities_.size();
}

void TurnoverLists::EvenUp() {
  if (sold_.size() < bought_.size()) sold_.push_back(0);
  if (bought_.size() < sold_.size()) bought_.push_back(0);
}

void TurnoverLists::Balances() {
  balance_.clear();
  assert(bought_.size() == securities_.size() && sold_.size() == securities_.size() && "both sides evened up");
  balance_.reserve(securities_.size());
  for (size_t i = 0; i < securities_.size(); ++i) balance_.push_back(bought_[i] - sold_[i]);
}

TurnoverLists TurnoverLists::TakeEntries() {
  Balances();
  TurnoverLists done;
  done.securities_.swap(securities_);
  done.clients_.swap(clients_);
  done.bought_.swap(bought_);
  done.sold_.swap(sold_);
  done.balance_.swap(balance_);
  ClearSeen();
  // As many entries again are likely: room for them at once.
  const size_t likely = done.Count() + 64;
  securities_.reserve(likely);
  clients_.reserve(likely);
  bought_.reserve(likely);
  sold_.reserve(likely);
  return done;
}

// ---------------------------------------------------------------------------
// The run

namespace {

const char* const kQueryHeading = heading::kOpenQuery;
const char* const kComputeHeading = heading::kComputeTurnover;

// The progress display of one run, when the caller gave one: started once,
// counted, finished at the end of the run.
class RunProgress {
 public:
  explicit RunProgress(ProgressSink* sink) : sink_(sink) {}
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

// By security: one grouping over the whole table.
void GroupBySecurity(const OutputTablePath& t, TurnoverLists& lists) {
  TQuery grouping;
  PointAtOutputTable(grouping, t);
  grouping.SetSQL(GroupingBySecuritySQL(t.tableName));
  grouping.Open();
  lists.GroupWalk(ReadGrouping(grouping), "");
  lists.EvenUp();
}

// Where a walk by client account hands its result rows over as it goes
// (the result table's inserts); none keeps them all in the lists.
using RowsOut = std::function<void(TurnoverLists&&)>;

// How many result rows gather before they are handed over.
constexpr size_t kBatchRows = 1024;

// The end of one client's walk: the seen codes forgotten, the lists evened
// up, the client counted, and the entries handed over once enough have
// gathered (later clients never touch them).
void EndClient(TurnoverLists& lists, RunProgress& progress, size_t& done, size_t total, const RowsOut& out) {
  lists.ClearSeen();
  lists.EvenUp();
  progress.Count(++done, std::max(done, total));
  if (out && lists.Count() >= kBatchRows) out(lists.TakeEntries());
}

// The number of client accounts of the output table (a NULL one counted),
// asked only when a progress display counts them.
size_t ClientCount(const OutputTablePath& t) {
  TQuery clients;
  PointAtOutputTable(clients, t);
  clients.SetSQL(ClientQuerySQL(t.tableName));
  clients.Open();
  return static_cast<size_t>(clients.RecordCount());
}

// By client account, one statement per client of the client query; an
// empty table still makes one pass, for the client "".
void GroupByClientStatements(const OutputTablePath& t, TurnoverLists& lists, RunProgress& progress,
                             const RowsOut& out) {
  TQuery clients, grouping;
  PointAtOutputTable(clients, t);
  PointAtOutputTable(grouping, t);
  grouping.SetSQL(GroupingForClientSQL(t.tableName));
  clients.SetSQL(ClientQuerySQL(t.tableName));
  clients.Open();
  const size_t total = progress.Shown() ? static_cast<size_t>(clients.RecordCount()) : 0;
  progress.Start("Обороты по счетам", "Счета клиентов");
  size_t done = 0;
  do {
    const std::string client = clients.FieldText(0);
    grouping.Close();
    grouping.SetParamText("clientid", client);
    grouping.Open();
    lists.GroupWalk(ReadGrouping(grouping), client);
    EndClient(lists, progress, done, total, out);
    clients.Next();
  } while (!clients.Eof());
}

// Field i of the grouping's current row, `v` as the engine holds it, as
// text: in place when the engine holds text, the types 0 and 1 as the
// export writes them, else (another number, NULL) made in `room`.
std::string_view TextOf(const TQuery& q, int i, const dbf::Value& v, std::string& room) {
  if (v.kind == dbf::Value::Text) return v.text;
  if (v.kind == dbf::Value::Integer && (v.integer == 0 || v.integer == 1)) return v.integer ? "1" : "0";
  room = q.FieldText(i);
  return room;
}

std::string_view FieldBytes(const TQuery& q, int i, std::string& room) { return TextOf(q, i, q.FieldValue(i), room); }

// By client account: the whole table grouped at once, each client's groups
// walked as its own statement would give them, row by row as they come.  A
// client account that is NULL (a blank date, say) gets no rows: one
// statement for it would ask for the account "", which such a column never
// holds.  A CLIENTID that is no text column goes one statement per client.
void GroupByClient(const OutputTablePath& t, TurnoverLists& lists, RunProgress& progress, const RowsOut& out) {
  TQuery grouping;
  PointAtOutputTable(grouping, t);
  grouping.SetSQL(GroupingByClientSQL(t.tableName));
  grouping.Prepare();
  if (!grouping.FieldIsText(0)) {
    grouping.Close();
    GroupByClientStatements(t, lists, progress, out);
    return;
  }
  const size_t total = progress.Shown() ? ClientCount(t) : 0;
  grouping.Open();
  progress.Start("Обороты по счетам", "Счета клиентов");
  std::string account, room0, room1, room2;
  bool started = false, null = false, walked = false;
  size_t done = 0;
  // The end of a client's walk; a client without rows makes its one pass.
  auto endClient = [&] {
    if (!walked) lists.WalkViews({}, account);
    EndClient(lists, progress, done, total, out);
  };
  for (; !grouping.Eof(); grouping.Next()) {
    const dbf::Value value = grouping.FieldValue(0);
    const bool rowNull = value.kind == dbf::Value::Null;
    const std::string_view rowAccount = TextOf(grouping, 0, value, room0);
    if (!started || rowNull != null || rowAccount != account) {
      if (started) endClient();
      account.assign(rowAccount);
      null = rowNull;
      started = true;
      walked = false;
    }
    if (rowNull) continue;
    // Field 1 the security code, 2 the operation type, 3 the sum.
    const GroupingRowView row{FieldBytes(grouping, 1, room1), FieldBytes(grouping, 2, room2), grouping.FieldNumber(3)};
    lists.WalkViews({&row, 1}, account);
    walked = true;
  }
  endClient();  // the last client; an empty table: one pass, for the client ""
}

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

// Result rows inserted on a thread of their own, a batch at a time, while
// the caller goes on pairing the next.  What fails there stops the inserts
// and is told by Finish, on the caller's thread (messages are shown only
// there), or forgotten by Abandon.
class BackgroundInserts {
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

// The result table of one run, made beside its file (BuildingPath) and
// renamed over it once complete, so that the former table stays as it was
// until the new one is whole; a run that ends otherwise removes what it
// made.  By client account the rows handed over are inserted at once, on a
// thread of their own; by security they are inserted at the end, counted on
// the progress display.  A file that cannot be made is told only at the
// end (Complete), after the grouping's own failures.
class ResultTable {
 public:
  ResultTable(const std::string& workDir, TurnoverMode mode)
      : mode_(mode), path_(ResultPath(workDir, mode)), building_(OsFileName(BuildingPath(path_))) {
    platform::RemoveFile(building_);  // one a killed run of this number left
    made_ = mode == TurnoverMode::BySecurity ? CreateDbfTable(BuildingPath(path_), ShObFields, &failure_)
                                             : CreateDbfTable(BuildingPath(path_), CLObFields, &failure_);
    if (made_ && mode == TurnoverMode::ByClient)
      background_ = std::make_unique<BackgroundInserts>(BuildingPath(path_), mode);
  }
  ~ResultTable() { Discard(); }
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  // Where a walk hands rows over as it goes; none by security.
  RowsOut Receiver() {
    if (!background_) return nullptr;
    return [this](TurnoverLists&& rows) {
      rows_ += rows.Count();
      background_->Add(std::move(rows));
    };
  }

  // The rows still in `rest` inserted after those handed over, the table
  // committed and put in place of the former one; false (reported, the new
  // file removed) when a step failed.
  bool Complete(TurnoverLists& rest, RunProgress& progress) {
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
    if (const int error = platform::RenameFile(building_, OsFileName(path_))) {
      Discard();
      ReportException(std::runtime_error(NotCreatedText(Cp1251ToUtf8(path_), platform::ErrorText(error))),
                      kComputeHeading);
      return false;
    }
    placed_ = true;
    return true;
  }

  // The result rows written.
  size_t Rows() const { return rows_; }

  // Stops the inserts and removes the new file (nothing once it is in
  // place).
  void Discard() {
    background_.reset();
    if (!placed_) platform::RemoveFile(building_);
  }

 private:
  bool Finish(TurnoverLists& rest) {
    background_->Add(rest.TakeEntries());
    const bool written = background_->Finish();
    background_.reset();
    return written;
  }

  // By security: the rows inserted here, counted.
  bool InsertCounted(const TurnoverLists& rows, RunProgress& progress) {
    progress.Start("Обороты по ЦБ", "Запись оборотов");
    std::optional<ResultInserts> inserts;
    try {
      inserts.emplace(BuildingPath(path_), mode_, false);
      inserts->Insert(rows, [&](size_t done) { progress.Count(done, rows.Count()); });
    } catch (const EDatabaseError& e) {
      if (inserts) return inserts->Failed(e);
      ReportException(e, kComputeHeading);
      return false;
    }
    return inserts->Commit();
  }

  const TurnoverMode mode_;
  const std::string path_;      // the result table's file
  const std::string building_;  // the file it is made in, as the system names it
  // Invariant: background_ only by client account, while made_ and
  // inserting; placed_ once building_ was renamed to path_.
  std::string failure_;
  bool made_ = false, placed_ = false;
  size_t rows_ = 0;
  std::unique_ptr<BackgroundInserts> background_;
};

// An output file name that can name no table is told in plain words
// before anything is read.
bool NamesATable(const OutputTablePath& t) {
  const std::string refusal = OutputTableRefusal(t);
  if (refusal.empty()) return true;
  ReportException(EDatabaseError(refusal), kQueryHeading);
  return false;
}

// The output table grouped and the sums paired, under the table's shared
// lock (no export writes it meanwhile).
void GroupOutputTable(const OutputTablePath& t, const TurnoverInputs& in, TurnoverLists& lists,
                      RunProgress& progress, const RowsOut& out) {
  const dbf::TableReadLock hold = HoldOutputTableForReading(t, in.waitSeconds);
  if (in.mode == TurnoverMode::BySecurity) GroupBySecurity(t, lists);
  else GroupByClient(t, lists, progress, out);
}

TurnoverResult Run(const OutputTablePath& t, const TurnoverInputs& in, TurnoverDisplay& display,
                   RunProgress& progress) {
  const TurnoverMode mode = in.mode;
  TurnoverResult result;
  TurnoverLists lists;
  ResultTable table(in.workDir, mode);
  try {
    GroupOutputTable(t, in, lists, progress, table.Receiver());
    display.CloseResult(mode);
  } catch (const EDatabaseError& e) {
    table.Discard();
    ReportException(e, kQueryHeading);
    return result;
  } catch (const ETurnoverData& e) {
    table.Discard();
    ErrorMess(e.what());
    return result;
  }

  if (!table.Complete(lists, progress)) return result;
  result.rows = table.Rows();
  progress.Finish();  // before the result is shown (printed, in rtsbatch)

  try {
    display.Show(mode, in.workDir);
  } catch (const EDatabaseError& e) {
    ReportException(e, kQueryHeading);
    return result;
  }
  result.shown = true;
  return result;
}

}  // namespace

TurnoverResult ComputeTurnovers(const TurnoverInputs& in, TurnoverDisplay& display,
                                 ProgressSink* progressSink) {
  if (in.mode == TurnoverMode::None) return {};
  const OutputTablePath t = DeriveOutputTablePath(in.outFileName);
  if (!NamesATable(t)) return {};
  RunProgress progress(progressSink);
  display.Suspend();
  TurnoverResult result;
  try {
    result = Run(t, in, display, progress);
  } catch (...) {
    // The end step runs also when a failure leaves the run.
    progress.Finish();
    display.Resume();
    throw;
  }
  progress.Finish();
  display.Resume();
  return result;
}

}  // namespace rts
