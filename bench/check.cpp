// check [TRADES] [REPORT]: the check of the output table beside the export
// that wrote it, in one run, on one report (bench/ReportGen.h; written first
// when REPORT does not exist).  Each job runs in a child process of its own,
// so that its peak memory (ru_maxrss) is its own; each reads and marks the
// report as the show button does, then:
//   1. exports every marked trade (ExportMarkedTrades, fsync);
//   2. checks the table just written (CheckOutputTable), the text written
//      to /dev/null as rtsbatch check writes it: every record equal;
//   3. checks it against another broker account, so that every record
//      differs (BROCID), the text to /dev/null;
//   4. the same with the JSON document.
// Goals: (2) within 1.5x of (1) by the clock and at most its peak memory;
// (3) and (4) bounded like (2).  The machine should be quiet; on a busy one
// compare the processor times.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RTS/Export.h"
#include "RTS/Reconcile.h"
#include "RTS/ReconcileReport.h"
#include "RTS/ReplaceList.h"
#include "RTS/Selection.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Utils.h"
#include "bench/ChildJob.h"
#include "bench/ReportGen.h"

namespace {

namespace fs = std::filesystem;
using rts::bench::Clock;
using rts::bench::CpuSeconds;
using rts::bench::Since;
using rts::bench::YesPresenter;

// What a child reports back.
struct JobFigures {
  double seconds = 0, cpu = 0;          // read, mark and the job
  double jobSeconds = 0, jobCpu = 0;    // the job alone
  size_t records = 0, differences = 0;  // written, or told
  bool done = false;
};

enum class Job { Export, CheckEqual, CheckDifferingText, CheckDifferingJson };

rts::ExportInputs Inputs(const fs::path& out, const char* broker) {
  rts::ExportInputs in;
  in.outFileName = out.string();
  in.tradeDate = "05.09.2004";
  in.brokerAcc = broker;
  in.writeMode = rts::WriteMode::FromStart;
  return in;
}

JobFigures RunJob(Job job, const std::string& report, const fs::path& out) {
  YesPresenter yes;
  rts::SetMessagePresenter(&yes);
  JobFigures f;
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  rts::TradeTable table;
  rts::MarkedList marked;
  rts::ReplaceLists lists;
  rts::OpenReport(report, {"", "", "99999999"}, lists, table, marked);
  const auto t1 = Clock::now();
  const double c1 = CpuSeconds();
  rts::NullProgress none;
  if (job == Job::Export) {
    const rts::ExportResult r = rts::ExportMarkedTrades(table, marked, Inputs(out, "BR01"), none);
    f.records = r.inserted;
    f.done = r.completed;
  } else {
    std::FILE* null = std::fopen("/dev/null", "wb");
    const rts::WriteText write = [null](std::string_view s) { std::fwrite(s.data(), 1, s.size(), null); };
    const rts::ExportInputs in = Inputs(out, job == Job::CheckEqual ? "BR01" : "BR09");
    rts::ReconciliationTextWriter text(out.string(), report, write);
    rts::ReconciliationJsonWriter json(out.string(), report, write);
    rts::DifferenceSink& sink = job == Job::CheckDifferingJson ? static_cast<rts::DifferenceSink&>(json) : text;
    const rts::ReconcileSummary s = rts::CheckOutputTable(table, marked, in, sink, none);
    if (job == Job::CheckDifferingJson) json.Finish();
    std::fclose(null);
    f.records = s.tableRecords;
    f.differences = s.Differences();
    f.done = job == Job::CheckEqual ? s.Agree() : s.changed == s.tableRecords;
  }
  f.jobSeconds = Since(t1);
  f.jobCpu = CpuSeconds() - c1;
  f.seconds = Since(t0);
  f.cpu = CpuSeconds() - c0;
  return f;
}

// The job in a child process; its figures and its peak memory in bytes.
JobFigures InChild(Job job, const std::string& report, const fs::path& out, long& peakBytes) {
  return rts::bench::InChild<JobFigures>(
      [&] {
        JobFigures f;
        try {
          f = RunJob(job, report, out);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
        return f;
      },
      peakBytes);
}

double MiB(long bytes) { return static_cast<double>(bytes) / (1 << 20); }

void Print(const char* what, const JobFigures& f, long peak) {
  std::printf("%-34s: %7.3f s, processor %.3f s (the job alone %.3f s, processor %.3f s), peak %.1f MiB, "
              "%zu records, %zu differences%s\n",
              what, f.seconds, f.cpu, f.jobSeconds, f.jobCpu, MiB(peak), f.records, f.differences,
              f.done ? "" : " NOT AS EXPECTED");
  std::fflush(stdout);
}

void Against(const JobFigures& c, long cpeak, const JobFigures& e, long epeak) {
  std::printf("   check / export = %.2fx by the clock, %.2fx by processor time (the jobs alone %.2fx, %.2fx); "
              "peak memory %.2fx (goals <= 1.5x, <= 1x)\n",
              c.seconds / e.seconds, c.cpu / e.cpu, c.jobSeconds / e.jobSeconds, c.jobCpu / e.jobCpu,
              static_cast<double>(cpeak) / static_cast<double>(epeak));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  rts::SetRussianDateNames();
  const size_t trades = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::string report = argc > 2 ? argv[2] : "/tmp/rts_bench_report_" + std::to_string(trades) + ".txt";
  if (!rts::bench::EnsureReportFile(report, trades)) {
    std::fprintf(stderr, "cannot write %s\n", report.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("rts_bench_check_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "OUT.DBF";
  std::printf("report: %s, %zu trades\n", report.c_str(), trades);
  std::fflush(stdout);  // nothing buffered when the children are forked

  long exportPeak = 0, equalPeak = 0, textPeak = 0, jsonPeak = 0;
  const JobFigures e = InChild(Job::Export, report, out, exportPeak);
  Print("1. export", e, exportPeak);
  const JobFigures equal = InChild(Job::CheckEqual, report, out, equalPeak);
  Print("2. check, every record equal", equal, equalPeak);
  Against(equal, equalPeak, e, exportPeak);
  const JobFigures text = InChild(Job::CheckDifferingText, report, out, textPeak);
  Print("3. check, every record differs", text, textPeak);
  Against(text, textPeak, e, exportPeak);
  const JobFigures json = InChild(Job::CheckDifferingJson, report, out, jsonPeak);
  Print("4. the same, --format json", json, jsonPeak);
  Against(json, jsonPeak, e, exportPeak);
  fs::remove_all(dir);
  return e.done && equal.done && text.done && json.done ? 0 : 1;
}
