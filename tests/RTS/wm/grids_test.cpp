// Finding and copying in the main window's grids under a real window
// manager (openbox on an X server of the test's own), with real key
// presses: Ctrl+F gives the find field the keyboard, typing finds, Esc
// closes the strip and gives the keyboard back to the grid; Ctrl+C puts the
// selected rows on the clipboard, read back as another program pasting
// them would (one row, several rows, the whole output table, a turnover
// row), the column titles first and every cell as the grid shows it.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <optional>

#include "Elastic/gui/TDynamicPanel.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/RtsApplication.h"
#include "Utils/gui/FilenameEdit.h"
#include "tests/RTS/gui/FormFixture.h"
#include "tests/WmSession.h"

using rts::testing::XView;
using rts::testing::XWindow;
namespace xkey = rts::testing::xkey;

namespace {

std::string Deal(const std::string& sec, const std::string& op, const std::string& client, const std::string& qty,
                 const std::string& trans, const std::string& comment) {
  return fixture::Line({sec, "03", op, "C", client, "FIRM", "2.5", qty, "2.5", "USD", "07/03/2003", trans,
                        "05/03/2003", "10:00:00", "T3", comment});
}

const char* const kTradeTitles =
    "Клиент\tОпер.\tДата сделки\tВремя сделки\tТранзакция\tКод ЦБ\tЦена\tКолич.\tСумма\tВалюта\tКонтрагент\t"
    "Статус\tСхема\tДата расчетов\tКомментарий\n";

// A trade grid row as the grid shows it (and the clipboard gets it).
std::string TradeLine(const std::string& client, const std::string& op, const std::string& trans,
                      const std::string& sec, const std::string& qty, const std::string& comment) {
  return client + "\t" + op + "\t05/03/2003\t10:00:00\t" + trans + "\t" + sec + "03\t2.5\t" + qty +
         "\t2.5\tUSD\tFIRM\tC\tT3\t07/03/2003\t" + comment + "\n";
}

}  // namespace

class GridsTest : public QObject {
  Q_OBJECT
 public:
  explicit GridsTest(std::string display) : x_(display) {}

 private:
  XView x_;
  fixture::ScratchFolder dir_;
  QString report_, savedCwd_;
  std::unique_ptr<TRTSForm> form_;

  bool Active(QWidget* focus) {
    return x_.Active() == XWindow(form_->winId()) && QApplication::focusWidget() == focus;
  }
  // A real click on a cell of a grid (brought into sight first).  Two
  // clicks on one cell in quick succession would be a double-click.
  void ClickCell(QTableView* grid, int row, int column) {
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QCoreApplication::processEvents();
    const QPoint at = grid->viewport()->mapToGlobal(grid->visualRect(index).center());
    x_.Click(at.x(), at.y());
    QVERIFY(QTest::qWaitFor([&] { return Active(grid) && grid->currentIndex() == index; }, 10000));
  }
  std::optional<std::string> Pasted() {
    return x_.ClipboardText([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
  }
  // Ctrl+C on the keyboard, and the clipboard's text once it is `want`.
  std::string CopyAndPaste(const std::string& want) {
    x_.Key('c', {xkey::ControlL});
    std::string got = "<nothing on the clipboard>";
    (void)QTest::qWaitFor(
        [&] {
          const std::optional<std::string> text = Pasted();
          if (text) got = *text;
          return got == want;
        },
        10000);
    return got;
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    QVERIFY(x_.Connected());
    fixture::UseFreshConfigHome(dir_);
    TDynamicPanel::setAnimationDelay(0);
    savedCwd_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));
    report_ = fixture::WriteReport(dir_.path() + "/report.txt", {Deal("SBER", "B1", "1234", "40", "812", "alpha"),
                                                                  Deal("GAZP", "S1", "1500", "1500", "813", "beta"),
                                                                  Deal("LKOH", "B1", "1700", "5", "814", "gamma"),
                                                                  Deal("SIBN", "B1", "1300", "100", "815", "Сибнефть")});
    form_ = std::make_unique<TRTSForm>();
    TApplicationState::instance().setMainWindow(form_.get());
    form_->show();
    QVERIFY(QTest::qWaitFor([this] { return x_.Active() == XWindow(form_->winId()); }, 20000));
    fixture::ShowMarkedReport(*form_, report_);
    form_->BrokerAccEdit->setText("BR");
    form_->OutFilenameEdit->setText(dir_.path() + "/OUT.DBF");
    {
      rts::ScriptedPresenter yes({1});
      fixture::ProgressCloser closer;
      form_->ExportBtnClick();
    }
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
    form_->OborotModeRadioGroup->SetItemIndex(0);
    form_->NewOborotBtnClick();
    QCOMPARE(form_->ObDBGrid->model()->rowCount(), 4);
    form_->activateWindow();
    QVERIFY(QTest::qWaitFor([this] { return x_.Active() == XWindow(form_->winId()); }, 20000));
  }
  void cleanupTestCase() {
    form_.reset();
    QDir::setCurrent(savedCwd_);
  }

