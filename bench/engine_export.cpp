// engine_export [TRADES] [REPORT]: the export at the speed of the disk.
//
// In one run, on one report (bench/ReportGen.h; written first when REPORT
// does not exist):
//   1. the export of 1,000,000 marked trades end to end through the export
//      code path the window and rtsbatch share: the report read and marked
//      as the show button does, then ExportMarkedTrades (lines built, one
//      insert per line in one write transaction, fsync) — in a child
//      process, so that its peak memory (ru_maxrss) is its own;
//   2. a plain formatted fwrite of the same records into a DBF-sized file;
//   3. ogr2ogr (GDAL) converting the same records from CSV to a DBF;
//   4. rtsbatch export of the whole report (every trade marked), when
//      rtsbatch stands beside this program.
// Goals: (1) under 2 s, at least 8x faster than (3), within 3x of (2),
// peak memory under 2.5x the report's size.  The machine should be quiet.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "RTS/Export.h"
#include "RTS/ExportLines.h"
#include "RTS/Journal.h"
#include "RTS/ReplaceList.h"
#include "RTS/ReportSource.h"
#include "RTS/Selection.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Convert.h"
#include "Utils/Sha256.h"
#include "Utils/Utils.h"
#include "bench/ChildJob.h"
#include "bench/ReportGen.h"

