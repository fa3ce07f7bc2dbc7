#include "RTS/Turnover.h"

#include <cassert>
#include <algorithm>
#include <unordered_map>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/OutputTable.h"
#include "RTS/TurnoverTable.h"
#include "Utils/Convert.h"
#include "Utils/Messages.h"
#include "UtilPrgs/Progress.h"
#include "Utils/Text1251.h"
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

// By security: one grouping over the whole table.
void GroupBySecurity(const OutputTablePath& t, TurnoverLists& lists) {
  TQuery grouping;
  PointAtOutputTable(grouping, t);
  grouping.SetSQL(GroupingBySecuritySQL(t.tableName));
  grouping.Open();
  lists.GroupWalk(ReadGrouping(grouping), "");
  lists.EvenUp();
}

// How many result rows gather before they are handed over.
constexpr size_t kBatchRows = 1024;

// The end of one client's walk: the seen codes forgotten, the lists evened
// up, the client counted, and the entries handed over once enough have
// gathered (later clients never touch them).
void EndClient(TurnoverLists& lists, TurnoverProgress& progress, size_t& done, size_t total,
               const TurnoverRowsOut& out) {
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
void GroupByClientStatements(const OutputTablePath& t, TurnoverLists& lists, TurnoverProgress& progress,
                             const TurnoverRowsOut& out) {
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
void GroupByClient(const OutputTablePath& t, TurnoverLists& lists, TurnoverProgress& progress,
                   const TurnoverRowsOut& out) {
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
                      TurnoverProgress& progress, const TurnoverRowsOut& out) {
  const dbf::TableReadLock hold = HoldOutputTableForReading(t, in.waitSeconds);
  if (in.mode == TurnoverMode::BySecurity) GroupBySecurity(t, lists);
  else GroupByClient(t, lists, progress, out);
}

TurnoverResult Run(const OutputTablePath& t, const TurnoverInputs& in, TurnoverDisplay& display,
                   TurnoverProgress& progress) {
  const TurnoverMode mode = in.mode;
  TurnoverResult result;
  TurnoverLists lists;
  TurnoverTable table(in.workDir, mode);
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
  TurnoverProgress progress(progressSink);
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
