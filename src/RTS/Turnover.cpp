#include "RTS/Turnover.h"

#include <cassert>
#include <algorithm>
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

// True when no letter of `code` changes as it is upper-cased.
bool IsOwnKey(std::string_view code) {
  for (const char c : code)
    if (UpperChar1251(static_cast<unsigned char>(c)) != static_cast<unsigned char>(c)) return false;
  return true;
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
    if (security > std::string_view(last) && IsOwnKey(security)) return NewEntry(security, client);
  } else if (IsOwnKey(security)) {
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

void TurnoverLists::Reserve(size_t entries) {
  securities_.reserve(entries);
  clients_.reserve(entries);
  bought_.reserve(entries);
  sold_.reserve(entries);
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

// By client account, one statement per client of the client query; an
// empty table still makes one pass, for the client "".  The clients are
// counted on the progress display (their number is asked only when one is
// shown).
void GroupByClientStatements(const OutputTablePath& t, TurnoverLists& lists, RunProgress& progress) {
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
    lists.ClearSeen();
    lists.EvenUp();
    progress.Count(++done, std::max(done, total));
    clients.Next();
  } while (!clients.Eof());
}

// The bytes of field i of the grouping's current row: in place when the
// engine holds text, else (a number, NULL) made in `room`.
std::string_view FieldBytes(const TQuery& q, int i, std::string& room) {
  std::string_view bytes;
  if (q.FieldBytes(i, bytes)) return bytes;
  room = q.FieldText(i);
  return room;
}

// The groups of one grouping of the whole table by client account, held
// for the walk: every row in the result's order, its texts (client account,
// security code, operation type) kept in one block of bytes, a code repeated
// from the row before kept once; and per client account the stretch of its
// rows.
class ClientGroups {
 public:
  // A text held here: where its bytes start and how many.
  struct Span {
    size_t offset = 0, size = 0;
  };
  struct Client {
    Span account;  // the account as text ("" for a blank one)
    size_t first = 0, end = 0;
  };

  // Reads the grouping by client account.  A client account that is NULL
  // (a blank date, say) gets no rows: one statement for it would ask for
  // the account "", which such a column never holds.
  explicit ClientGroups(TQuery& grouping) {
    bool lastNull = false;
    std::string room;
    for (; !grouping.Eof(); grouping.Next()) {
      const bool null = grouping.FieldIsNull(0);
      const std::string_view account = FieldBytes(grouping, 0, room);
      if (clients_.empty() || null != lastNull || account != Text(clients_.back().account)) {
        clients_.push_back({Keep(account), rows_.size(), rows_.size()});
        lastNull = null;
      }
      if (null) continue;
      AddRow(grouping, room);
      clients_.back().end = rows_.size();
    }
    if (clients_.empty()) clients_.push_back({});  // an empty table: one pass, for the client ""
  }

  const std::vector<Client>& Clients() const { return clients_; }
  std::string_view Account(const Client& c) const { return Text(c.account); }
  // The result rows a walk over every client can make at most: each row,
  // and one for a client without rows.
  size_t MostEntries() const { return rows_.size() + clients_.size(); }

  // The rows of client c as a grouping result, made in `rows`; they show
  // the bytes held here.
  std::span<const GroupingRowView> RowsOf(const Client& c, std::vector<GroupingRowView>& rows) const {
    rows.resize(c.end - c.first);
    for (size_t k = 0; k < rows.size(); ++k) {
      const Row& r = rows_[c.first + k];
      rows[k] = {Text(r.security), Text(r.operType), r.sum};
    }
    return rows;
  }

 private:
  struct Row {
    Span security, operType;
    double sum;
  };

  std::string_view Text(Span s) const { return std::string_view(bytes_).substr(s.offset, s.size); }
  Span Keep(std::string_view text) {
    const Span s{bytes_.size(), text.size()};
    bytes_.append(text);
    return s;
  }
  // Field 1 the security code, 2 the operation type, 3 the sum.  The usual
  // types "0" and "1" are kept once.
  void AddRow(const TQuery& grouping, std::string& room) {
    const std::string_view security = FieldBytes(grouping, 1, room);
    Row row{};
    row.security = !rows_.empty() && security == Text(rows_.back().security) ? rows_.back().security : Keep(security);
    const std::string_view type = FieldBytes(grouping, 2, room);
    row.operType = type == "0" ? kSold : type == "1" ? kBought : Keep(type);
    row.sum = grouping.FieldNumber(3);
    rows_.push_back(row);
  }

  // Invariant: every Span lies within bytes_; bytes_ starts with "01"
  // (kSold, kBought); the clients' stretches cover rows_ in order.
  static constexpr Span kSold{0, 1}, kBought{1, 1};
  std::string bytes_ = "01";
  std::vector<Row> rows_;
  std::vector<Client> clients_;
};

// By client account: the whole table grouped at once, then each client's
// groups walked as its own statement would give them.  A CLIENTID that is
// no text column goes one statement per client.
void GroupByClient(const OutputTablePath& t, TurnoverLists& lists, RunProgress& progress) {
  TQuery grouping;
  PointAtOutputTable(grouping, t);
  grouping.SetSQL(GroupingByClientSQL(t.tableName));
  grouping.Prepare();
  if (!grouping.FieldIsText(0)) {
    grouping.Close();
    GroupByClientStatements(t, lists, progress);
    return;
  }
  grouping.Open();
  const ClientGroups groups(grouping);
  grouping.Close();
  progress.Start("Обороты по счетам", "Счета клиентов");
  lists.Reserve(groups.MostEntries());
  size_t done = 0;
  std::vector<GroupingRowView> rows;
  for (const ClientGroups::Client& c : groups.Clients()) {
    lists.WalkViews(groups.RowsOf(c, rows), groups.Account(c));
    lists.ClearSeen();
    lists.EvenUp();
    progress.Count(++done, groups.Clients().size());
  }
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

// One record per entry through the mode's insert into the table at `path`,
// in one write transaction (the table locked once, its records written in
// blocks, flushed to disk at the commit); false (reported) when the engine
// refused one or the file failed.  By security the records are counted on
// the progress display.
bool InsertRows(const std::string& path, TurnoverMode mode, const TurnoverLists& lists, RunProgress& progress) {
  if (mode == TurnoverMode::BySecurity) progress.Start("Обороты по ЦБ", "Запись оборотов");
  TQuery insert;
  try {
    insert.SetTableFile(mode == TurnoverMode::BySecurity ? "shob" : "clob", path);
    insert.SetSQL(mode == TurnoverMode::BySecurity ? InsSHOBSQL : InsCLOBSQL);
    insert.StartTransaction();
    for (size_t i = 0; i < lists.Count(); ++i) {
      if (mode == TurnoverMode::ByClient) insert.SetParamText("clientid", lists.Clients()[i]);
      insert.SetParamText("ticker", lists.Securities()[i]);
      insert.SetParamNumber("buy", lists.Bought()[i]);
      insert.SetParamNumber("sal", lists.Sold()[i]);
      insert.SetParamNumber("saldo", lists.Balance()[i]);
      insert.ExecSQL();
      if (mode == TurnoverMode::BySecurity) progress.Count(i + 1, lists.Count());
    }
    insert.Commit();
  } catch (const EDatabaseError& e) {
    ReportException(e, kComputeHeading);
    CommitReportingFailure(insert, kComputeHeading);
    return false;
  }
  return true;
}

// The result table written whole beside its file, then renamed over it, so
// that the former table stays as it was until the new one is complete;
// false (reported, the new one removed) when it could not be.
bool ReplaceResultTable(const std::string& workDir, TurnoverMode mode, const TurnoverLists& lists,
                        RunProgress& progress) {
  const std::string path = ResultPath(workDir, mode);
  const std::string building = BuildingPath(path);
  const std::string osBuilding = OsFileName(building);
  platform::RemoveFile(osBuilding);  // one a killed run of this number left
  std::string failure;
  const bool created = mode == TurnoverMode::BySecurity ? CreateDbfTable(building, ShObFields, &failure)
                                                        : CreateDbfTable(building, CLObFields, &failure);
  if (!created) {
    platform::RemoveFile(osBuilding);
    ReportException(std::runtime_error(failure), kComputeHeading);
    return false;
  }
  if (!InsertRows(building, mode, lists, progress)) {
    platform::RemoveFile(osBuilding);
    return false;
  }
  if (const int error = platform::RenameFile(osBuilding, OsFileName(path))) {
    platform::RemoveFile(osBuilding);
    ReportException(std::runtime_error(NotCreatedText(Cp1251ToUtf8(path), platform::ErrorText(error))),
                    kComputeHeading);
    return false;
  }
  return true;
}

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
                      RunProgress& progress) {
  const dbf::TableReadLock hold = HoldOutputTableForReading(t, in.waitSeconds);
  if (in.mode == TurnoverMode::BySecurity) GroupBySecurity(t, lists);
  else GroupByClient(t, lists, progress);
}

TurnoverResult Run(const OutputTablePath& t, const TurnoverInputs& in, TurnoverDisplay& display,
                   RunProgress& progress) {
  const TurnoverMode mode = in.mode;
  TurnoverResult result;
  TurnoverLists lists;
  try {
    GroupOutputTable(t, in, lists, progress);
    lists.Balances();
    display.CloseResult(mode);
  } catch (const EDatabaseError& e) {
    ReportException(e, kQueryHeading);
    return result;
  } catch (const ETurnoverData& e) {
    ErrorMess(e.what());
    return result;
  }

  if (!ReplaceResultTable(in.workDir, mode, lists, progress)) return result;
  result.rows = lists.Count();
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
