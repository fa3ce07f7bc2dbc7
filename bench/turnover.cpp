// The turnover button over a large output table: by security and by client
// account, each split into the grouping, the result table's inserts and the
// display (the result statement opened and read to the end, as rtsbatch
// prints it).  For comparison, in the same run: the whole grouping done by
// one "GROUP BY clientid,ticker,opertype" statement, and python3-dbfread
// reading the table.
//
//   turnover [N] [CLIENTS] [SECURITIES] [FOLDER]   (1000000 10000 600, a new temp folder)
//
// The table: every record takes a client account at random and one of that
// client's own six securities (chosen at random among SECURITIES), type 0
// or 1 at random, a quantity of up to 10,000.0.  By client account the run
// issues one grouping statement per client on one query: the engine serves
// them from an index over CLIENTID built by the first.  The run is
// estimated from the first statements and run in full only when the
// estimate is under two minutes (an engine that scanned the whole table for
// each client would take an hour).
#include "RTS/OutputTable.h"
#include "RTS/Turnover.h"
#include "UtilMess/ShowMessDlg.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/Query.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The output table, written through the record code (the engine's insert
// speed is engine_insert's business).
void WriteTable(const fs::path& path, long n, int clients, int securities) {
  rts::CreateOutputTable(path.string());
  rts::dbf::DbfFile file(path.string(), "OUT");
  std::mt19937 rng(20030305);
  std::vector<std::vector<std::string>> own(static_cast<size_t>(clients));
  for (auto& list : own)
    for (int k = 0; k < 6; ++k) list.push_back("SEC" + std::to_string(rng() % static_cast<unsigned>(securities)));
  const auto& f = file.Fields();  // CLIENTID TICKER OPERTYPE PRICE QTY DATES ...
  std::string record = file.BlankRecord();
  file.BeginStatement(true);  // one write transaction: appends go out in blocks
  for (long i = 0; i < n; ++i) {
    const unsigned c = rng() % static_cast<unsigned>(clients);
    const std::string client = std::to_string(100000 + c);
    const std::string& ticker = own[c][rng() % 6];
    rts::dbf::Value v;
    v.kind = rts::dbf::Value::Text;
    v.text = client;
    rts::dbf::EncodeField(f[0], v, &record[f[0].offset]);
    v.text = ticker;
    rts::dbf::EncodeField(f[1], v, &record[f[1].offset]);
    v.kind = rts::dbf::Value::Integer;
    v.integer = rng() % 2;
    rts::dbf::EncodeField(f[2], v, &record[f[2].offset]);
    v.kind = rts::dbf::Value::Real;
    v.real = static_cast<double>(1 + rng() % 100000) / 10.0;
    rts::dbf::EncodeField(f[4], v, &record[f[4].offset]);
    file.Append(record.data());
    file.EndStatement();
  }
  file.CommitTransaction();
}

// Times the phases of one run: grouping (to CloseResult), inserts (to
// Show) and display (the result read to the end).
class TimedDisplay : public rts::TurnoverDisplay {
 public:
  Clock::time_point start, grouped, inserted, shown;
  long rows = 0;
  size_t bytes = 0;  // what was read, so that nothing is skipped
  void Suspend() override { start = Clock::now(); }
  void CloseResult(rts::TurnoverMode) override { grouped = Clock::now(); }
  void Show(rts::TurnoverMode mode, const std::string& folder) override {
    inserted = Clock::now();
    rts::TQuery q;
    q.SetDatabaseName(folder);
    q.SetSQL(mode == rts::TurnoverMode::BySecurity ? rts::ChareOborotSQL : rts::ClientOborotSQL);
    q.Open();
    for (; !q.Eof(); q.Next(), ++rows) bytes += q.FieldText(0).size() + q.FieldText(1).size();
    shown = Clock::now();
  }
};

void Report(const char* what, const TimedDisplay& d, double total) {
  auto s = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("%s: %.3f s (grouping %.3f s, inserts %.3f s, display %.3f s), %ld rows\n", what, total,
              s(d.start, d.grouped), s(d.grouped, d.inserted), s(d.inserted, d.shown), d.rows);
}

// Opens the statement of `q` and reads it to the end; rows read.
long ReadAll(rts::TQuery& q, const char* client = nullptr) {
  if (client) q.SetParamText("clientid", client);
  q.Open();
  long rows = 0;
  double total = 0;
  for (; !q.Eof(); q.Next(), ++rows) total += q.FieldNumber(2);
  q.Close();
  return total >= 0 ? rows : -rows;
}

