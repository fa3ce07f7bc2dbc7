// The substitution list editor: its design, opening it once, saving with
// and without a report shown, erasing, closing with and without changes,
// its placement, a save while an export runs, and the main window closing
// while it holds unsaved text.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "Elastic/gui/DockLayout.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/ReplaceList.h"
#include "RTS/gui/FormWidgets.h"
#include "UReplace/gui/TReplaceForm.h"
#include "UtilPrgs/gui/TProgressForm.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "tableaccess/Query.h"
#include "tests/RTS/gui/FormFixture.h"

using fixture::Trade;

namespace {
const char* const kSaveQuestion = "Сохранить изменения?";
const char* const kEraseQuestion = "Очистить поле?";
}  // namespace

class TReplaceFormTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString ini_, report_;
  std::unique_ptr<TRTSForm> form_;

  // The stored list, lines as text.
  std::vector<std::string> Stored() { return fixture::StoredList(ini_); }
  void Store(const std::vector<std::string>& lines) { fixture::StoreList(ini_, lines); }
  TReplaceForm* Open() {
    form_->ReplaceListBtn->click();
    TReplaceForm* editor = form_->ReplaceForm;
    if (editor) (void)QTest::qWaitForWindowExposed(editor);
    return editor;
  }
  std::vector<std::string> Clients() {
    std::vector<std::string> out;
    for (size_t r = 1; r <= form_->TradeRows().RowCount(); ++r)
      out.push_back(rts::Cp1251ToUtf8(form_->TradeRows().Cell(r, rts::Client)));
    return out;
  }
  void ReadReport() { fixture::ShowMarkedReport(*form_, report_); }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    ini_ = fixture::UseFreshConfigHome(dir_);
    report_ = fixture::WriteReport(dir_.path() + "/report.txt",
                                   {Trade("B1", "ABC", "10", "1.5", "1"), Trade("S1", "XYZ", "5", "2", "2"),
                                    Trade("B1", "1234", "1", "1", "3")});
  }
  void init() {
    QFile::remove(ini_);
    Store({"$ABC=1500;"});
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void designAsGiven() {
    TReplaceForm* e = Open();
    QVERIFY(e);
    QCOMPARE(e->objectName(), QString("ReplaceForm"));
    QCOMPARE(e->windowTitle(), QString("Редактор подстоновок и лотов."));
    // No caption strip inside: the buttons' strip is at the top.
    QVERIFY(e->findChildren<TFansyGradientCaption*>().isEmpty());
    QCOMPARE(e->geometry(), QRect(264, 145, 442, 259));
    QVERIFY(e->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!e->parentWidget());  // a window of its own
    QVERIFY(e->minimumSize() != e->maximumSize());  // sizeable
    QCOMPARE(e->Panel1->height(), 35);
    QCOMPARE(e->Panel1->geometry(), QRect(0, 0, e->width(), 35));
    for (QToolButton* b : {e->SaveBtn, e->EraseBtn}) QCOMPARE(b->size(), QSize(25, 25));
    QCOMPARE(e->SaveBtn->toolTip(), QString("Сохранить"));
    QCOMPARE(e->SaveBtn->accessibleName(), QString("Сохранить"));
    QCOMPARE(e->EraseBtn->toolTip(), QString("Очистить"));
    QCOMPARE(e->EraseBtn->accessibleName(), QString("Очистить"));
    QVERIFY(e->SaveBtn->x() < e->EraseBtn->x());
    QCOMPARE(e->ReplaceMemo->geometry().top(), e->Panel1->geometry().bottom() + 1);
    QCOMPARE(e->ReplaceMemo->height(), e->height() - 35);
    const QFont f = e->ReplaceMemo->font();
    QCOMPARE(f.family(), QString("Arial"));
    QVERIFY(f.bold());
    QCOMPARE(f.pixelSize(), 13);
    QCOMPARE(e->ReplaceMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    const QStringList hint = e->ReplaceMemo->toolTip().split('\n');
    QVERIFY(hint.size() >= 4);
    QCOMPARE(hint[0], QString("Пример строки подстановок: Все перечисленные до \";\" подставляются как 002"));
    QCOMPARE(hint[1], QString("$Z,AS,P,075,121,A=002;PP=003;"));
    QVERIFY(hint[2].startsWith('@'));  // then an example lot line and what it says
    QVERIFY(!e->ReplaceMemo->accessibleName().isEmpty());
  }

  void opensOnceAndLoadsTheList() {
    Store({"$ABC=1500;", "", "@SEC01=10;"});
    TReplaceForm* e = Open();
    QCOMPARE(e->ReplaceMemo->toPlainText(), QString("$ABC=1500;\n\n@SEC01=10;"));
    QVERIFY(!e->MemoChanged);
    e->ReplaceMemo->appendPlainText("$Q=1;");
    QVERIFY(e->MemoChanged);
    // The button again: the same editor, not made again.
    form_->ReplaceListBtn->click();
    QCOMPARE(form_->ReplaceForm.data(), e);
    int editors = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "ReplaceForm") ++editors;
    QCOMPARE(editors, 1);
    QVERIFY(e->ReplaceMemo->toPlainText().endsWith("$Q=1;"));
    // Closed, it is gone; the button opens a fresh one that loads the file.
    {
      rts::ScriptedPresenter presenter({0});  // "Нет": not saved
      e->close();
      QCOMPARE(presenter.texts(), std::vector<std::string>{kSaveQuestion});
    }
    QVERIFY(!form_->ReplaceForm);
    QTRY_VERIFY(!QApplication::topLevelWidgets().contains(e));
    TReplaceForm* again = Open();
    QVERIFY(again);
    QCOMPARE(again->ReplaceMemo->toPlainText(), QString("$ABC=1500;\n\n@SEC01=10;"));
  }

  void lineBreaksMakeTheLinesNotWrapping() {
    TReplaceForm* e = Open();
    e->ReplaceMemo->setPlainText(QString("$") + QString(300, 'A') + "=1;\n\n@ЛОТ=5;\n");
    const std::vector<std::string> lines = e->MemoLines();
    QCOMPARE(lines.size(), size_t(3));  // the final line break ends the last line
    QCOMPARE(lines[0].size(), size_t(304));
    QCOMPARE(lines[1], std::string());
    QCOMPARE(lines[2], rts::Utf8ToCp1251("@ЛОТ=5;"));
    e->ReplaceMemo->clear();
    QVERIFY(e->MemoLines().empty());
  }

  void saveWithoutAReportWritesOnly() {
    TReplaceForm* e = Open();
    QVERIFY(!form_->ReportLoaded);
    e->ReplaceMemo->setPlainText("$ABC=1700;\nbad line\n@SEC01=10;");
    rts::ScriptedPresenter presenter;
    e->SaveBtn->click();
    QVERIFY(presenter.shown().empty());  // not even for the bad line
    QVERIFY(!e->MemoChanged);
    QCOMPARE(Stored(), (std::vector<std::string>{"$ABC=1700;", "bad line", "@SEC01=10;"}));
    QCOMPARE(form_->Replace().ReplaceToList, std::vector<std::string>{"1500"});  // as at start
    QVERIFY(form_->Replace().LotCodeList.empty());
    e->close();
    QVERIFY(presenter.shown().empty());  // nothing changed since the save
  }

  void saveAfterAReportRebuildsAndReadsAgain() {
    ReadReport();
    QCOMPARE(Clients(), (std::vector<std::string>{"1500", "XYZ", "1234"}));
    QCOMPARE(form_->MarkedCount(), size_t(2));
    TReplaceForm* e = Open();
    e->ReplaceMemo->setPlainText("$ABC=1700;\n$XYZ=x;\n$XYZ=1800;");
    rts::ScriptedPresenter presenter;
    e->SaveBtn->click();
    // The stored text with its bad line; the bad line told by its number;
    // the other lines in force; the report read and marked again.
    QCOMPARE(Stored(), (std::vector<std::string>{"$ABC=1700;", "$XYZ=x;", "$XYZ=1800;"}));
    QCOMPARE(presenter.texts().at(0),
             std::string("Ошибка формата  в строке 2. файла подстановок. Номер счета должен быть целым числом"));
    QCOMPARE(form_->Replace().ReplaceFromList, (std::vector<std::string>{"ABC", "XYZ"}));
    QCOMPARE(Clients(), (std::vector<std::string>{"1700", "1800", "1234"}));
    QCOMPARE(form_->MarkedCount(), size_t(3));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString("Отмеченных  сделок: 3"));
    QVERIFY(!e->MemoChanged);
  }

  // The lines are parsed as they stand in the box: a blank before "$" is
  // refused, though the settings file keeps no leading blanks.
  void saveParsesTheLinesAsTyped() {
    ReadReport();
    TReplaceForm* e = Open();
    e->ReplaceMemo->setPlainText("$ABC=1700;\n $XYZ=1600;");
    rts::ScriptedPresenter presenter;
    e->SaveBtn->click();
    QCOMPARE(presenter.texts(),
             std::vector<std::string>{"Ошибка формата  в строке 2. файла подстановок. "
                                      "Начальный символ строки должен быть \"$\" или \"@\""});
    QCOMPARE(form_->Replace().ReplaceFromList, std::vector<std::string>{"ABC"});
    QCOMPARE(Clients(), (std::vector<std::string>{"1700", "XYZ", "1234"}));
  }

  void eraseAsksFirst() {
    TReplaceForm* e = Open();
    {
      rts::ScriptedPresenter presenter({0});  // "Нет"
      e->EraseBtn->click();
      QCOMPARE(presenter.texts(), std::vector<std::string>{kEraseQuestion});
      QCOMPARE(e->ReplaceMemo->toPlainText(), QString("$ABC=1500;"));
      QVERIFY(!e->MemoChanged);
    }
    {
      rts::ScriptedPresenter presenter({1});  // "Да"
      e->EraseBtn->click();
      QCOMPARE(e->ReplaceMemo->toPlainText(), QString());
      QVERIFY(e->MemoChanged);
      QCOMPARE(Stored(), std::vector<std::string>{"$ABC=1500;"});  // nothing written yet
    }
    // Closing offers to save; "Нет" leaves the stored list.
    rts::ScriptedPresenter presenter({0});
    e->close();
    QCOMPARE(presenter.texts(), std::vector<std::string>{kSaveQuestion});
    QCOMPARE(Stored(), std::vector<std::string>{"$ABC=1500;"});
  }

  void eraseThenSaveOnClose() {
    TReplaceForm* e = Open();
    rts::ScriptedPresenter presenter({1, 1});  // erase "Да", save "Да"
    e->EraseBtn->click();
    e->close();
    QCOMPARE(presenter.texts(), (std::vector<std::string>{kEraseQuestion, kSaveQuestion}));
    const rts::IniFile file(ini_.toStdString());
    QCOMPARE(file.SectionKeys("ReplaceList"), std::vector<std::string>{"Count"});
    QCOMPARE(file.ReadString("ReplaceList", "Count", ""), std::string("0"));
  }

  void closeWithoutChangesAsksNothing() {
    TReplaceForm* e = Open();
    rts::ScriptedPresenter presenter;
    e->close();
    QVERIFY(presenter.shown().empty());
    QVERIFY(!form_->ReplaceForm);
  }

  void closeAfterTypingSavesButMarksAsBefore() {
    ReadReport();
    TReplaceForm* e = Open();
    QTest::keyClick(e->ReplaceMemo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(e->ReplaceMemo, Qt::Key_Return);
    QTest::keyClicks(e->ReplaceMemo, "$XYZ=1600;");
    QVERIFY(e->MemoChanged);
    rts::ScriptedPresenter presenter({1});
    e->close();
    QCOMPARE(presenter.texts(), std::vector<std::string>{kSaveQuestion});
    QCOMPARE(Stored(), (std::vector<std::string>{"$ABC=1500;", "$XYZ=1600;"}));
    // In force only from the next start or the next save in an editor.
    QCOMPARE(form_->Replace().ReplaceFromList, std::vector<std::string>{"ABC"});
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QCOMPARE(Clients()[1], std::string("XYZ"));
  }

  void placementIsKeptInItsSection() {
    TReplaceForm* e = Open();
    e->setGeometry(300, 200, 500, 320);
    QTest::qWait(10);
    e->close();
    const rts::IniFile file(ini_.toStdString());
    QCOMPARE(file.ReadString("TReplaceForm", "NormPos", ""), std::string("300,200,800,520"));
    QCOMPARE(file.ReadString("TReplaceForm", "FormVersion", ""), std::string("0"));
    QCOMPARE(file.SectionKeys("TReplaceForm").back(), std::string("Visible"));  // no stored values
    TReplaceForm* again = Open();
    QCOMPARE(again->geometry(), QRect(300, 200, 500, 320));
  }

  // The editor is a window of its own: while an export's progress window
  // has the main window disabled it stays usable, and a save then rebuilds
  // the lists and reads the report again while the export writes the lines
  // it built before.
  void saveDuringAnExport() {
    ReadReport();
    TReplaceForm* e = Open();
    e->ReplaceMemo->setPlainText("$ABC=1700;");
    const QString out = dir_.path() + "/DURING.DBF";
    QFile::remove(out);
    form_->OutFilenameEdit->setText(out);
    form_->BrokerAccEdit->setText("BR");
    bool saved = false, mainDisabled = false, editorEnabled = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() != "ProgressForm") continue;
        if (!saved) {
          saved = true;
          mainDisabled = !form_->isEnabled();
          editorEnabled = e->isEnabled() && e->SaveBtn->isEnabled();
          QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
          return;
        }
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>("CloseBtn"))
          if (b->isEnabled() && b->text().contains("Готово")) b->click();
      }
    });
    poll.start();
    rts::ScriptedPresenter presenter({1});  // "Создать файл ... ?" - "Да"
    form_->ExportBtnClick();
    poll.stop();
    QVERIFY(saved);
    QVERIFY(mainDisabled);
    QVERIFY(editorEnabled);
    QVERIFY(form_->isEnabled());
    QVERIFY(!e->MemoChanged);
    // The grid holds the report read again with the new substitution...
    QCOMPARE(Clients()[0], std::string("1700"));
    // ...and the table the lines built before the save.
    rts::TQuery q;
    q.SetDatabaseName(dir_.path().toStdString());
    q.SetSQL("select CLIENTID from DURING");
    q.Open();
    std::vector<std::string> written;
    for (; !q.Eof(); q.Next()) written.push_back(q.FieldText(0));
    QCOMPARE(written, (std::vector<std::string>{"1500", "1234"}));
    QCOMPARE(form_->RxDBGrid1->model()->rowCount(), 2);
  }

  // Closing the main window while the editor holds unsaved text offers the
  // editor's question first rather than losing the text.
  void closingTheMainWindowOffersToSave() {
    TReplaceForm* e = Open();
    QPointer<TReplaceForm> watch = e;
    e->ReplaceMemo->setPlainText("$ABC=1900;");
    rts::ScriptedPresenter presenter({1});
    form_->close();
    QCOMPARE(presenter.texts(), std::vector<std::string>{kSaveQuestion});
    QCOMPARE(Stored(), std::vector<std::string>{"$ABC=1900;"});
    QVERIFY(!watch);  // the editor went with the window
    // The main window's own values were saved after the editor's list.
    QVERIFY(rts::IniFile(ini_.toStdString()).HasKey("TRTSForm", "NormPos"));
  }

  // A settings file that cannot be read, or cannot be written: a save tells
  // so once, naming the file and the reason, keeps the text and its change
  // mark, and leaves the file as it was; closing with a changed text asks,
  // and the list kept goes into the one save of the close, told once.
  void settingsThatCannotBeSaved_data() {
    QTest::addColumn<bool>("readable");
    QTest::newRow("cannot be read") << false;
    QTest::newRow("cannot be written") << true;
  }
  void settingsThatCannotBeSaved() {
    QFETCH(bool, readable);
    const QString blocked = readable ? ini_ + ".tmp" : ini_;  // a folder where a file should be
    if (!readable) QFile::remove(ini_);
    QVERIFY(QDir().mkdir(blocked));
    const std::string before = readable ? rts::testing::ReadBytes(ini_.toStdString()) : "";
    rts::ScriptedPresenter presenter;
    TReplaceForm* e = Open();
    const std::string told = ("Не могу прочитать файл " + ini_ + ": Is a directory").toStdString();
    const std::string save = ("Не могу сохранить настройки в файл " + ini_ + ": Is a directory").toStdString();
    QCOMPARE(presenter.texts(), readable ? std::vector<std::string>{} : std::vector<std::string>{told});
    presenter.clear();
    e->ReplaceMemo->setPlainText("$A=1;");
    e->SaveBtn->click();
    QCOMPARE(presenter.texts(), std::vector<std::string>{save});
    QVERIFY(e->MemoChanged);  // not saved
    QCOMPARE(e->ReplaceMemo->toPlainText(), QString("$A=1;"));
    presenter.clear();
    presenter.answer({1});  // keep the changes
    e->close();
    QCOMPARE(presenter.texts(), (std::vector<std::string>{kSaveQuestion, save}));
    if (readable) QVERIFY(rts::testing::ReadBytes(ini_.toStdString()) == before);
    QVERIFY(QFileInfo(blocked).isDir());
    form_.reset();
    QDir().rmdir(blocked);
  }
};

QTEST_MAIN(TReplaceFormTest)
#include "TReplaceForm_test.moc"
