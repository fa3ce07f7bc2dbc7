// Turnovers: from the output trade table, the quantity bought, the quantity
// sold and the balance (bought minus sold), for every security ("По ЦБ",
// ShOb.DBF) or for every client account and security ("По счетам",
// CLOb.DBF).
//
// ComputeTurnovers is the whole computation of the turnover button: the
// engine adds up the quantities of the output table per security and
// operation type (per client account too); the bought and sold sums are
// paired in memory (TurnoverLists), one client account after another; the
// result table is written afresh by TDBF beside its file in the working
// folder (under the name "ShOb.DBF.tmp" and the process's number), filled
// through its insert statement in one write transaction of the engine,
// flushed to disk, and only then renamed over ShOb.DBF / CLOb.DBF.  A run
// that fails anywhere leaves the former result table as it was.
//
// The output table is read under its shared lock (HoldOutputTableForReading):
// while an export writes it the run waits up to TurnoverInputs::waitSeconds,
// then stops with "таблица ... занята" before anything is computed, so it
// never adds up half a table.
//
// By client account the table is grouped once, by client account, security
// and type, and each client's groups are walked in the order of the client
// accounts (ascending, as the engine returns the distinct accounts) as the
// grouping's rows come: the rows and sums one statement per client would
// give, at a cost that grows with the records, not with records times
// accounts.  The result rows of the clients walked go, a batch at a time, to
// a thread of their own that inserts them into the result table while the
// grouping goes on (its own connection, on a file no one else sees yet);
// whatever fails there is reported only after the grouping has ended, as if
// the inserts had followed it, so the messages are those of a run in turn.  Only a CLIENTID that
// is no text column (a number field of a table of other origin, where the
// engine compares an account given as text by its value) is grouped one
// statement per client, as the engine compares.  What a window does around the run (its
// output grid stops following its query, the result is shown, the grid
// follows again) comes in through TurnoverDisplay, so that rtsbatch and the
// tests run the same computation.
//
// Texts (security codes, client accounts, the output file name) are
// Windows-1251 bytes; messages are UTF-8.  Messages and what follows them:
//   - an insert the engine refuses, a result table that cannot be created,
//     written, committed or put in place (a full disk):
//     "Ошибка при расчете оборотов", the run stops, the former table stays;
//   - any other engine failure, from the grouping to the display, and an
//     output file name that can name no table (OutputTableRefusal): "Не
//     могу открыть запрос", the run stops (so does an output table held
//     by a writer past the wait);
// The output table is read as exactly the file named (PointAtOutputTable).
//   - an operation type other than 0 (sold) or 1 (bought): ErrorMess naming
//     the security, the run stops before the result file is touched.
// Security codes are one security whatever their letter case: the sums of
// "aaa" and "AAA" are paired into one row, named as first met.
//
// Progress: given a display, a run counts its work on it: by client account
// the clients grouped as their rows come, out of the clients of the output
// table (counted by the client query first, only when there is a display;
// "Обороты по счетам", step "Счета клиентов"); by security the result rows
// inserted ("Обороты по ЦБ", step "Запись оборотов").  A display that was
// started is finished before the result is shown, or when the run ends
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "RTS/Modes.h"

