// The turnover view of the main window: the button and the mode, the grid's
// columns, titles and number format, the count in StatusBar1, the navigator
// on the turnover grid, and the output view around a run.
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "RTS/OutputTable.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/TDBGrid.h"
#include "RTS/gui/TDBNavigator.h"
#include "Utils/gui/FilenameEdit.h"
#include "tableaccess/Query.h"
#include "tests/RTS/gui/FormFixture.h"

namespace {

struct Trade {
  const char* client;
  const char* ticker;
  double operType, qty;
};

// An output table at `path` holding `trades`.
void WriteOutput(const QString& path, const std::vector<Trade>& trades) {
  QFile::remove(path);
  QVERIFY(rts::CreateOutputTable(path.toStdString()));
  const rts::OutputTablePath t = rts::DeriveOutputTablePath(path.toStdString());
  rts::TQuery ins;
  rts::PointAtOutputTable(ins, t);
  ins.SetSQL("insert into " + rts::QuoteIdentifier(t.tableName) +
             " (CLIENTID,TICKER,OPERTYPE,QTY) values (:CLIENTID,:TICKER,:OPERTYPE,:QTY)");
  for (const Trade& tr : trades) {
    ins.SetParamText("CLIENTID", tr.client);
    ins.SetParamText("TICKER", tr.ticker);
    ins.SetParamNumber("OPERTYPE", tr.operType);
    ins.SetParamNumber("QTY", tr.qty);
    ins.ExecSQL();
  }
}

const std::vector<Trade> kWorkedExample = {
    {"7", "AAA", 1, 100}, {"7", "AAA", 0, 40}, {"8", "BBB", 1, 10}, {"8", "AAA", 1, 5}, {"7", "CCC", 0, 30}};

}  // namespace

class TRTSFormTurnoverTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString ini_, out_, savedCwd_;
  std::unique_ptr<TRTSForm> form_;

  QAbstractItemModel* Grid() const { return form_->ObDBGrid->model(); }
  QString Cell(int row, int column) const { return Grid()->index(row, column).data().toString(); }
  QString Title(int column) const { return Grid()->headerData(column, Qt::Horizontal).toString(); }
  QStringList Row(int row) const {
    QStringList cells;
    for (int c = 0; c < Grid()->columnCount(); ++c) cells << Cell(row, c);
    return cells;
  }

  // Chooses the mode and presses the button.
  void Run(int mode) {
    form_->OborotModeRadioGroup->SetItemIndex(mode);
    form_->NewOborotBtn->click();
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    ini_ = fixture::UseFreshConfigHome(dir_);
    // The result tables land in the working folder.
    savedCwd_ = QDir::currentPath();
    QDir().mkpath(dir_.path() + "/work");
    QVERIFY(QDir::setCurrent(dir_.path() + "/work"));
    out_ = dir_.path() + "/OUT.DBF";
  }
  void cleanupTestCase() { QDir::setCurrent(savedCwd_); }
  void init() {
    QFile::remove(ini_);
    QFile::remove("ShOb.DBF");
    QFile::remove("CLOb.DBF");
    WriteOutput(out_, kWorkedExample);
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->OutFilenameEdit->setText(out_);
  }
  void cleanup() { form_.reset(); }

  void bySecurity() {
    rts::ScriptedPresenter messages;
    Run(0);
    QVERIFY(messages.texts().empty());
    QVERIFY(QFile::exists("ShOb.DBF"));
    QCOMPARE(Grid()->columnCount(), 4);
    QCOMPARE(Grid()->rowCount(), 3);
    QCOMPARE(Row(0), QStringList({"AAA", "105", "40", "65"}));
    QCOMPARE(Row(1), QStringList({"BBB", "10", "0", "10"}));
    QCOMPARE(Row(2), QStringList({"CCC", "0", "30", "-30"}));
    // Titles centred and exactly as given, trailing blanks and full stop kept.
    const QStringList titles = {"Наименование ЦБ ", "Куплено ", "Продано", "Сальдо."};
    const int widths[] = {125, 65, 65, 65};
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(Title(c), titles[c]);
      QCOMPARE(Grid()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
               Qt::Alignment(Qt::AlignCenter));
      QCOMPARE(form_->ObDBGrid->horizontalHeader()->sectionSize(c), widths[c]);
    }
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("3"));
    // The turnovers are not for editing.
    QVERIFY(!(Grid()->flags(Grid()->index(0, 1)) & Qt::ItemIsEditable));
  }

  void byClientAccount() {
    rts::ScriptedPresenter messages;
    Run(0);
    Run(1);
    QVERIFY(messages.texts().empty());
    QCOMPARE(Grid()->columnCount(), 5);
    QCOMPARE(Title(0), QString("Номер "));
    QCOMPARE(Title(1), QString("Наименование ЦБ "));
    QCOMPARE(form_->ObDBGrid->horizontalHeader()->sectionSize(0), 45);
    QCOMPARE(form_->ObDBGrid->horizontalHeader()->sectionSize(1), 125);
    QCOMPARE(Grid()->rowCount(), 4);
    QCOMPARE(Row(0), QStringList({"7", "AAA", "100", "40", "60"}));
    QCOMPARE(Row(1), QStringList({"7", "CCC", "0", "30", "-30"}));
    QCOMPARE(Row(2), QStringList({"8", "AAA", "5", "0", "5"}));
    QCOMPARE(Row(3), QStringList({"8", "BBB", "10", "0", "10"}));
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("4"));
    // Back to the mode by security: the columns follow.
    Run(0);
    QCOMPARE(Grid()->columnCount(), 4);
    QCOMPARE(form_->ObDBGrid->horizontalHeader()->sectionSize(0), 125);
  }

  void wholeNumbersWithDigitGroups() {
    // Digit groups separated by a no-break space, as Russian writes them.
    auto grouped = [](QString s) { return s.replace(' ', QChar(0x00A0)); };
    QCOMPARE(WholeNumberText(1234567.5), grouped("1 234 568"));
    QCOMPARE(WholeNumberText(-1234567.5), grouped("-1 234 568"));
    QCOMPARE(WholeNumberText(999.49), QString("999"));
    QCOMPARE(WholeNumberText(2.5), QString("3"));
    QCOMPARE(WholeNumberText(-0.4), QString("0"));
    WriteOutput(out_, {{"1", "BIG", 1, 1234567.5}, {"1", "BIG", 0, 0.25}});
    rts::ScriptedPresenter messages;
    Run(0);
    QCOMPARE(Row(0), QStringList({"BIG", grouped("1 234 568"), "0", grouped("1 234 567")}));
    QCOMPARE(Grid()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
             Qt::Alignment(Qt::AlignRight));
  }

  void noModeDoesNothing() {
    rts::ScriptedPresenter messages;
    form_->StatusBar1->SetPanelText(1, "old");
    Run(-1);
    QVERIFY(messages.texts().empty());
    QCOMPARE(Grid()->rowCount(), 0);
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("old"));
    QVERIFY(!QFile::exists("ShOb.DBF"));
  }

  void failuresKeepTheCountAndEmptyTheGridOnlyWhenItsFileWasReplaced() {
    rts::ScriptedPresenter messages;
    Run(0);
    // A missing output table: the previous result stays shown.
    form_->OutFilenameEdit->setText(dir_.path() + "/NONE.DBF");
    Run(0);
    QCOMPARE(messages.texts(), std::vector<std::string>{"Не могу открыть запрос"});
    QCOMPARE(Grid()->rowCount(), 3);
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("3"));
    // A sum the result field cannot hold: the file was replaced, the grid
    // that showed it is left empty, the count stays.
    messages.clear();
    WriteOutput(dir_.path() + "/HUGE.DBF", {{"7", "AAA", 1, 9e13}, {"8", "AAA", 1, 9e13}});
    form_->OutFilenameEdit->setText(dir_.path() + "/HUGE.DBF");
    Run(0);
    QCOMPARE(messages.texts(), std::vector<std::string>{"Ошибка при расчете оборотов"});
    QCOMPARE(Grid()->rowCount(), 0);
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("3"));
  }

  // The output table is the file named: TURN.txt, not TURN.DBF beside it.
  void theFileNamedIsRead() {
    WriteOutput(dir_.path() + "/TURN.txt", kWorkedExample);
    WriteOutput(dir_.path() + "/TURN.DBF", {{"9", "ZZZ", 0, 1}});
    form_->OutFilenameEdit->setText(dir_.path() + "/TURN.txt");
    rts::ScriptedPresenter messages;
    Run(0);
    QCOMPARE(Row(0), QStringList({"AAA", "105", "40", "65"}));
    Run(1);
    QCOMPARE(Row(0), QStringList({"7", "AAA", "100", "40", "60"}));
    form_->NewDealBtnClick();
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 5);
    QVERIFY(messages.texts().empty());
  }

  void navigatorOnTheTurnoverGrid() {
    rts::ScriptedPresenter messages;
    Run(1);
    QTableView* grid = form_->ObDBGrid;
    grid->setFocus();
    QTRY_COMPARE(form_->DBNavigator1->DataSource(), grid);
    TDBNavigator* nav = form_->DBNavigator1;
    nav->BtnClick(TDBNavigator::nbFirst);
    nav->BtnClick(TDBNavigator::nbNext);
    nav->BtnClick(TDBNavigator::nbNext);
    QCOMPARE(grid->currentIndex().row(), 2);
    // The indicator marks the current row, as in the output grid.
    auto* indicated = qobject_cast<TDBGrid*>(grid);
    QVERIFY(indicated);
    QCOMPARE(indicated->IndicatorOf(2), '>');
    QCOMPARE(indicated->IndicatorOf(1), ' ');
    // No inserts, edits or deletes on the results: their buttons are
    // disabled, and pressing them anyway asks nothing and changes nothing.
    for (auto b : {TDBNavigator::nbInsert, TDBNavigator::nbDelete, TDBNavigator::nbEdit,
                   TDBNavigator::nbPost, TDBNavigator::nbCancel}) {
      QVERIFY(!nav->ButtonOf(b)->isEnabled());
      nav->BtnClick(b);
    }
    for (auto b : {TDBNavigator::nbFirst, TDBNavigator::nbNext, TDBNavigator::nbRefresh})
      QVERIFY(nav->ButtonOf(b)->isEnabled());
    QVERIFY(messages.texts().empty());
    QCOMPARE(Grid()->rowCount(), 4);
    for (QWidget* editor : grid->viewport()->findChildren<QLineEdit*>()) QVERIFY(!editor->isVisible());
    // Refresh reads the result again and keeps the place.
    form_->StatusBar1->SetPanelText(1, "old");
    nav->BtnClick(TDBNavigator::nbRefresh);
    QCOMPARE(form_->StatusBar1->PanelText(1), QString("4"));
    QCOMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString(""));
    // Back in the output grid the buttons work again.
    form_->RxDBGrid1->setFocus();
    QTRY_COMPARE(nav->DataSource(), form_->RxDBGrid1);
    QVERIFY(nav->ButtonOf(TDBNavigator::nbInsert)->isEnabled());
    QVERIFY(nav->ButtonOf(TDBNavigator::nbDelete)->isEnabled());
    QVERIFY(nav->ButtonOf(TDBNavigator::nbEdit)->isEnabled());
  }

  // The output view stops following its query during the run and follows it
  // again afterwards; a value being typed into it is posted first, so the
  // turnovers count what the operator sees.
  void outputViewAroundTheRun() {
    rts::ScriptedPresenter messages;
    form_->NewDealBtnClick();
    QTableView* view = form_->RxDBGrid1;
    QCOMPARE(view->model()->rowCount(), 5);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("5"));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    view->setFocus();
    const QModelIndex qty = view->model()->index(0, 4);  // QTY of 7 AAA bought 100
    view->setCurrentIndex(qty);
    view->edit(qty);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText("50");
    Run(0);
    QVERIFY(messages.texts().empty());
    QCOMPARE(Row(0), QStringList({"AAA", "55", "40", "15"}));
    QVERIFY(view->updatesEnabled());
    QCOMPARE(view->model()->rowCount(), 5);
    QCOMPARE(view->model()->index(0, 4).data().toString().trimmed().toDouble(), 50.0);
    QCOMPARE(view->currentIndex().row(), 0);
  }
};

QTEST_MAIN(TRTSFormTurnoverTest)
#include "TRTSForm_turnover_test.moc"