long ReadAll(const fs::path& dir, const std::string& sql) {
  rts::TQuery q;
  q.SetDatabaseName(dir.string());
  q.SetSQL(sql);
  return ReadAll(q);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int securities = argc > 3 ? std::atoi(argv[3]) : 600;
  const fs::path dir = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "rts_turnover_bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "work");
  auto t0 = Clock::now();
  WriteTable(dir / "OUT.DBF", n, clients, securities);
  std::printf("records: %ld, client accounts: %d, securities: %d, table written in %.3f s (%ju bytes)\n", n,
              clients, securities, Seconds(t0), static_cast<uintmax_t>(fs::file_size(dir / "OUT.DBF")));

  rts::TurnoverInputs in;
  in.outFileName = (dir / "OUT.DBF").string();
  in.workDir = (dir / "work").string();
  rts::ScriptedPresenter messages;  // any message is printed below

  try {
    // 1. By security.
    for (int run = 1; run <= 2; ++run) {
      TimedDisplay d;
      in.mode = rts::TurnoverMode::BySecurity;
      t0 = Clock::now();
      rts::NewOborotBtnClick(in, d);
      char what[64];
      std::snprintf(what, sizeof what, "by security (run %d, goal < 0.5 s)", run);
      Report(what, d, Seconds(t0));
    }

    // 2. By client account: one grouping statement per client.
    std::vector<std::string> list;
    {
      rts::TQuery q;
      q.SetDatabaseName(dir.string());
      q.SetSQL(rts::ClientQuerySQL("OUT"));
      t0 = Clock::now();
      q.Open();
      for (; !q.Eof(); q.Next()) list.push_back(q.FieldText(0));
      std::printf("client query: %.3f s, %zu client accounts\n", Seconds(t0), list.size());
    }
    // One query for every client, as the run has it: the first statement
    // reads the table (and builds the engine's index over CLIENTID), the
    // others are timed apart.
    const size_t sample = std::min<size_t>(list.size(), 200);
    rts::TQuery grouping;
    grouping.SetDatabaseName(dir.string());
    grouping.SetSQL(rts::GroupingForClientSQL("OUT"));
    t0 = Clock::now();
    if (sample > 0) ReadAll(grouping, list[0].c_str());
    const double first = Seconds(t0);
    t0 = Clock::now();
    for (size_t i = 1; i < sample; ++i) ReadAll(grouping, list[i].c_str());
    const double each = sample > 1 ? Seconds(t0) / static_cast<double>(sample - 1) : 0;
    const double estimate = first + each * static_cast<double>(list.size());
    std::printf("grouping for one client: the first statement %.3f s, then %.6f s a statement (next %zu); "
                "%.1f s for all %zu\n",
                first, each, sample > 0 ? sample - 1 : 0, estimate, list.size());
    if (estimate < 120) {
      TimedDisplay d;
      in.mode = rts::TurnoverMode::ByClient;
      t0 = Clock::now();
      rts::NewOborotBtnClick(in, d);
      Report("by client account (goal < 2 s)", d, Seconds(t0));
    } else {
      std::printf("by client account (goal < 2 s): not run, estimated at %.0f s for the grouping alone; "
                  "run a smaller table (e.g. turnover 100000 1000) for the whole run\n",
                  estimate);
    }

    // 3. The same grouping in one statement.
    t0 = Clock::now();
    const long groups = ReadAll(dir, "select clientid,ticker,opertype,SUM(QTY) from \"OUT\" "
                                     "group by clientid,ticker,opertype order by clientid,ticker,opertype");
    std::printf("one GROUP BY clientid,ticker,opertype statement: %.3f s, %ld groups\n", Seconds(t0), groups);
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
  for (const auto& m : messages.shown()) {
    std::printf("message: %s\n", m.text.c_str());
    for (const auto& d : m.details) std::printf("    %s\n", d.c_str());
  }

  // 4. python3-dbfread reading the whole table (Debian's python, where the
  // package is installed).
  const std::string cmd = "/usr/bin/python3 -c \"import dbfread,time; t=time.time(); "
                          "n=sum(1 for r in dbfread.DBF('" + (dir / "OUT.DBF").string() +
                          "', encoding='cp1251')); print('python3-dbfread reading the table: %.3f s, %d records' "
                          "% (time.time()-t, n))\"";
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("python3-dbfread: not run\n");
  fs::remove_all(dir);
  return 0;
}
