// grid_find_gui REPORT [TABLE]: finding and copying in the main window's
// grids, headless (offscreen platform), through the real window (TRTSForm)
// and its find strip, as an operator types.
//
//   1. REPORT (say, a million trades written by gen_report) read into the
//      trade grid by the show button.
//   2. Finds in the trade grid, each from the first row, timed from the
//      text put into the find field until the strip tells the find ended:
//      the transaction number of the last trade (found at the end), a text
//      in no row (every cell of every row looked at), and F3 on the first
//      trade's transaction number (found again only round the end).  For each, the longest time the window's
//      event loop waited meanwhile (how responsive the window stays) and
//      the time the core's walk alone takes (rts::RowFind over the rows).
//   3. Ctrl+A, Ctrl+C: the whole grid copied (or refused as more rows than a
//      spreadsheet's sheet holds), and a copy of its first million rows.
//   4. With TABLE (an output table): the output view refreshed over it, a
//      text in no row found through it, and its rows copied.
//
// Prints each figure; the goal for a find over a million trades is 0.2 s.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TradeTableModel.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/GridText.h"
#include "Utils/Utils.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Processor time of this thread, ms: on a shared machine the figure that
// does not count the other programs' turns.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class PrintingPresenter : public rts::MessagePresenter {
 public:
  int Present(const rts::Message& m) override {
    std::printf("   message: %s\n", m.text.c_str());
    return 1;
  }
};

// How long the event loop was kept waiting: a zero-interval timer's
// longest gap between two of its runs.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (last_.isValid()) longest_ = std::max(longest_, last_.nsecsElapsed() / 1e6);
      last_.restart();
    });
  }
  void Start() {
    longest_ = 0;
    last_.invalidate();
    timer_.start();
  }
  double Stop() {
    timer_.stop();
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer last_;
  double longest_ = 0;
};

struct Timed {
  double ms = 0, cpuMs = 0, loopMs = 0;
  bool found = false;
  int row = -1;
};

// Puts `text` into the strip's field (`next`: F3 after it) with the grid at
// row `from` and waits for the strip to end the find.
Timed Find(QTableView* grid, FindStrip* strip, const QString& text, bool next, int from) {
  grid->setCurrentIndex(grid->model()->index(from, 0));
  strip->show();
  if (next) {
    const QSignalBlocker quiet(strip->FindEdit);  // no find on the way
    strip->FindEdit->setText(text);
  }
  Timed t;
  bool ended = false;
  const auto c = QObject::connect(strip, &FindStrip::finished, [&](bool found) {
    ended = true;
    t.found = found;
  });
  LoopWatch loop;
  loop.Start();
  const auto t0 = Clock::now();
  const double cpu0 = CpuMs();
  if (next) strip->FindNext();
  else strip->FindEdit->setText(text);
  while (!ended) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  t.ms = Ms(t0);
  t.cpuMs = CpuMs() - cpu0;
  t.loopMs = loop.Stop();
  QObject::disconnect(c);
  t.row = grid->currentIndex().row();
  strip->FindEdit->clear();
  return t;
}

void Report(const char* what, const std::vector<Timed>& runs) {
  std::vector<double> ms, cpu;
  double loop = 0;
  for (const Timed& t : runs) {
    ms.push_back(t.ms);
    cpu.push_back(t.cpuMs);
    loop = std::max(loop, t.loopMs);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("   %s (%s, row %d): by the clock best %.1f ms, median %.1f ms, worst %.1f ms; processor time best "
              "%.1f ms, median %.1f ms (%zu runs); the event loop waited at most %.1f ms\n",
              what, runs.back().found ? "found" : "not found", runs.back().row + 1, ms.front(), ms[ms.size() / 2],
              ms.back(), cpu.front(), cpu[cpu.size() / 2], ms.size(), loop);
}

std::vector<Timed> Repeat(int n, QTableView* grid, FindStrip* strip, const QString& text, bool next = false,
                          int from = 0) {
  std::vector<Timed> runs;
  for (int i = 0; i < n; ++i) runs.push_back(Find(grid, strip, text, next, from));
  return runs;
}

// The core's walk alone over the same rows, every row looked at: the best
// processor time of five.
double CoreWalkMs(const rts::GridRows& rows, const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double cpu0 = CpuMs();
    rts::RowFind find(rows, rts::FoldedText::FromUtf8(text), 0, rts::FindDirection::Forward, true);
    while (find.Step(1 << 20) == rts::RowFind::State::Searching) {
    }
    best = std::min(best, CpuMs() - cpu0);
  }
  return best;
}

