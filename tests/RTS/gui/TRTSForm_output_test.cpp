// The road of one export through the main window, the output table view
// (refresh, file dialog, editing through the navigator), the navigator
// following the grid entered last, and the collapsing panels.
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include "Elastic/gui/TDynamicPanel.h"
#include "MakeDBF/MakeDBF.h"
#include "RTS/OutputTable.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TDBGrid.h"
#include "RTS/gui/TDBNavigator.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "Utils/Convert.h"
#include "tableaccess/Query.h"
#include "tests/HeldTable.h"
#include "tests/RTS/gui/FormFixture.h"

using fixture::Trade;

class TRTSFormOutputTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString report_, ini_;
  std::unique_ptr<TRTSForm> form_;

  QString OutCell(int row, int column) {
    QAbstractItemModel* m = form_->RxDBGrid1->model();
    return m->index(row, column).data().toString().trimmed();
  }

  // Reads the report, marks everything up to account 2000 and exports into
  // `out` (a new file: the question is answered "Да").
  void Export(const QString& out) {
    form_->InFilenameEdit->setText(report_);
    form_->MaxClientEdit->setText("2000");
    form_->TorgDateEdit->setText("05.03.2003");
    form_->BrokerAccEdit->setText("БРОК");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    form_->OutFilenameEdit->setText(out);
    rts::ScriptedPresenter presenter({1});
    fixture::ProgressCloser closer;
    form_->ExportBtn->click();
    QCOMPARE(presenter.texts(), std::vector<std::string>{("Создать файл " + out + " ?").toStdString()});
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    ini_ = fixture::UseFreshConfigHome(dir_);
    TDynamicPanel::setAnimationDelay(0);
    report_ = fixture::WriteReport(dir_.path() + "/report.txt",
                                   {Trade("B1", "1234", "10", "12.3456", "1"),
                                    Trade("S1", "1500", "7", "2.5", "2"),
                                    Trade("B1", "567,1700", "3", "4", "3"),
                                    Trade("B1", "2500", "1", "1", "4")});
  }
  void init() {
    QFile::remove(ini_);  // every test starts from the layout's values
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void exportShowsTheTable() {
    const QString out = dir_.path() + "/OUT.DBF";
    QFile::remove(out);
    Export(out);
    QVERIFY(QFile::exists(out));
    QAbstractItemModel* m = form_->RxDBGrid1->model();
    QCOMPARE(m->rowCount(), 4);  // 1234, 1500, 567 and 1700
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));
    QCOMPARE(form_->DBNavigator1->DataSource(), form_->RxDBGrid1);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Клиент"));
    QCOMPARE(m->headerData(7, Qt::Horizontal).toString(), QString("Брокер"));
    QCOMPARE(form_->RxDBGrid1->horizontalHeader()->sectionSize(1), 100);
    QCOMPARE(form_->RxDBGrid1->horizontalHeader()->sectionSize(7), 125);
    QCOMPARE(OutCell(0, 0), QString("1234"));
    QCOMPARE(OutCell(0, 3).toDouble(), 12.346);
    QCOMPARE(OutCell(0, 4).toDouble(), 10.0);
    QCOMPARE(OutCell(0, 7), QString("БРОК"));
    QCOMPARE(OutCell(1, 2).toDouble(), 0.0);  // S1
    QCOMPARE(OutCell(2, 2).toDouble(), 1.0);  // P1

    // The main window is given back once the progress window is gone.
    QVERIFY(form_->isEnabled());
  }

  void nothingMarkedKeepsTheViewOpen() {
    const QString out = dir_.path() + "/KEEP.DBF";
    QFile::remove(out);
    Export(out);
    form_->MaxClientEdit->setText("1");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    rts::ScriptedPresenter presenter;
    form_->ExportBtnClick();
    QCOMPARE(presenter.texts(), std::vector<std::string>{"Нет отмеченных сделок!"});
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
  }

  // A table an export (any writer) holds: the refresh says it is busy under
  // the heading of a failed open, the view stays closed and the count as it
  // was; once the writer lets go, the refresh shows the table.
  void refreshOfATableAWriterHoldsSaysBusy() {
    const QString out = dir_.path() + "/BUSY.DBF";
    QFile::remove(out);
    Export(out);
    form_->StatusBar1->SetPanelText(0, "old");
    {
      rts::testing::HeldTable writer(out.toStdString());
      rts::ScriptedPresenter presenter;
      form_->NewDealBtn->click();
      QCOMPARE(presenter.texts(), std::vector<std::string>{"Не могу открыть файл"});
      const std::string detail = presenter.shown()[0].details.at(0);
      QVERIFY2(detail.find("таблица BUSY (") != std::string::npos &&
                   detail.find("таблица занята другой программой") != std::string::npos,
               detail.c_str());
      QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 0);
      QCOMPARE(form_->StatusBar1->PanelText(0), QString("old"));
    }
    rts::ScriptedPresenter presenter;
    form_->NewDealBtn->click();
    QVERIFY(presenter.shown().empty());
    QVERIFY(form_->RxDBGrid1->model()->rowCount() > 0);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString::number(form_->RxDBGrid1->model()->rowCount()));
  }

  void refreshAndFileDialogPointTheView() {
    const QString out = dir_.path() + "/VIEW.DBF";
    QFile::remove(out);
    Export(out);
    form_->StatusBar1->SetPanelText(0, "old");

    // Refresh on a name without a file: the engine's failure under its heading.
    form_->OutFilenameEdit->setText(dir_.path() + "/MISSING.DBF");
    {
      rts::ScriptedPresenter presenter;
      form_->NewDealBtn->click();
      QCOMPARE(presenter.texts(), std::vector<std::string>{"Не могу открыть файл"});
      QVERIFY(!presenter.shown()[0].details.empty());
      QCOMPARE(form_->StatusBar1->PanelText(0), QString("old"));
    }

    // The file dialog: cancelling changes nothing; choosing the table opens
    // it at once but leaves the count; refresh shows the count.
    QString answer;
    bool accept = false;
    form_->OutFilenameEdit->setDialogRunner([&](TFilenameEdit*, QString& name) {
      name = answer;
      return accept;
    });
    answer = out;
    form_->OutFilenameEdit->browse();
    QCOMPARE(form_->OutFilenameEdit->text(), dir_.path() + "/MISSING.DBF");
    accept = true;
    form_->OutFilenameEdit->browse();
    QCOMPARE(form_->OutFileName, out.toStdString());
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("old"));
    form_->NewDealBtnClick();
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));

    // Typing a name changes OutFileName but not the view.
    form_->OutFilenameEdit->setText("\"/elsewhere/X.DBF\"");
    QCOMPARE(form_->OutFileName, std::string("\"/elsewhere/X.DBF\""));
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
  }

  // Output names that are no plain SQL identifier, in a folder with blanks:
  // the export fills them, the view opens on them, the refresh reads them.
  void tablesOfAnyNameExportViewAndRefresh_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"05032003.dbf", "out.2024.dbf", "day-1.dbf", "my out.dbf", "выход.dbf", "a\"b.dbf"})
      QTest::newRow(name) << QString::fromUtf8(name);
  }
  void tablesOfAnyNameExportViewAndRefresh() {
    QFETCH(QString, name);
    QDir().mkpath(dir_.path() + "/day files");
    const QString out = dir_.path() + "/day files/" + name;
    QFile::remove(out);
    Export(out);
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));
    QCOMPARE(OutCell(3, 0), QString("1700"));
    form_->StatusBar1->SetPanelText(0, "old");
    {
      rts::ScriptedPresenter presenter;
      form_->NewDealBtn->click();
      QCOMPARE(presenter.texts(), std::vector<std::string>{});
    }
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
  }

  // The file named is the table: SAME.txt is exported into, emptied, shown,
  // refreshed and edited, and SAME.DBF beside it stays byte for byte.
  void theFileNamedIsTheTableAndNoOther() {
    const QString neighbour = dir_.path() + "/SAME.DBF", out = dir_.path() + "/SAME.txt";
    QFile::remove(neighbour);
    QFile::remove(out);
    Export(neighbour);
    const std::string kept = rts::testing::ReadBytes(neighbour.toStdString());
    auto records = [&] {  // the records not flagged deleted
      const std::string bytes = rts::testing::ReadBytes(out.toStdString());
      int live = 0;
      for (size_t at = 417; bytes.size() > 8 && at < 417 + 171u * static_cast<unsigned char>(bytes[4]); at += 171)
        live += at < bytes.size() && bytes[at] == ' ';
      return live;
    };

    Export(out);
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));
    QCOMPARE(records(), 4);
    QVERIFY(rts::testing::ReadBytes(neighbour.toStdString()) == kept);

    form_->WriteModeRadioGroup->SetItemIndex(0);  // "Сначала": emptied and filled again
    {
      rts::ScriptedPresenter presenter({1});
      fixture::ProgressCloser closer;
      form_->ExportBtn->click();
      QCOMPARE(presenter.texts(),
               std::vector<std::string>{"Выходной файл существует и будет перезаписан, продолжать?"});
    }
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
    QCOMPARE(records(), 4);
    QVERIFY(rts::testing::ReadBytes(neighbour.toStdString()) == kept);

    form_->StatusBar1->SetPanelText(0, "old");
    {
      rts::ScriptedPresenter presenter;
      form_->NewDealBtn->click();
      QCOMPARE(presenter.texts(), std::vector<std::string>{});
    }
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("4"));
    QVERIFY(form_->RxDBGrid1->model()->removeRows(0, 1));
    QCOMPARE(records(), 3);
    QVERIFY(rts::testing::ReadBytes(neighbour.toStdString()) == kept);

    // A folder named as the output is refused before anything is asked.
    form_->OutFilenameEdit->setText(dir_.path());
    rts::ScriptedPresenter presenter({1});
    form_->ExportBtn->click();
    QCOMPARE(presenter.texts(),
             std::vector<std::string>{("Выходной файл " + dir_.path() + " не может быть таблицей: это папка")
                                          .toStdString()});
  }

  // The window checks in the core's order: a trade date that is no date
  // fails before any question, a table of another layout after the
  // question and before anything is emptied; the file stays as it was.
  void failuresBeforeTheTableLeaveItAsItWas() {
    const QString out = dir_.path() + "/FIRST.DBF";
    QFile::remove(out);
    Export(out);
    const std::string before = rts::testing::ReadBytes(out.toStdString());
    form_->WriteModeRadioGroup->SetItemIndex(0);
    form_->TorgDateEdit->setText("31.02.2003");
    {
      rts::ScriptedPresenter presenter({1});
      bool thrown = false;
      try {
        form_->ExportBtnClick();
      } catch (const rts::EConvertError& e) {
        thrown = true;
        QCOMPARE(std::string(e.what()), std::string("'31.02.2003' не является датой"));
      }
      QVERIFY(thrown);
      QCOMPARE(presenter.texts(), std::vector<std::string>{});
    }
    QVERIFY(rts::testing::ReadBytes(out.toStdString()) == before);

    form_->TorgDateEdit->setText("05.03.2003");
    std::vector<rts::TableField> fields(rts::OutputTableFields.begin(), rts::OutputTableFields.end());
    fields[3] = {"PRICE", 'N', 20, 2};
    QFile::remove(out);
    QVERIFY(rts::CreateDbfTable(rts::Utf8ToCp1251(out.toStdString()), fields));
    const std::string other = rts::testing::ReadBytes(out.toStdString());
    rts::ScriptedPresenter presenter({1});
    form_->ExportBtnClick();
    QCOMPARE(presenter.texts(), (std::vector<std::string>{"Выходной файл существует и будет перезаписан, продолжать?",
                                                          "Файл не соответствует  формату!"}));
    QCOMPARE(presenter.shown()[1].details,
             std::vector<std::string>{"поле 4 PRICE N(20,2): экспорт записывает PRICE N(20,5)"});
    QVERIFY(rts::testing::ReadBytes(out.toStdString()) == other);
  }

  // Records the table refuses (accounts longer than CLIENTID) are told in
  // one report at the end, naming each; the others are written and shown.
  void refusedRecordsAreToldOnce() {
    const QString out = dir_.path() + "/LONG.DBF";
    QFile::remove(out);
    form_->InFilenameEdit->setText(fixture::WriteReport(
        dir_.path() + "/long.txt",
        {Trade("B1", "1234", "10", "1", "1"), Trade("B1", "12345678901234567890", "1", "1", "2"),
         Trade("S1", "1500", "2", "1", "3"), Trade("S1", "12345678901234567891", "1", "1", "4")}));
    form_->MinClientEdit->setText("1000");
    form_->TorgDateEdit->setText("05.03.2003");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QCOMPARE(form_->MarkedCount(), size_t(4));
    form_->OutFilenameEdit->setText(out);
    rts::ScriptedPresenter presenter({1, 1});
    fixture::ProgressCloser closer;
    form_->ExportBtn->click();
    QCOMPARE(presenter.texts(), (std::vector<std::string>{("Создать файл " + out + " ?").toStdString(),
                                                          "Ошибка записи в выходной файл"}));
    const std::vector<std::string>& details = presenter.shown()[1].details;
    QCOMPARE(details.size(), size_t(3));
    QCOMPARE(details[0], std::string("Не записано записей: 2 из 4"));
    QVERIFY(details[1].rfind("Счет 12345678901234567890, ЦБ SEC01, транзакция 2: ", 0) == 0);
    QVERIFY(details[2].rfind("Счет 12345678901234567891, ЦБ SEC01, транзакция 4: ", 0) == 0);
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 2);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("2"));
  }

  // The browse button of the output field opens a save-style dialog: a new
  // table can be named by browsing, and nothing is asked about overwriting
  // (the export asks its own questions).  A missing file leaves the view.
  void outputFileDialogAcceptsANewName() {
    const QString existing = dir_.path() + "/THERE.DBF";
    QFile::remove(existing);
    Export(existing);
    const QString fresh = dir_.path() + "/NEW.DBF";
    QFile::remove(fresh);
    for (const QString& name : {fresh, existing}) {
      form_->OutFilenameEdit->setText("");
      bool checked = false, asked = false, acted = false;
      QTimer poll;
      poll.setInterval(10);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {  // a question or a complaint
          asked = true;
          QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
          return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || !dialog->isVisible()) return;
        if (acted) {  // still open after accepting: give up
          QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
          return;
        }
        acted = true;
        checked = dialog->acceptMode() == QFileDialog::AcceptSave &&
                  dialog->fileMode() == QFileDialog::AnyFile;
        // The operator types the name into the dialog's field.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(field);
        field->setText(name);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      });
      poll.start();
      rts::ScriptedPresenter presenter;
      form_->OutFilenameEdit->button()->click();
      poll.stop();
      QVERIFY(checked);
      QVERIFY(!asked);
      QCOMPARE(form_->OutFilenameEdit->text(), name);
      QCOMPARE(form_->OutFileName, name.toStdString());
      QVERIFY(presenter.texts().empty());
      QVERIFY(!QFile::exists(fresh));  // choosing a name creates nothing
    }
    // The existing table was opened by the dialog's handler, the new name not.
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 4);
  }

  void navigatorEditsTheOutputTable() {
    const QString out = dir_.path() + "/EDIT.DBF";
    QFile::remove(out);
    Export(out);
    QTableView* grid = form_->RxDBGrid1;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    TDBNavigator* nav = form_->DBNavigator1;

    // An inserted record left empty is dropped when the grid loses the focus.
    nav->BtnClick(TDBNavigator::nbInsert);
    QCOMPARE(grid->model()->rowCount(), 5);
    form_->MMVBGrid->setFocus();
    QTRY_COMPARE(grid->model()->rowCount(), 4);

    // An inserted record that was filled in stays.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()));
    nav->BtnClick(TDBNavigator::nbInsert);
    QCOMPARE(grid->model()->rowCount(), 5);
    QTRY_VERIFY(QApplication::focusWidget() && grid->viewport()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), "9999");  // into the open cell
    nav->BtnClick(TDBNavigator::nbPost);
    form_->MMVBGrid->setFocus();
    QTest::qWait(20);
    QCOMPARE(grid->model()->rowCount(), 5);

    // Delete asks first; "Нет" keeps the record.
    grid->setCurrentIndex(grid->model()->index(4, 0));
    {
      rts::ScriptedPresenter presenter({0});
      nav->BtnClick(TDBNavigator::nbDelete);
      QCOMPARE(presenter.texts().size(), size_t(1));
      QCOMPARE(grid->model()->rowCount(), 5);
    }
    {
      rts::ScriptedPresenter presenter({1});
      nav->BtnClick(TDBNavigator::nbDelete);
      QCOMPARE(grid->model()->rowCount(), 4);
    }
    // The grid's own keys: Insert adds a record, Ctrl+Delete deletes after asking.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(grid->model()->rowCount(), 5);
    form_->MMVBGrid->setFocus();
    QTRY_COMPARE(grid->model()->rowCount(), 4);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    grid->setCurrentIndex(grid->model()->index(3, 0));
    {
      rts::ScriptedPresenter presenter({1});
      QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
      QCOMPARE(presenter.texts().size(), size_t(1));
      QCOMPARE(grid->model()->rowCount(), 3);
    }

    // The file holds what the view shows: the navigator's refresh reads it again.
    form_->StatusBar1->SetPanelText(0, "old");
    nav->BtnClick(TDBNavigator::nbRefresh);
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("3"));
    QCOMPARE(grid->model()->index(2, 0).data().toString().trimmed(), QString("567"));
  }

  // Editing follows the record buffer of a data grid: a record's edits are
  // kept until it is posted (moving to another record, or "✓") and go whole
  // with Esc or "✕"; dates are day.month.year on screen, YYYYMMDD in the
  // file; the indicator column marks the current record and its state.
  void outputViewEditsFollowTheRecordBuffer() {
    const QString out = dir_.path() + "/BUF.DBF";
    QFile::remove(out);
    Export(out);
    auto* grid = static_cast<TDBGrid*>(form_->RxDBGrid1);
    QAbstractItemModel* m = grid->model();
    TDBNavigator* nav = form_->DBNavigator1;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    grid->setCurrentIndex(m->index(0, 0));
    QCOMPARE(grid->IndicatorOf(0), '>');
    QCOMPARE(grid->IndicatorOf(1), ' ');
    auto stored = [&](const char* field, int record) {
      rts::TQuery q;
      q.SetDatabaseName(dir_.path().toStdString());
      q.SetSQL(std::string("select ") + field + " from BUF where rowid=" + std::to_string(record));
      q.Open();
      return QString::fromStdString(rts::Cp1251ToUtf8(q.FieldText(0)));
    };
    // Types `text` into the current cell and presses Enter.
    auto type = [&](int row, int column, const QString& text) {
      grid->setCurrentIndex(m->index(row, column));
      QTest::keyClick(grid, Qt::Key_F2);
      QTRY_VERIFY(QApplication::focusWidget() != grid);
      QWidget* editor = QApplication::focusWidget();
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(editor, text);
      QTest::keyClick(editor, Qt::Key_Return);
      QTRY_VERIFY(QApplication::focusWidget() == grid);  // the cell is committed after the key
    };

    // Enter keeps the value in the record; the file is written on posting.
    type(0, 0, "7777");
    QCOMPARE(OutCell(0, 0), QString("7777"));
    QCOMPARE(grid->IndicatorOf(0), 'I');
    {  // the mark is drawn in the current record's row only
      QHeaderView* marks = grid->verticalHeader();
      const QImage img = marks->viewport()->grab().toImage();
      const int scale = static_cast<int>(img.devicePixelRatio());
      auto inked = [&](int row) {
        const int top = marks->sectionViewportPosition(row);
        for (int y = top + 2; y < top + marks->sectionSize(row) - 2; ++y)
          for (int x = 1; x < marks->width() - 2; ++x)
            if (qGray(img.pixel(x * scale, y * scale)) < 80) return true;
        return false;
      };
      QVERIFY(inked(0));
      QVERIFY(!inked(1));
    }
    QCOMPARE(stored("CLIENTID", 1), QString("1234"));
    QTest::keyClick(grid, Qt::Key_Escape);  // the record's edits go
    QCOMPARE(OutCell(0, 0), QString("1234"));
    QCOMPARE(grid->IndicatorOf(0), '>');

    type(0, 0, "7777");
    type(0, 1, "NEWT");
    QCOMPARE(stored("TICKER", 1), QString("SEC01"));
    QTest::keyClick(grid, Qt::Key_Down);  // leaving the record posts it
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(stored("CLIENTID", 1), QString("7777"));
    QCOMPARE(stored("TICKER", 1), QString("NEWT"));
    QCOMPARE(grid->IndicatorOf(0), ' ');
    QCOMPARE(grid->IndicatorOf(1), '>');

    // Dates: shown and typed as day.month.year, stored as YYYYMMDD; a text
    // that is no date is refused with the message and the value stays.
    QCOMPARE(OutCell(1, 5), QString("05.03.2003"));
    {
      rts::ScriptedPresenter presenter;
      type(1, 5, "31.02.2003");
      QCOMPARE(presenter.texts(), std::vector<std::string>{"'31.02.2003' не является датой"});
      QCOMPARE(OutCell(1, 5), QString("05.03.2003"));
      QCOMPARE(grid->IndicatorOf(1), '>');
    }
    type(1, 5, "06.03.2003");
    nav->BtnClick(TDBNavigator::nbPost);
    QCOMPARE(stored("DATES", 2), QString("20030306"));
    QCOMPARE(OutCell(1, 5), QString("06.03.2003"));

    // The navigator's cancel throws the record's edits away.
    type(2, 0, "1");
    QCOMPARE(grid->IndicatorOf(2), 'I');
    nav->BtnClick(TDBNavigator::nbCancel);
    QCOMPARE(OutCell(2, 0), QString("567"));
    QCOMPARE(grid->IndicatorOf(2), '>');

    // A record the engine refuses stays current with its edits, told once.
    {
      rts::ScriptedPresenter presenter;
      type(2, 1, "OK");
      type(2, 0, QString(17, QChar('9')));  // longer than CLIENTID
      QTest::keyClick(grid, Qt::Key_Down);
      QTRY_COMPARE(grid->currentIndex().row(), 2);
      QCOMPARE(presenter.shown().size(), size_t(1));
      QVERIFY(presenter.texts()[0].find("CLIENTID") != std::string::npos);
      QCOMPARE(grid->IndicatorOf(2), 'I');
      QCOMPARE(OutCell(2, 1), QString("OK"));
      QCOMPARE(stored("TICKER", 3), QString("SEC01"));
      QTest::keyClick(grid, Qt::Key_Escape);
      QCOMPARE(OutCell(2, 0), QString("567"));
    }

    // A new record: marked as such, written only when posted with a change.
    nav->BtnClick(TDBNavigator::nbInsert);
    QCOMPARE(m->rowCount(), 5);
    QCOMPARE(grid->IndicatorOf(4), '*');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(m->rowCount(), 4);
    nav->BtnClick(TDBNavigator::nbInsert);
    QTest::keyClicks(QApplication::focusWidget(), "8888");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(QApplication::focusWidget() == grid);
    QCOMPARE(stored("count(*)", 5), QString("0"));  // not in the file yet
    grid->setCurrentIndex(m->index(0, 0));  // leaving it posts it
    QCOMPARE(m->rowCount(), 5);
    QCOMPARE(stored("CLIENTID", 5), QString("8888"));
  }

  void navigatorFollowsTheGridEnteredLast() {
    QStandardItemModel turnovers(5, 2);
    form_->ObDBGrid->setModel(&turnovers);
    form_->ObDBGrid->setCurrentIndex(turnovers.index(0, 0));
    const QString out = dir_.path() + "/NAV.DBF";
    QFile::remove(out);
    Export(out);
    QTableView* outGrid = form_->RxDBGrid1;
    outGrid->setCurrentIndex(outGrid->model()->index(0, 0));

    form_->ObDBGrid->setFocus();
    QTRY_COMPARE(form_->DBNavigator1->DataSource(), form_->ObDBGrid);
    form_->DBNavigator1->ButtonOf(TDBNavigator::nbNext)->click();
    form_->DBNavigator1->ButtonOf(TDBNavigator::nbNext)->click();
    QCOMPARE(form_->ObDBGrid->currentIndex().row(), 2);
    QCOMPARE(outGrid->currentIndex().row(), 0);

    outGrid->setFocus();
    QTRY_COMPARE(form_->DBNavigator1->DataSource(), outGrid);
    form_->DBNavigator1->ButtonOf(TDBNavigator::nbLast)->click();
    QCOMPARE(outGrid->currentIndex().row(), 3);
    QCOMPARE(form_->ObDBGrid->currentIndex().row(), 2);
    form_->ObDBGrid->setModel(nullptr);
  }

  void panelsCollapseAndRestore() {
    auto* lower = form_->FriendPanel1;
    auto* left = form_->FriendPanel2;
    const int gridHeight = form_->MMVBGrid->height();
    QTest::mouseDClick(lower, Qt::LeftButton, {}, QPoint(lower->width() / 2, 1));
    QTRY_VERIFY(lower->SizeMinimized());
    QTRY_COMPARE(lower->height(), 12);
    QTRY_COMPARE(form_->MMVBGrid->height(), gridHeight + 211 - 12);
    QVERIFY(form_->Panel3->isHidden());
    QTest::mouseDClick(lower, Qt::LeftButton, {}, QPoint(lower->width() / 2, 1));
    QTRY_COMPARE(lower->height(), 211);
    QTRY_COMPARE(form_->MMVBGrid->height(), gridHeight);
    QVERIFY(!form_->Panel3->isHidden());

    const int turnoverWidth = form_->ObDBGrid->width();
    QTest::mouseDClick(left, Qt::LeftButton, {}, QPoint(left->width() - 2, left->height() / 2));
    QTRY_COMPARE(left->width(), 12);
    QCOMPARE(lower->height(), 211);  // the outer panel stays as it was
    QTRY_COMPARE(form_->ObDBGrid->width(), turnoverWidth + 361 - 12);
    QTest::mouseDClick(left, Qt::LeftButton, {}, QPoint(left->width() - 2, left->height() / 2));
    QTRY_COMPARE(left->width(), 361);
    // A double-click on a panel inside does not collapse the outer one.
    QTest::mouseDClick(form_->Panel3, Qt::LeftButton, {}, QPoint(form_->Panel3->width() - 3, 3));
    QTest::qWait(20);
    QCOMPARE(lower->height(), 211);
  }
};

QTEST_MAIN(TRTSFormOutputTest)
#include "TRTSForm_output_test.moc"
