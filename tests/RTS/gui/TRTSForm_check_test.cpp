// The output view's "Сверить с отчетом" from its context menu, on the table
// the window exported and after a record was changed in the grid (still
// being edited: the check writes it first); the journal line of the
// window's export.
#include <QAction>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include "Elastic/gui/TFansyGradientCaption.h"
#include "UtilPrgs/gui/TProgressForm.h"

#include "Elastic/gui/TDynamicPanel.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "tests/RTS/gui/FormFixture.h"

using fixture::Trade;

class TRTSFormCheckTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString report_, out_;
  std::unique_ptr<TRTSForm> form_;

  // The report read and marked (accounts up to 2000 of 05.03.2003), the
  // output table named: what an export or a check of it needs.
  void ShowReportAndTable() {
    form_->InFilenameEdit->setText(report_);
    form_->MaxClientEdit->setText("2000");
    form_->TorgDateEdit->setText("05.03.2003");
    form_->BrokerAccEdit->setText("БРОК");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    form_->OutFilenameEdit->setText(out_);
  }

  // Opens the view's context menu as a right click does and returns its
  // check item.
  QAction* ContextCheckItem() {
    QWidget* viewport = form_->RxDBGrid1->viewport();
    const QPoint at(20, 20);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &click);
    auto* menu = form_->RxDBGrid1->findChild<QMenu*>("OutPopupMenu");
    if (!menu || !menu->isVisible()) return nullptr;
    auto* item = menu->findChild<QAction*>("CheckReportItem");
    menu->hide();
    return item;
  }

  // The one message a check shows.
  rts::ScriptedPresenter::Shown Check() {
    QAction* item = ContextCheckItem();
    if (!item || !item->isEnabled()) return {rts::TMessKind::mkError, "no check item", {}};
    rts::ScriptedPresenter presenter;
    item->trigger();
    if (presenter.shown().size() != 1) return {rts::TMessKind::mkError, "messages: " + std::to_string(presenter.shown().size()), {}};
    return presenter.shown()[0];
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    fixture::UseFreshConfigHome(dir_);
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + "/state"));
    TDynamicPanel::setAnimationDelay(0);
    report_ = fixture::WriteReport(dir_.path() + "/report.txt",
                                   {Trade("B1", "1234", "10", "12.3456", "1"), Trade("S1", "1500", "7", "2.5", "2"),
                                    Trade("B1", "567,1700", "3", "4", "3"), Trade("B1", "2500", "1", "1", "4")});
    out_ = dir_.path() + "/OUT.DBF";
  }
  void init() {
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void checkItemWaitsForAnOpenView() {
    QAction* item = ContextCheckItem();
    QVERIFY(item);
    QCOMPARE(item->text(), QString("Сверить с отчетом"));
    QVERIFY(!item->isEnabled());
  }

  void exportedTableAgreesAndAChangedRecordIsNamed() {
    QFile::remove(out_);
    ShowReportAndTable();
    {
      rts::ScriptedPresenter yes({1});
      fixture::ProgressCloser closer;
      form_->ExportBtn->click();
    }
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);

    // The journal's last line names the table with the SHA-256 of its bytes.
    QFile journal(dir_.path() + "/state/rts/journal.jsonl");
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = journal.readAll().trimmed().split('\n');
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    QFile table(out_);
    QVERIFY(table.open(QIODevice::ReadOnly));
    QCOMPARE(last["table"].toString(), out_);
    QCOMPARE(last["table_sha256"].toString(),
             QString(QCryptographicHash::hash(table.readAll(), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(last["report"].toString(), report_);
    QCOMPARE(last["program"].toString(), QString("rts"));
    QCOMPARE(last["written"].toInt(), 4);

    const auto agree = Check();
    QCOMPARE(agree.kind, rts::TMessKind::mkInformation);
    QVERIFY2(agree.text.find("Таблица совпадает с отчетом: 4 записи.") != std::string::npos, agree.text.c_str());
    QCOMPARE(agree.details.front(), std::string("По счетам (отчет / таблица):"));

    // A quantity changed in the grid and not yet posted.
    QAbstractItemModel* m = form_->RxDBGrid1->model();
    QVERIFY(m->setData(m->index(0, 4), "11"));
    const auto differ = Check();
    QCOMPARE(differ.kind, rts::TMessKind::mkWarning);
    QVERIFY2(differ.text.find("1 расхождение") != std::string::npos, differ.text.c_str());
    QVERIFY2(differ.details.front().find("QTY по отчету 10, в таблице 11") != std::string::npos,
             differ.details.front().c_str());
  }

  void theCheckCountsInTheProgressWindowAndStopsAtItsCancel() {
    // The table and the report of the test above, still in the window's fields.
    ShowReportAndTable();
    form_->NewDealBtn->click();
    QAction* item = ContextCheckItem();
    QVERIFY(item && item->isEnabled());
    // "Отмена" pressed as soon as the progress window shows.
    QString caption;
    QTimer cancel;
    cancel.setInterval(0);
    connect(&cancel, &QTimer::timeout, [&caption] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() != "ProgressForm") continue;
        if (auto* c = w->findChild<TFansyGradientCaption*>()) caption = c->FormCaption();
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>("CloseBtn"))
          if (b->isEnabled() && b->text().contains("Отмена")) b->click();
      }
    });
    cancel.start();
    const size_t from = TRTSForm::CheckProgressFrom();
    TRTSForm::SetCheckProgressFrom(1);  // the progress window for this small table too
    rts::ScriptedPresenter presenter;
    item->trigger();
    TRTSForm::SetCheckProgressFrom(from);
    cancel.stop();
    QVERIFY2(caption.contains("Сверка таблицы OUT"), qPrintable(caption));
    QCOMPARE(presenter.shown().size(), size_t{0});  // cancelled: no verdict
    QCOMPARE(TProgressForm::OpenCount(), 0);
  }

  void aTableWithoutItsReportIsNotChecked() {
    form_->OutFilenameEdit->setText(out_);
    form_->NewDealBtn->click();
    QVERIFY(form_->RxDBGrid1->model()->rowCount() > 0);
    const auto shown = Check();
    QCOMPARE(shown.kind, rts::TMessKind::mkError);
    QVERIFY2(shown.text.find("Отчет не прочитан") != std::string::npos, shown.text.c_str());
  }
};

QTEST_MAIN(TRTSFormCheckTest)
#include "TRTSForm_check_test.moc"
