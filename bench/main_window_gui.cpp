// main_window_gui REPORT [TABLE]: the main window over a big report and a
// big output table, headless (offscreen platform), driven the way an
// operator drives it: the real window (TRTSForm), its buttons clicked.
//
//   1. The show button with the report named and the selection filled in
//      (trade date 05.09.2004, accounts 1000 to 99999999: gen_report's
//      trades are all marked): the time from the click until the trade
//      grid has painted the report, marked (the status bar counts them);
//      clicked three times, the best of the three given with all three.
//   2. Scrolling the trade grid: a page down at a time, and jumps across
//      the whole report (each step painted), and a double-click that
//      toggles a mark (until the grid has painted it).
//   3. Peak memory of the process against the report's size.
//   4. With TABLE (an output table, e.g. 10 million records written by
//      rtsbatch export): the refresh button of the output view with TABLE
//      named: the time until the grid has painted the table's first rows
//      and the status bar counts its records; then jumps across it.
//
// Messages (the date warnings, say) are printed, never shown as dialogs.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TRTSForm.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Utils.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Prints every message and answers "Да".
class PrintingPresenter : public rts::MessagePresenter {
 public:
  int Present(const rts::Message& m) override {
    std::printf("   message: %s\n", m.text.c_str());
    return 1;
  }
};

// Lets the window finish what the click started and paints the grid's
// visible rows (as the screen would show them).
void Paint(QTableView* grid) {
  QApplication::processEvents();
  grid->viewport()->grab();
}

// Steps through a grid: `pages` page-downs, then `jumps` jumps across it,
// each painted.  Prints the average and the longest step.
void Scroll(const char* what, QTableView* grid, int pages, int jumps) {
  QScrollBar* bar = grid->verticalScrollBar();
  double worst = 0, total = 0;
  for (int i = 0; i < pages; ++i) {
    const auto t = Clock::now();
    bar->setValue(bar->value() + bar->pageStep());
    Paint(grid);
    const double ms = Ms(t);
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("   %s: a page down %.2f ms on average (longest %.1f ms, %d pages)\n", what, total / pages, worst,
              pages);
  worst = total = 0;
  for (int i = 0; i < jumps; ++i) {
    const auto t = Clock::now();
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * ((i * 7919) % jumps) / jumps));
    Paint(grid);
    const double ms = Ms(t);
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("   %s: a jump %.2f ms on average (longest %.1f ms, %d jumps)\n", what, total / jumps, worst, jumps);
}

double PeakMiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

}  // namespace

constexpr int kShowClicks = 3;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPORT [TABLE]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's settings go to a folder of their own, not the operator's.
  const QString home = QDir::tempPath() + "/rts_main_window_bench_" + QString::number(::getpid());
  QDir().mkpath(home);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
  rts::SetRussianDateNames();
  QApplication app(argc, argv);
  PrintingPresenter presenter;
  rts::SetMessagePresenter(&presenter);
  const std::string report = argv[1];
  struct stat st {};
  if (::stat(report.c_str(), &st) != 0) {
    std::fprintf(stderr, "no report %s\n", report.c_str());
    return 1;
  }
  const double reportMiB = static_cast<double>(st.st_size) / (1 << 20);

  int rc = 0;
  {
    TRTSForm form;
    form.resize(1024, 768);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    QApplication::processEvents();
    const double baseMiB = PeakMiB();

    // 1. The show button.
    form.InFilenameEdit->setText(QString::fromStdString(report));
    form.TorgDateEdit->setText("05.09.2004");
    form.MinClientEdit->setText("1000");
    form.MaxClientEdit->setText("99999999");
    // Clicked three times, as an operator shows a report again: the best
    // of the three is the figure, like the other benchmarks' best of runs.
    double showMs = 1e300;
    std::string each;
    for (int click = 0; click < kShowClicks; ++click) {
      const auto a = Clock::now();
      QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
      Paint(form.MMVBGrid);
      const double ms = Ms(a);
      showMs = std::min(showMs, ms);
      char text[32];
      std::snprintf(text, sizeof text, "%s%.3f", click ? ", " : "", ms / 1000);
      each += text;
    }
    std::printf("report: %s, %.1f MiB, %zu trade rows, %zu marked\n", report.c_str(), reportMiB,
                form.TradeRows().RowCount(), form.MarkedCount());
    std::printf("1. show button to the grid painted, marked: %.3f s, best of %d clicks: %s s (status: %s / %s)\n",
                showMs / 1000, kShowClicks, each.c_str(), form.StatusBar2->PanelText(0).toStdString().c_str(),
                form.StatusBar2->PanelText(1).toStdString().c_str());
    if (form.MarkedCount() == 0) rc = 1;

    // 2. Scrolling and a double-click.
    Scroll("trade grid", form.MMVBGrid, 200, 200);
    QTableView* grid = form.MMVBGrid;
    const QModelIndex row = grid->indexAt(QPoint(5, grid->verticalHeader()->defaultSectionSize() * 3));
    const size_t marked = form.MarkedCount();
    auto t0 = Clock::now();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(row).center());
    Paint(grid);
    const double dblMs = Ms(t0);
    std::printf("2. double-click on row %d to the mark toggled and painted: %.2f ms (marked %zu -> %zu)\n",
                row.row() + 1, dblMs, marked, form.MarkedCount());
    if (form.MarkedCount() == marked) rc = 1;

    // 3. Memory.
    const double peak = PeakMiB();
    std::printf("3. peak memory: %.1f MiB = %.2fx the report (the window alone: %.1f MiB)\n", peak, peak / reportMiB,
                baseMiB);

    // 4. The output view over a big table.
    if (argc > 2) {
      form.OutFilenameEdit->setText(QString::fromStdString(argv[2]));
      t0 = Clock::now();
      QTest::mouseClick(form.NewDealBtn, Qt::LeftButton);
      Paint(form.RxDBGrid1);
      const double viewMs = Ms(t0);
      std::printf("4. output view refreshed over %s: %.3f s to the grid painted (%s records)\n", argv[2],
                  viewMs / 1000, form.StatusBar1->PanelText(0).toStdString().c_str());
      Scroll("output view", form.RxDBGrid1, 100, 100);
      std::printf("   peak memory after the view: %.1f MiB\n", PeakMiB());
    }
  }
  rts::SetMessagePresenter(nullptr);
  QDir(home).removeRecursively();
  return rc;
}
