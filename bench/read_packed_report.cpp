// read_packed_report [TRADES] [FILE]: times ReadTradeReport on a synthetic
// report of TRADES trades (1,000,000 by default) as a plain file, packed
// with gzip (gzip -6, the default) and in a zip archive (deflate, level 6,
// written by python3's zipfile), against `gzip -dc` of the same file.
// The three forms are read in turn, five rounds, and the best wall and
// processor time of each is printed with its ratio to the plain file's.
// Every form must give the same grid (rows and cells), or the program fails.
// The plain reader takes the two halves of a file on two threads; a packed
// report is unpacked on one thread and read on the other.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "RTS/ReportReader.h"
#include "bench/ReportGen.h"

namespace {

double CpuSeconds(int who) {
  struct rusage ru {};
  ::getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 1e9, cpu = 1e9;
  void Take(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

bool Exists(const std::string& f) {
  struct stat st {};
  return ::stat(f.c_str(), &st) == 0;
}

double MiB(const std::string& f) {
  struct stat st {};
  ::stat(f.c_str(), &st);
  return st.st_size / (1024.0 * 1024.0);
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A digest of the grid: rows and every cell, so that the forms can be told apart.
uint64_t Digest(const rts::TradeTable& t) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t r = 1; r <= t.RowCount(); ++r)
    for (int c = 0; c < rts::kTradeColumns; ++c) {
      for (unsigned char ch : t.Cell(r, c)) h = (h ^ ch) * 1099511628211ULL;
      h = (h ^ 0xFF) * 1099511628211ULL;
    }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long trades = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000ULL;
  const std::string plain = argc > 2 ? argv[2] : "/tmp/rts_bench_report_" + std::to_string(trades) + ".txt";
  const std::string gz = plain + ".gz", zip = plain + ".zip";

  if (!rts::bench::EnsureReportFile(plain, trades)) return 1;
  if (!Exists(gz)) Run("gzip -6 -c '" + plain + "' > '" + gz + "'");
  if (!Exists(zip))
    Run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[2], \"w\", zipfile.ZIP_DEFLATED, "
        "compresslevel=6); z.write(sys.argv[1], \"REPORT.TXT\"); z.close()' '" +
        plain + "' '" + zip + "'");

  const std::string files[3] = {plain, gz, zip};
  const char* labels[3] = {"plain", "gzip", "zip"};
  Timing best[3], gunzip;
  uint64_t digest[3] = {};
  size_t rows[3] = {};
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 3; ++k) {
      rts::TradeTable table;
      const double c = CpuSeconds(RUSAGE_SELF);
      const auto a = std::chrono::steady_clock::now();
      if (!rts::ReadTradeReport(files[k], table)) return 1;
      best[k].Take(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count(),
                   CpuSeconds(RUSAGE_SELF) - c);
      digest[k] = Digest(table);
      rows[k] = table.RowCount();
    }
    const double c = CpuSeconds(RUSAGE_CHILDREN);
    const auto a = std::chrono::steady_clock::now();
    Run("gzip -dc '" + gz + "' > /dev/null");
    gunzip.Take(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count(),
                CpuSeconds(RUSAGE_CHILDREN) - c);
  }
  for (int k = 1; k < 3; ++k) {
    if (digest[k] != digest[0] || rows[k] != rows[0]) {
      std::fprintf(stderr, "%s gives another grid than the plain file\n", labels[k]);
      return 1;
    }
  }
  std::printf("report: %s, %llu trades, %zu grid rows; %.1f MiB plain, %.1f MiB gzip, %.1f MiB zip\n",
              plain.c_str(), trades, rows[0], MiB(plain), MiB(gz), MiB(zip));
  std::printf("best of 5 rounds        wall        cpu (user+sys)\n");
  for (int k = 0; k < 3; ++k) {
    std::printf("ReadTradeReport %-5s: %7.3f s   %7.3f s   (%.2f x plain by the clock, %.2f x by cpu)\n",
                labels[k], best[k].wall, best[k].cpu, best[k].wall / best[0].wall, best[k].cpu / best[0].cpu);
  }
  std::printf("gzip -dc > /dev/null : %7.3f s   %7.3f s\n", gunzip.wall, gunzip.cpu);
  return 0;
}