  // Ctrl+F gives the find field the keyboard; the keys typed find; Enter
  // goes on; Esc closes the strip and the grid has the keyboard again.
  void findTakesAndGivesBackTheKeyboard() {
    QTableView* grid = form_->MMVBGrid;
    FindStrip* strip = form_->MMVBGridFind;
    const size_t marked = form_->MarkedCount();
    ClickCell(grid, 0, 0);
    x_.Key('f', {xkey::ControlL});
    QVERIFY(QTest::qWaitFor([&] { return strip->isVisible() && Active(strip->FindEdit); }, 10000));
    x_.Type("gamma");
    QVERIFY(QTest::qWaitFor([&] { return strip->FindEdit->text() == "gamma"; }, 10000));
    QCOMPARE(grid->currentIndex().row(), 2);
    x_.Key(xkey::Return);
    QVERIFY(QTest::qWaitFor([&] { return strip->StatusText() == "Продолжено с начала"; }, 10000));
    QCOMPARE(grid->currentIndex().row(), 2);
    x_.Key(xkey::Escape);
    QVERIFY(QTest::qWaitFor([&] { return !strip->isVisible() && Active(grid); }, 10000));
    // F3 on the grid finds the next one without taking the keyboard.
    ClickCell(grid, 1, 1);
    x_.Key(xkey::F3);
    QVERIFY(QTest::qWaitFor([&] { return grid->currentIndex().row() == 2; }, 10000));
    QVERIFY(strip->isVisible());
    QVERIFY(Active(grid));
    x_.Key(xkey::Escape);  // the grid's own: the strip stays
    QVERIFY(strip->isVisible());
    strip->Close();
    QCOMPARE(form_->MarkedCount(), marked);  // finding marks nothing
  }

  // One row, then three rows (Shift+Down twice), each with the titles first.
  void copyTradeRows() {
    QTableView* grid = form_->MMVBGrid;
    ClickCell(grid, 1, 2);
    const std::string one = std::string(kTradeTitles) + TradeLine("1500", "S1", "813", "GAZP", "1500", "beta");
    QCOMPARE(CopyAndPaste(one), one);
    x_.Key(xkey::Down, {xkey::ShiftL});
    x_.Key(xkey::Down, {xkey::ShiftL});
    const std::string three = std::string(kTradeTitles) + TradeLine("1500", "S1", "813", "GAZP", "1500", "beta") +
                              TradeLine("1700", "P1", "814", "LKOH", "5", "gamma") +
                              TradeLine("1300", "P1", "815", "SIBN", "100", "Сибнефть");
    QCOMPARE(CopyAndPaste(three), three);
  }

  // The output table whole (Ctrl+A), its dates as shown; a turnover row
  // with its digit groups as shown.
  void copyOutputAndTurnoverRows() {
    QTableView* out = form_->RxDBGrid1;
    ClickCell(out, 0, 1);
    x_.Key('a', {xkey::ControlL});
    QVERIFY(QTest::qWaitFor([&] { return out->selectionModel()->selectedIndexes().size() == 4 * 9; }, 10000));
    const std::string titles = "Клиент\tЦБ\tОпер.\tЦена\tКолич.\tДата\tТранзакция\tБрокер\tВалюта\n";
    const std::string all = titles + "1234\tSBER03\t1\t2.5\t40\t05.03.2003\t812\tBR\tUSD\n" +
                            "1500\tGAZP03\t0\t2.5\t1500\t05.03.2003\t813\tBR\tUSD\n" +
                            "1700\tLKOH03\t1\t2.5\t5\t05.03.2003\t814\tBR\tUSD\n" +
                            "1300\tSIBN03\t1\t2.5\t100\t05.03.2003\t815\tBR\tUSD\n";
    QCOMPARE(CopyAndPaste(all), all);

    QTableView* turnovers = form_->ObDBGrid;
    ClickCell(turnovers, 0, 0);
    const std::string gazp = "Наименование ЦБ \tКуплено \tПродано\tСальдо.\nGAZP03\t0\t1\u00A0500\t-1\u00A0500\n";
    QCOMPARE(CopyAndPaste(gazp), gazp);
  }
};

int main(int argc, char** argv) {
  rts::testing::WmSession session;
  if (!session.Ready()) {
    std::fprintf(stderr, "No window manager: %s\n", session.Failure().c_str());
    return 1;
  }
  qputenv("DISPLAY", session.Display().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  RtsApplication app(argc, argv);
  GridsTest test(session.Display());
  return QTest::qExec(&test, argc, argv);
}

#include "grids_test.moc"
