// The turnover button over a large output table: by security and by client
// account, each split into the grouping (with the pairing of the sums), the
// result table's inserts and the display (the result opened live as the
// turnover grid opens it, and its first screen read).  For comparison, in
// the same run: the whole grouping done by one "GROUP BY
// clientid,ticker,opertype" statement read to its end, and python3-dbfread
// reading the table.
//
//   turnover [N] [CLIENTS] [SECURITIES] [FOLDER]   (1000000 10000 600, a new temp folder)
//   turnover --table FILE [FOLDER]                 an output table of its own (rtsbatch export
//                                                  of a gen_report report, say)
//
// With RTS_BENCH_COMPARE=0 in the environment the comparisons are left out
// (python3-dbfread takes minutes over ten million records); with
// RTS_BENCH_COMPARE=group only the GROUP BY statement is run.  The last
// line of the comparison gives the turnover by client account (its faster
// run) as times the statement.
//
// The generated table: every record takes a client account at random and
// one of that client's own six securities (chosen at random among
// SECURITIES), type 0 or 1 at random, a quantity of up to 10,000.0.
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
// Show) and display (the result opened live, as the grid opens it, and its
// first 40 rows read).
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
    q.OpenLive();
    rows = q.RecordCount();
    for (int r = 0; r < 40 && r < rows; ++r) {
      q.MoveTo(r);
      bytes += q.FieldText(0).size() + q.FieldText(1).size();
    }
    shown = Clock::now();
  }
};

void Report(const char* what, const TimedDisplay& d, double total) {
  auto s = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("%s: %.3f s (grouping %.3f s, inserts %.3f s, display %.3f s), %ld rows\n", what, total,
              s(d.start, d.grouped), s(d.grouped, d.inserted), s(d.inserted, d.shown), d.rows);
}

// Opens the statement of `q` and reads it to the end; rows read.
long ReadAll(rts::TQuery& q) {
  q.Open();
  long rows = 0;
  double total = 0;
  for (; !q.Eof(); q.Next(), ++rows) total += q.FieldNumber(3);
  q.Close();
  return total >= 0 ? rows : -rows;
}

}  // namespace

int main(int argc, char** argv) {
  const bool own = argc > 2 && std::string(argv[1]) == "--table";
  const long n = !own && argc > 1 ? std::atol(argv[1]) : 1000000;
  const int clients = !own && argc > 2 ? std::atoi(argv[2]) : 10000;
  const int securities = !own && argc > 3 ? std::atoi(argv[3]) : 600;
  const int folderArg = own ? 3 : 4;
  const fs::path dir = argc > folderArg ? fs::path(argv[folderArg]) : fs::temp_directory_path() / "rts_turnover_bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "work");
  const fs::path table = own ? fs::absolute(argv[2]) : dir / "OUT.DBF";
  auto t0 = Clock::now();
  if (own) {
    std::printf("table: %s (%ju bytes)\n", table.c_str(), static_cast<uintmax_t>(fs::file_size(table)));
  } else {
    WriteTable(table, n, clients, securities);
    std::printf("records: %ld, client accounts: %d, securities: %d, table written in %.3f s (%ju bytes)\n", n,
                clients, securities, Seconds(t0), static_cast<uintmax_t>(fs::file_size(table)));
  }
  const rts::OutputTablePath path = rts::DeriveOutputTablePath(table.string());

  rts::TurnoverInputs in;
  in.outFileName = table.string();
  in.workDir = (dir / "work").string();
  rts::ScriptedPresenter messages;  // any message is printed below

  double byClient = 0;  // the faster run
  try {
    // 1. By security, 2. by client account: each twice, the second run with
    // the table in the page cache.
    for (rts::TurnoverMode mode : {rts::TurnoverMode::BySecurity, rts::TurnoverMode::ByClient}) {
      for (int run = 1; run <= 2; ++run) {
        TimedDisplay d;
        in.mode = mode;
        t0 = Clock::now();
        rts::ComputeTurnovers(in, d);
        char what[64];
        std::snprintf(what, sizeof what, "%s (run %d)", mode == rts::TurnoverMode::BySecurity ? "by security" : "by client account", run);
        const double took = Seconds(t0);
        Report(what, d, took);
        if (mode == rts::TurnoverMode::ByClient && (byClient == 0 || took < byClient)) byClient = took;
      }
    }

    const char* compare = std::getenv("RTS_BENCH_COMPARE");
    if (compare && std::string(compare) == "0") {
      fs::remove_all(dir);
      return 0;
    }
    // 3. The same grouping in one statement.
    t0 = Clock::now();
    rts::TQuery whole;
    rts::PointAtOutputTable(whole, path);
    whole.SetSQL(rts::GroupingByClientSQL(path.tableName));
    const long groups = ReadAll(whole);
    const double statement = Seconds(t0);
    std::printf("one GROUP BY clientid,ticker,opertype statement: %.3f s, %ld groups\n", statement, groups);
    std::printf("turnover by client account / one GROUP BY statement: %.2fx\n", byClient / statement);
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
  for (const auto& m : messages.shown()) {
    std::printf("message: %s\n", m.text.c_str());
    for (const auto& d : m.details) std::printf("    %s\n", d.c_str());
  }

  if (const char* compare = std::getenv("RTS_BENCH_COMPARE"); compare && std::string(compare) == "group") {
    fs::remove_all(dir);
    return 0;
  }
  // 4. python3-dbfread reading the whole table (Debian's python, where the
  // package is installed).
  const std::string cmd = "/usr/bin/python3 -c \"import dbfread,time; t=time.time(); "
                          "n=sum(1 for r in dbfread.DBF('" + table.string() +
                          "', encoding='cp1251')); print('python3-dbfread reading the table: %.3f s, %d records' "
                          "% (time.time()-t, n))\"";
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("python3-dbfread: not run\n");
  fs::remove_all(dir);
  return 0;
}