// Ctrl+C on a grid with its first `rows` rows selected (all of them with
// Ctrl+A when `rows` < 0): the time to the clipboard filled.
void Copy(const char* what, QTableView* grid, int rows) {
  QAbstractItemModel* m = grid->model();
  grid->setFocus();
  if (rows < 0) {
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    rows = m->rowCount();
  } else {
    rows = std::min(rows, m->rowCount());
    grid->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(rows - 1, m->columnCount() - 1)),
                                   QItemSelectionModel::ClearAndSelect);
  }
  QApplication::clipboard()->clear();
  const auto t0 = Clock::now();
  const double cpu0 = CpuMs();
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  const double ms = Ms(t0), cpu = CpuMs() - cpu0;
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  const qsizetype bytes = copied ? copied->data("text/plain").size() : 0;
  std::printf("   %s: Ctrl+C of %d rows: %.3f s by the clock, %.3f s processor time, %.1f MiB of text%s\n", what,
              rows, ms / 1000, cpu / 1000, bytes / 1048576.0, bytes ? "" : " (nothing copied)");
  grid->clearSelection();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPORT [TABLE]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString scratch = QDir::tempPath() + "/rts_grid_find_bench_" + QString::number(::getpid());
  QDir().mkpath(scratch);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch));
  rts::SetRussianDateNames();
  QApplication app(argc, argv);
  PrintingPresenter presenter;
  rts::SetMessagePresenter(&presenter);
  const QString report = QString::fromLocal8Bit(argv[1]);

  int rc = 0;
  {
    TRTSForm form;
    form.resize(1024, 768);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.InFilenameEdit->setText(report);
    form.TorgDateEdit->setText("05.09.2004");
    form.MinClientEdit->setText("1000");
    form.MaxClientEdit->setText("99999999");
    form.OpenBtnClick();
    QApplication::processEvents();
    const size_t rows = form.TradeRows().RowCount();
    std::printf("1. report %s: %zu rows in the trade grid\n", argv[1], rows);
    if (rows == 0) return 1;

    std::printf("2. finds in the trade grid, from its first row:\n");
    QTableView* grid = form.MMVBGrid;
    FindStrip* strip = form.MMVBGridFind;
    const std::string last(form.TradeRows().Cell(rows, rts::Transaction));
    const QString absent = "нет такого";
    const std::vector<Timed> atEnd = Repeat(5, grid, strip, QString::fromStdString(last));
    Report(("the last trade's transaction " + last).c_str(), atEnd);
    const std::vector<Timed> none = Repeat(5, grid, strip, absent);
    Report("a text in no row", none);
    // The first trade gives one row, or two when its client is a pair.
    const std::string first(form.TradeRows().Cell(1, rts::Transaction));
    const int from = rows > 1 && form.TradeRows().Cell(2, rts::Transaction) == first ? 1 : 0;
    const std::vector<Timed> round = Repeat(5, grid, strip, QString::fromStdString(first), true, from);
    Report(("F3 on the first trade's transaction " + first + ", round the end").c_str(), round);
    const TradeGridRows tradeRows(&form.TradeRows());
    std::printf("   the core's walk alone over every row, processor time: %.1f ms for the text in no row, %.1f ms "
                "for \"%s\" (found in the last rows only)\n",
                CoreWalkMs(tradeRows, absent.toStdString()), CoreWalkMs(tradeRows, last), last.c_str());
    if (atEnd.back().row != static_cast<int>(rows) - 1 && !atEnd.back().found) rc = 1;
    if (none.back().found) rc = 1;

    std::printf("3. copy:\n");
    Copy("trade grid, Ctrl+A", grid, -1);
    Copy("trade grid, the first 1,000,000 rows", grid, 1000000);

    if (argc > 2) {
      form.OutFilenameEdit->setText(QString::fromLocal8Bit(argv[2]));
      const auto t0 = Clock::now();
      form.NewDealBtnClick();
      std::printf("4. output view over %s: %d records, opened in %.3f s\n", argv[2],
                  form.RxDBGrid1->model()->rowCount(), Ms(t0) / 1000);
      Report("a text in no row", Repeat(3, form.RxDBGrid1, form.RxDBGrid1Find, absent));
      Copy("output view, Ctrl+A", form.RxDBGrid1, -1);
    }
  }
  rts::SetMessagePresenter(nullptr);
  QDir(scratch).removeRecursively();
  return rc;
}