namespace rts {

class ProgressSink;
class TQuery;

// The result tables, in the working folder.  ShOb.DBF: header length 161,
// record length 111; CLOb.DBF: 193 and 161.
extern const char* const ShObFileName;  // "ShOb.DBF"
extern const char* const CLObFileName;  // "CLOb.DBF"
extern const std::array<TableField, 4> ShObFields;  // TICKER, BUY, SAL, SALDO
extern const std::array<TableField, 5> CLObFields;  // CLIENTID, TICKER, BUY, SAL, SALDO

// The result statements (ChareOborotQuery, ClientOborotQuery: the display
// order) and the inserts (InsSHOBQuery, InsCLOBQuery; parameters ticker and
// clientid text, buy, sal and saldo numbers).
extern const char* const ChareOborotSQL;
extern const char* const ClientOborotSQL;
extern const char* const InsSHOBSQL;
extern const char* const InsCLOBSQL;

// The statements on the output table, the table name quoted: the grouping
// by security; the grouping for one client (text parameter clientid); the
// client query.  Grouping results: field 0 the security code, field 1 the
// operation type, field 2 the sum of quantities.  The grouping of the whole
// table by client account has the client account in front (field 0), the
// others after it, ordered by client account, security and type.
std::string GroupingBySecuritySQL(const std::string& tableName);
std::string GroupingForClientSQL(const std::string& tableName);
std::string ClientQuerySQL(const std::string& tableName);
std::string GroupingByClientSQL(const std::string& tableName);

// One row of a grouping result.
struct GroupingRow {
  std::string security;  // field 0
  std::string operType;  // field 1 as text ("" when NULL)
  double sum = 0;        // field 2
};

// A grouping row seen in place: the bytes stay the caller's during a walk.
struct GroupingRowView {
  std::string_view security;
  std::string_view operType;
  double sum = 0;
};

// Reads every row of an open grouping result.
std::vector<GroupingRow> ReadGrouping(TQuery& grouping);

// An operation type other than 0 and 1 in the output table: the pairing
// cannot tell bought from sold.  The message (UTF-8) names the value, the
// security and, by client account, the client.
class ETurnoverData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The working lists of one run: one entry per result row, security codes,
// client accounts, bought, sold and balance, all parallel.
class TurnoverLists {
 public:
  // One group walk over a grouping result, ordered by security and type.
  // A security code not yet seen (without regard to case) starts a new
  // entry (after evening up) for `client` ("" by security); the row's sum
  // goes to the entry's sold side for type 0, bought side for type 1, added
  // to a sum already there.  An empty result counts as one row: an empty
  // code, bought 0.  Throws ETurnoverData for any other type.
  void GroupWalk(const std::vector<GroupingRow>& rows, const std::string& client);
  void GroupWalk(std::span<const GroupingRow> rows, const std::string& client);
  // The same walk over rows seen in place, whole or a piece at a time:
  // the calls until ClearSeen continue one walk (an empty span is a whole
  // empty result).  Rows ordered by code (as the groupings give them) whose
  // codes have no letter that case could change are paired without looking
  // the codes up.
  void WalkViews(std::span<const GroupingRowView> rows, std::string_view client);
  // Forgets the codes seen (by client account, after each client).
  void ClearSeen();
  // When the sold list is shorter than the bought list, "0" is appended to
  // it; then the same the other way round.  Each list gets at most one entry.
  void EvenUp();
  // Balance i := bought i - sold i, for every entry.  After EvenUp.
  void Balances();
  // Hands the entries made so far over, with their balances, and leaves
  // the lists empty, as made, for the walks that follow (by client account,
  // after a client's walk and EvenUp: later clients never touch them).
  TurnoverLists TakeEntries();

  size_t Count() const { return securities_.size(); }
  const std::vector<std::string>& Securities() const { return securities_; }
  const std::vector<std::string>& Clients() const { return clients_; }
  const std::vector<double>& Bought() const { return bought_; }
  const std::vector<double>& Sold() const { return sold_; }
  const std::vector<double>& Balance() const { return balance_; }

 private:
  void Add(std::vector<double>& side, size_t entry, double sum);
  size_t EntryOf(std::string_view security, std::string_view client);
  size_t LookedUpEntry(std::string_view security, std::string_view client);
  size_t NewEntry(std::string_view security, std::string_view client);

  // Invariant: securities_ and clients_ have one entry per result row;
  // bought_ and sold_ each hold Count() or Count() - 1 entries (only the
  // last entry can lack a side), and exactly Count() after EvenUp; balance_
  // is empty or, after Balances, has Count() entries.  The entries of the
  // current walk are those from walkStart_ on.  With lookedUp_, seen_ maps
  // the upper-cased code of each of them to its entry; without, seen_ is
  // empty and their codes are their own upper-cased codes, strictly
  // ascending byte by byte (so all differ, the last the greatest).  key_ is
  // only the room an upper-cased code is made in.
  std::unordered_map<std::string, size_t> seen_;
  size_t walkStart_ = 0;
  bool lookedUp_ = false;
  std::string key_;
  std::vector<std::string> securities_, clients_;
  std::vector<double> bought_, sold_, balance_;
};

// What happens around a run in the window (or in rtsbatch).
class TurnoverDisplay {
 public:
  virtual ~TurnoverDisplay() = default;
  // Setup: the output table's view stops following its query.
  virtual void Suspend() {}
  // Before the result file is replaced: the mode's result query is closed.
  virtual void CloseResult(TurnoverMode) {}
  // Display: opens the mode's result statement in `folder` and shows it;
  // EDatabaseError propagates (reported as "Не могу открыть запрос").
  virtual void Show(TurnoverMode mode, const std::string& folder) = 0;
  // End step, always, also after a failure: the view follows its query
  // again and is read afresh.
  virtual void Resume() {}
};

// The values a run reads from the window.
struct TurnoverInputs {
  std::string outFileName;  // text of OutFilenameEdit, as typed
  TurnoverMode mode = TurnoverMode::None;  // OborotModeRadioGroup
  std::string workDir;      // folder of ShOb.DBF / CLOb.DBF; "" = the current one
  double waitSeconds = 0;   // how long a writer of the output table is waited for
};

struct TurnoverResult {
  bool shown = false;  // the result was written and displayed
  size_t rows = 0;     // result rows written
};

// The turnover button's action.  No mode selected: nothing at all happens.
// `progress` (optional) counts the run as the header says; the window gives
// none.
TurnoverResult ComputeTurnovers(const TurnoverInputs& in, TurnoverDisplay& display,
                                 ProgressSink* progress = nullptr);

}  // namespace rts
