// The three grids of the main window as an operator works in them: finding
// (forward, back, round the end, not found) in the trade grid, the output
// view and the turnover grid; the turnover grid sorted by a number column;
// the check's differing records coloured on the output view; and the two
// painting faults (the trade grid painted before the show button's first
// message, the output view's record indicator drawn at once).  The clipboard
// and the keyboard focus are tested under a window manager (tests/RTS/wm).
//
// One window and one exported table serve every test but the first read
// after start; the check, which changes the table, comes last.
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "Elastic/gui/TDynamicPanel.h"
#include "RTS/OutputTable.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TDBGrid.h"
#include "Utils/gui/FilenameEdit.h"
#include "tableaccess/Query.h"
#include "tests/RTS/gui/FormFixture.h"

namespace {

// A trade line of the given security, operation, client, quantity,
// transaction and comment (everything else fixed).
std::string Deal(const std::string& sec, const std::string& op, const std::string& client, const std::string& qty,
                 const std::string& trans, const std::string& comment) {
  return fixture::Line({sec, "03", op, "C", client, "FIRM", "2.5", qty, "2.5", "USD", "07/03/2003", trans,
                        "05/03/2003", "10:00:00", "T3", comment});
}

// Types text into a widget, one key at a time, as the keyboard does.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

void Press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(w, &press);
}

// Records, at each message, how many rows the trade grid's view knows.
class RowsAtMessage : public rts::MessagePresenter {
 public:
  explicit RowsAtMessage(QTableView* grid) : grid_(grid), previous_(&rts::CurrentMessagePresenter()) {
    rts::SetMessagePresenter(this);
  }
  ~RowsAtMessage() override { rts::SetMessagePresenter(previous_); }
  int Present(const rts::Message& m) override {
    seen.push_back({m.text, grid_->verticalHeader()->count()});
    return 1;
  }
  std::vector<std::pair<std::string, int>> seen;

 private:
  QTableView* grid_;
  rts::MessagePresenter* previous_;
};

}  // namespace

class TRTSFormGridsTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString report_, out_, savedCwd_;
  std::unique_ptr<TRTSForm> form_;
  char indicatorAfterExport_ = ' ';
  bool focusInViewAfterExport_ = true;

  // A step of a find: a key on the strip's field (or text typed into it),
  // then where the grid's current cell is and what the strip says.
  struct Step {
    const char* what;
    QString typed;  // typed when not empty, else `key` pressed
    int key;
    Qt::KeyboardModifiers modifiers;
    int row, column;
    const char* status;
  };

  void Walk(QTableView* grid, FindStrip* strip, const std::vector<Step>& steps) {
    grid->setCurrentIndex(grid->model()->index(0, 0));
    Press(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(strip->isVisible());
    strip->FindEdit->clear();
    for (const Step& s : steps) {
      if (!s.typed.isEmpty()) Type(strip->FindEdit, s.typed);
      else Press(strip->FindEdit, s.key, s.modifiers);
      QVERIFY2(!strip->Searching(), s.what);
      QCOMPARE(grid->currentIndex().row(), s.row);
      QCOMPARE(grid->currentIndex().column(), s.column);
      QCOMPARE(strip->StatusText(), QString(s.status));
    }
    Press(strip->FindEdit, Qt::Key_Escape);
    QVERIFY(!strip->isVisible());
  }

  QStringList Column(QTableView* grid, int column) {
    QStringList cells;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
      cells << grid->model()->index(r, column).data().toString();
    return cells;
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    fixture::UseFreshConfigHome(dir_);
    TDynamicPanel::setAnimationDelay(0);
    savedCwd_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));  // the turnover tables land here
    report_ = fixture::WriteReport(dir_.path() + "/report.txt", {Deal("SBER", "B1", "1234", "40", "812", "заявка"),
                                                                  Deal("GAZP", "S1", "1500", "1500", "813", "Газпром"),
                                                                  Deal("LKOH", "B1", "1700", "5", "814", "ЛУКОЙЛ"),
                                                                  Deal("SIBN", "B1", "1300", "100", "815", "Сибнефть"),
                                                                  Deal("SIBN", "S1", "1300", "40", "816", "сибнефть"),
                                                                  Deal("RTKM", "B1", "2500", "1", "817", "вне")});
    out_ = dir_.path() + "/OUT.DBF";
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    fixture::ShowMarkedReport(*form_, report_);
    form_->BrokerAccEdit->setText("БРОК");
    form_->OutFilenameEdit->setText(out_);
    form_->BrokerAccEdit->setFocus();
    {
      rts::ScriptedPresenter yes({1});
      fixture::ProgressCloser closer;
      form_->ExportBtn->click();
    }
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 5);
    indicatorAfterExport_ = static_cast<TDBGrid*>(form_->RxDBGrid1)->IndicatorOf(0);
    focusInViewAfterExport_ = form_->RxDBGrid1->hasFocus();
    form_->OborotModeRadioGroup->SetItemIndex(0);
    form_->NewOborotBtnClick();
    QCOMPARE(form_->ObDBGrid->model()->rowCount(), 4);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanupTestCase() {
    form_.reset();
    QDir::setCurrent(savedCwd_);
  }

  // Typing finds without regard to case, Cyrillic included; Enter and F3
  // go on, Shift+F3 back, round the end with a word; not found leaves the
  // current row; the marks stay as they were; Esc gives the grid the focus.
  void findInTheTradeGrid() {
    QTableView* grid = form_->MMVBGrid;
    const size_t marked = form_->MarkedCount();
    QCOMPARE(marked, size_t{5});
    const int comment = rts::Comment;
    Walk(grid, form_->MMVBGridFind,
         {{"typed upper case", "СИБ", 0, {}, 3, comment, ""},
          {"Enter: the next", {}, Qt::Key_Return, {}, 4, comment, ""},
          {"F3: round the end", {}, Qt::Key_F3, {}, 3, comment, "Продолжено с начала"},
          {"Shift+F3: back round the start", {}, Qt::Key_F3, Qt::ShiftModifier, 4, comment, "Продолжено с конца"},
          {"Shift+Enter: back", {}, Qt::Key_Return, Qt::ShiftModifier, 3, comment, ""},
          {"not found: the row stays", "x", 0, {}, 3, comment, "Не найдено"}});
    QCOMPARE(form_->MarkedCount(), marked);
    for (size_t row = 1; row <= 6; ++row) QCOMPARE(form_->IsMarked(row), row <= 5);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);  // the row found, selected
    QCOMPARE(QApplication::focusWidget(), grid);
  }

  // The output view finds what its cells show: the date as day.month.year,
  // never as stored.
  void findInTheOutputView() {
    QTableView* grid = form_->RxDBGrid1;
    const int ticker = 1, date = 5;
    Walk(grid, form_->RxDBGrid1Find,
         {{"typed", "sibn", 0, {}, 3, ticker, ""},
          {"next", {}, Qt::Key_F3, {}, 4, ticker, ""},
          {"next: round the end", {}, Qt::Key_Return, {}, 3, ticker, "Продолжено с начала"},
          {"previous: round the start", {}, Qt::Key_F3, Qt::ShiftModifier, 4, ticker, "Продолжено с конца"}});
    Walk(grid, form_->RxDBGrid1Find, {{"the date as shown", "05.03.2003", 0, {}, 0, date, ""}});
    // Typed key by key, "2003" is found in the date; "20030" no longer is.
    Walk(grid, form_->RxDBGrid1Find, {{"the date as stored", "20030305", 0, {}, 0, date, "Не найдено"}});
    Walk(grid, form_->RxDBGrid1Find, {{"Cyrillic, other case", "брок", 0, {}, 0, 7, ""}});
  }

  // The turnover grid finds its numbers as shown, digit groups and all
  // ("1 500" with a no-break space is found by "1 500" typed).
  void findInTheTurnoverGrid() {
    QTableView* grid = form_->ObDBGrid;
    QCOMPARE(Column(grid, 2).at(0), QString("1\u00A0500"));  // GAZP03: sold 1 500
    Walk(grid, form_->ObDBGridFind,
         {{"typed with a plain blank", "1 500", 0, {}, 0, 2, ""},
          {"next: the only row, round the end", {}, Qt::Key_F3, {}, 0, 2, "Продолжено с начала"},
          {"previous", {}, Qt::Key_F3, Qt::ShiftModifier, 0, 2, "Продолжено с конца"},
          {"not found", "9", 0, {}, 0, 2, "Не найдено"}});
    Walk(grid, form_->ObDBGridFind, {{"a ticker", "sibn", 0, {}, 3, 0, ""}});
  }

  // After an export and after a refresh the output view shows its record
  // indicator at once, before it has the focus.
  void outputViewIndicatorDrawnAtOnce() {
    QVERIFY(!focusInViewAfterExport_);
    QCOMPARE(indicatorAfterExport_, '>');
    form_->BrokerAccEdit->setFocus();
    form_->NewDealBtnClick();
    QVERIFY(!form_->RxDBGrid1->hasFocus());
    QCOMPARE(static_cast<TDBGrid*>(form_->RxDBGrid1)->IndicatorOf(0), '>');
  }

  // The first read after start raises "Не задана дата торгов..." with the
  // grid already showing every trade read.
  void tradeGridPaintedBeforeTheFirstMessage() {
    TRTSForm fresh;
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCOMPARE(fresh.MMVBGrid->verticalHeader()->count(), 1);  // titles and one empty row
    fresh.InFilenameEdit->setText(report_);
    fresh.MinClientEdit->setText("1000");
    fresh.TorgDateEdit->setText("");
    RowsAtMessage messages(fresh.MMVBGrid);
    fresh.OpenBtnClick();
    QCOMPARE(messages.seen.size(), size_t{1});
    QCOMPARE(messages.seen[0].first, std::string("Не задана дата торгов. Сделки не отмечены."));
    QCOMPARE(messages.seen[0].second, 6);
  }

  // A click on a number column's title sorts by its numbers (not their
  // text), the next one the other way, with the mark in the title; the
  // file stays as it was; the turnover button shows the result's own order.
  void sortTheTurnoverGrid() {
    QTableView* grid = form_->ObDBGrid;
    QHeaderView* titles = grid->horizontalHeader();
    QFile table("ShOb.DBF");
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QByteArray before = table.readAll();
    table.close();
    QCOMPARE(Column(grid, 0), QStringList({"GAZP03", "LKOH03", "SBER03", "SIBN03"}));
    auto clickTitle = [&](int column) {
      QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(titles->sectionViewportPosition(column) + 5, titles->height() / 2));
    };
    clickTitle(1);  // "Куплено ": 0, 5, 40, 100 (as text: 0, 100, 40, 5)
    QCOMPARE(Column(grid, 1), QStringList({"0", "5", "40", "100"}));
    QCOMPARE(Column(grid, 0), QStringList({"GAZP03", "LKOH03", "SBER03", "SIBN03"}));
    QCOMPARE(titles->sortIndicatorSection(), 1);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle(1);
    QCOMPARE(Column(grid, 1), QStringList({"100", "40", "5", "0"}));
    QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    clickTitle(3);  // "Сальдо.": -1 500, 5, 40, 60
    QCOMPARE(Column(grid, 0), QStringList({"GAZP03", "LKOH03", "SBER03", "SIBN03"}));
    QCOMPARE(titles->sortIndicatorSection(), 3);
    QVERIFY(table.open(QIODevice::ReadOnly));
    QCOMPARE(table.readAll(), before);
    table.close();

    clickTitle(1);
    QCOMPARE(Column(grid, 0), QStringList({"GAZP03", "LKOH03", "SBER03", "SIBN03"}));
    clickTitle(1);
    QCOMPARE(Column(grid, 0), QStringList({"SIBN03", "SBER03", "LKOH03", "GAZP03"}));
    form_->NewOborotBtnClick();
    QCOMPARE(Column(grid, 0), QStringList({"GAZP03", "LKOH03", "SBER03", "SIBN03"}));
    QCOMPARE(titles->sortIndicatorSection(), -1);
  }

  // A table with one record changed and one added by hand: after the check
  // the two are on colours of their own with the legend in the status bar;
  // F3 in the grid steps from one to the next; a deleted record takes its
  // colour with it; the refresh lets the colours go.
  void checkColoursTheDifferingRecords() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const rts::OutputTablePath t = rts::DeriveOutputTablePath(out_.toStdString());
    rts::TQuery q;
    rts::PointAtOutputTable(q, t);
    q.SetSQL("update " + rts::QuoteIdentifier(t.tableName) + " set QTY=1501 where SDEL='813'");
    q.ExecSQL();
    q.SetSQL("insert into " + rts::QuoteIdentifier(t.tableName) +
             " (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL)"
             " values ('1234','SBER03',1,2.5,3,'20030305','999','BROK','USD')");
    q.ExecSQL();
    q.Close();
    form_->NewDealBtnClick();
    QTableView* grid = form_->RxDBGrid1;
    QAbstractItemModel* m = grid->model();
    QCOMPARE(m->rowCount(), 6);
    {
      rts::ScriptedPresenter messages;
      form_->CheckReportItemClick();
      QCOMPARE(messages.shown().size(), size_t{1});
      QCOMPARE(messages.shown()[0].kind, rts::TMessKind::mkWarning);
    }
    auto back = [&](int row) { return m->index(row, 2).data(Qt::BackgroundRole).value<QColor>(); };
    const QColor changed = back(1), extra = back(5);
    QVERIFY(changed.isValid() && extra.isValid() && changed != extra);
    for (int row : {0, 2, 3, 4}) QVERIFY(!back(row).isValid());
    QCOMPARE(form_->StatusBar1->PanelText(2), QString("Расходятся: 1, лишние: 1, нет в таблице: 0"));

    FindStrip* strip = form_->RxDBGrid1Find;
    grid->setCurrentIndex(m->index(0, 4));
    const struct {
      int row;
      const char* status;
    } steps[] = {{1, "Расхождение 1 из 2"}, {5, "Расхождение 2 из 2"}, {1, "Расхождение 1 из 2, продолжено с начала"}};
    for (const auto& s : steps) {
      Press(grid, Qt::Key_F3);
      QCOMPARE(grid->currentIndex().row(), s.row);
      QCOMPARE(grid->currentIndex().column(), 4);
      QCOMPARE(strip->StatusText(), QString(s.status));
    }
    Press(grid, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(grid->currentIndex().row(), 5);

    QVERIFY(m->removeRows(5, 1));  // the added record deleted
    QCOMPARE(form_->StatusBar1->PanelText(2), QString("Расходятся: 1, лишние: 0, нет в таблице: 0"));
    QCOMPARE(back(1), changed);

    form_->NewDealBtnClick();
    QVERIFY(!back(1).isValid());
    QCOMPARE(form_->StatusBar1->PanelText(2), QString());
    grid->setCurrentIndex(m->index(0, 0));
    Press(grid, Qt::Key_F3);  // nothing to step through: the field is offered
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(QApplication::focusWidget(), strip->FindEdit);
    Press(strip->FindEdit, Qt::Key_Escape);
  }
};

QTEST_MAIN(TRTSFormGridsTest)
#include "TRTSForm_grids_test.moc"