namespace {

namespace fs = std::filesystem;
using rts::bench::Clock;
using rts::bench::CpuSeconds;
using rts::bench::Since;
using rts::bench::YesPresenter;

// What the child reports back.
struct ExportFigures {
  double readMark = 0, exportSeconds = 0;
  double readMarkCpu = 0, exportCpu = 0;  // processor time (user + system)
  size_t marked = 0, lines = 0, inserted = 0;
  bool completed = false;
  // What the journal adds after the export: the report's digest (taken
  // while it was read) and the table's (taken while it was written, as the
  // journal follows it), and each of them read again from its file, as
  // they were taken before.
  double journalReport = 0, reportReadAgain = 0, journalTable = 0, tableReadAgain = 0;
};

// The report read and marked as the show button does, `trades` rows left marked.
void OpenMarked(const std::string& report, size_t trades, rts::TradeTable& table, rts::MarkedList& marked) {
  rts::ReplaceLists lists;
  rts::OpenReport(report, {"", "", "99999999"}, lists, table, marked);
  for (size_t r = trades + 1; r <= table.RowCount(); ++r) marked.Remove(r);
}

rts::ExportInputs Inputs(const fs::path& out) {
  rts::ExportInputs in;
  in.outFileName = out.string();
  in.tradeDate = "05.09.2004";
  in.brokerAcc = "BR01";
  in.writeMode = rts::WriteMode::FromStart;
  return in;
}

// 1. In a child process: read, mark, export.  Returns the child's figures
// and its peak memory in bytes.
ExportFigures ExportInChild(const std::string& report, size_t trades, const fs::path& out, long& peakBytes) {
  return rts::bench::InChild<ExportFigures>(
      [&] {
        YesPresenter yes;
        rts::SetMessagePresenter(&yes);
        ExportFigures f;
        rts::TradeTable table;
        rts::MarkedList marked;
        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        OpenMarked(report, trades, table, marked);
        f.readMark = Since(t0);
        f.readMarkCpu = CpuSeconds() - c0;
        f.marked = marked.Count();
        rts::NullProgress none;
        rts::DigestingProgress digesting(none, rts::ExportTablePath(Inputs(out)));
        t0 = Clock::now();
        c0 = CpuSeconds();
        const rts::ExportResult r = rts::ExportMarkedTrades(table, marked, Inputs(out), digesting);
        f.exportSeconds = Since(t0);
        f.exportCpu = CpuSeconds() - c0;
        f.lines = r.lines;
        f.inserted = r.inserted;
        f.completed = r.completed;
        t0 = Clock::now();
        const std::optional<rts::FileDigest> reportDigest =
            table.Source() ? table.Source()->DigestOf(report) : rts::DigestFile(report);
        f.journalReport = Since(t0);
        t0 = Clock::now();
        const std::optional<rts::FileDigest> tableDigest = digesting.TableDigest();
        f.journalTable = Since(t0);
        t0 = Clock::now();
        const std::optional<rts::FileDigest> tableAgain = rts::DigestFile(out.string());
        f.tableReadAgain = Since(t0);
        t0 = Clock::now();
        const std::optional<rts::FileDigest> again = rts::DigestFile(report);
        f.reportReadAgain = Since(t0);
        if (!reportDigest || !again || again->sha256 != reportDigest->sha256) f.completed = false;
        if (!tableDigest || !tableAgain || tableAgain->sha256 != tableDigest->sha256) f.completed = false;
        return f;
      },
      peakBytes);
}

// 2. The same records, formatted by printf and written by fwrite.
double PlainFwrite(const rts::ExportList& lines, const fs::path& file, double& cpu) {
  const double c0 = CpuSeconds();
  const auto t0 = Clock::now();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  char rec[256];
  const rts::Date d = rts::TextToDate(lines.TradeDate());
  for (size_t i = 0; i < lines.Count(); ++i) {
    const std::string client(lines.Field(i, 1)), ticker(lines.Field(i, 2)), sdel(lines.Field(i, 7)),
        val(lines.Field(i, 9));
    std::snprintf(rec, sizeof rec, " %-16.16s%-50.50s%6d%20.5f%20.5f%04d%02d%02d%-11.11s%-16.16s%2s%2s%-16s%-3.3s",
                  client.c_str(), ticker.c_str(), rts::OperationType(lines.Field(i, 3)),
                  rts::TextToNumber(lines.Field(i, 4)), rts::TextToNumber(lines.Field(i, 5)), d.year, d.month, d.day,
                  sdel.c_str(), lines.BrokerAcc().c_str(), "", "", "", val.c_str());
    std::fwrite(rec, 1, 171, f);
  }
  std::fclose(f);
  cpu = CpuSeconds() - c0;
  return Since(t0);
}

// 3. ogr2ogr from a CSV of the same records (the CSV written beforehand).
double Ogr2ogr(const rts::ExportList& lines, const fs::path& dir, double& cpu) {
  const fs::path csv = dir / "rows.csv";
  std::FILE* f = std::fopen(csv.c_str(), "wb");
  std::fprintf(f, "CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL\n");
  for (size_t i = 0; i < lines.Count(); ++i) {
    std::string row;
    for (int n = 1; n <= 9; ++n) {
      std::string cell(lines.Field(i, n));
      if (n == 3) cell = std::to_string(rts::OperationType(cell));
      if (n == 6) cell = rts::DateToYmd(rts::TextToDate(cell));
      if (cell.find_first_of(",\"") != std::string::npos) cell = "\"" + cell + "\"";
      row += (n > 1 ? "," : "") + cell;
    }
    row += "\n";
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
  const std::string cmd = "ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1251 '" + (dir / "ogr").string() + "' '" +
                          csv.string() + "' -nln OGROUT >/dev/null 2>&1";
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double t = Since(t0);
  cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
  return rc == 0 ? t : -1;
}

// 4. rtsbatch export of the report (every trade of the range marked).
double Rtsbatch(const std::string& self, const std::string& report, const fs::path& dir, long& peakBytes,
                std::string& count) {
  const fs::path bin = fs::path(self).parent_path() / "rtsbatch";
  if (!fs::exists(bin)) return -1;
  std::FILE* ini = std::fopen((dir / "rts.INI").c_str(), "wb");
  std::fputs("[TRTSForm]\n", ini);
  std::fclose(ini);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen((dir / "rtsbatch.out").c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr))
      _exit(126);
    ::execl(bin.c_str(), bin.c_str(), "--settings", (dir / "rts.INI").c_str(), "export", report.c_str(), "--out",
            (dir / "BATCH.DBF").c_str(), "--date=05.09.2004", "--min=0", "--max=99999999", "--broker=BR01",
            "--mode=new", "--yes", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto t0 = Clock::now();
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  const double t = Since(t0);
  peakBytes = ru.ru_maxrss * 1024L;
  std::FILE* out = std::fopen((dir / "rtsbatch.out").c_str(), "rb");
  char buf[64] = {};
  if (out) {
    if (std::fgets(buf, sizeof buf, out)) count = buf;
    std::fclose(out);
  }
  while (!count.empty() && count.back() == '\n') count.pop_back();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  rts::SetRussianDateNames();
  const size_t trades = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::string report = argc > 2 ? argv[2] : "/tmp/rts_bench_report_" + std::to_string(trades) + ".txt";
  struct stat st {};
  if (::stat(report.c_str(), &st) != 0) {
    std::FILE* out = std::fopen(report.c_str(), "wb");
    rts::bench::WriteReport(out, trades);
    std::fclose(out);
    ::stat(report.c_str(), &st);
  }
  const double reportMiB = static_cast<double>(st.st_size) / (1 << 20);
  const fs::path dir = fs::temp_directory_path() / ("rts_bench_engine_export_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("report: %s, %.1f MiB\n", report.c_str(), reportMiB);
  std::fflush(stdout);  // nothing buffered when the children are forked

  long peak = 0;
  const ExportFigures f = ExportInChild(report, trades, dir / "OUT.DBF", peak);
  const double ours = f.readMark + f.exportSeconds;
  const double oursCpu = f.readMarkCpu + f.exportCpu;
  std::printf("1. export end to end   : %7.3f s  (read + mark %.3f s, lines + inserts + commit %.3f s)\n", ours,
              f.readMark, f.exportSeconds);
  std::printf("   processor time       : %7.3f s  (read + mark %.3f s, lines + inserts + commit %.3f s)\n",
              oursCpu, f.readMarkCpu, f.exportCpu);
  std::printf("   %zu marked, %zu lines, %zu inserted, %s\n", f.marked, f.lines, f.inserted,
              f.completed ? "completed" : "NOT completed");
  const double journal = f.journalReport + f.journalTable;
  std::printf("   the journal's digests: %7.3f s = %.1f%% of the export (report %.3f s, read again it took %.3f s; "
              "table %.3f s, read again it took %.3f s)\n", journal, 100 * journal / ours, f.journalReport,
              f.reportReadAgain, f.journalTable, f.tableReadAgain);
  std::printf("   peak memory          : %7.1f MiB = %.2fx the report (goal < 2.5x)\n",
              static_cast<double>(peak) / (1 << 20), static_cast<double>(peak) / static_cast<double>(st.st_size));
  std::fflush(stdout);

  // The same records for the others, read and built again (not timed).
  rts::TradeTable table;
  rts::MarkedList marked;
  OpenMarked(report, trades, table, marked);
  const rts::ExportList lines = rts::BuildExportList(table, marked, Inputs(dir / "X.DBF"));
  double plainCpu = 0, ogrCpu = 0;
  const double plain = PlainFwrite(lines, dir / "PLAIN.DBF", plainCpu);
  std::printf("2. plain fwrite        : %7.3f s, processor %.3f s; ours / fwrite = %.2fx, by processor time %.2fx "
              "(goal <= 3x)\n", plain, plainCpu, ours / plain, oursCpu / plainCpu);
  std::fflush(stdout);
  const double ogr = Ogr2ogr(lines, dir, ogrCpu);
  if (ogr > 0)
    std::printf("3. ogr2ogr CSV -> DBF  : %7.3f s, processor %.3f s; ogr2ogr / ours = %.2fx, by processor time %.2fx "
                "(goal >= 8x)\n", ogr, ogrCpu, ogr / ours, ogrCpu / oursCpu);
  else
    std::printf("3. ogr2ogr CSV -> DBF  : did not run\n");
  std::fflush(stdout);

  std::string count;
  long batchPeak = 0;
  const double batch = Rtsbatch(argv[0], report, dir, batchPeak, count);
  if (batch > 0)
    std::printf("4. rtsbatch export     : %7.3f s  (%s records, peak %.1f MiB = %.2fx the report)\n", batch,
                count.c_str(), static_cast<double>(batchPeak) / (1 << 20),
                static_cast<double>(batchPeak) / static_cast<double>(st.st_size));
  fs::remove_all(dir);
  return f.completed ? 0 : 1;
}
