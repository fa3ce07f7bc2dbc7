// The main window's layout and what it keeps between runs: placement and
// control values, written to the settings file on close and read back when
// the next window is shown.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include <filesystem>

#include "Elastic/gui/DockLayout.h"
#include "RTS/ReplaceList.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TDBNavigator.h"
#include "RTS/gui/TradeTableModel.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "tests/RTS/gui/FormFixture.h"

// Test suite for how TRTSForm keeps its settings; all tests share one scratch config home set up
// once, and each test starts without a settings file unless it writes one itself.
class TRTSFormSettingsTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  // Path of the settings file the form reads and writes, as returned by UseFreshConfigHome.
  QString ini_;

  // Keys of the TRTSForm section in the order SectionKeys returns them;
  // valuesAndPlacementSurviveARestart compares them position by position, so order matters.
  static std::vector<std::string> KeysOf(const QString& path) {
    return rts::IniFile(path.toStdString()).SectionKeys("TRTSForm");
  }

 private slots:
  // Russian date names are set before any form is built; the config home is chosen once for the
  // whole run.
  void initTestCase() {
    rts::SetRussianDateNames();
    ini_ = fixture::UseFreshConfigHome(dir_);
  }
  // Runs before every test; removing the file makes each test a first start, so the defaults
  // checked in firstStartShowsTheLayout apply unless a test writes the file.
  void init() { QFile::remove(ini_); }

  void firstStartShowsTheLayout() {
    rts::ScriptedPresenter messages;
    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.objectName(), QString("RTSForm"));
    QCOMPARE(form.windowTitle(), QString("Торги РТС. Подготовка файла сделок для ДРС."));
    // Default placement; the same rectangle is expected whenever the file's placement is not used,
    // as with another resolution or an unreadable file.
    QCOMPARE(form.geometry(), QRect(212, 148, 717, 526));

    // Sizes along the docking axis, as laid out.
    struct Size { const char* name; int height, width; };
    // A value of -1 means that dimension is not checked: the top and bottom panels are checked by
    // height, FriendPanel2 and GroupBox1 by width.
    const Size sizes[] = {{"Panel1", 37, -1},       {"Panel7", 62, -1},   {"StatusBar2", 19, -1},
                          {"FriendPanel1", 211, -1}, {"Panel3", 41, -1},   {"Panel6", 51, -1},
                          {"Panel5", 55, -1},        {"StatusBar1", 26, -1}, {"FriendPanel2", -1, 361},
                          {"GroupBox1", -1, 313}};
    for (const Size& s : sizes) {
      auto* w = form.findChild<QWidget*>(s.name);
      // Checked before use so a missing widget fails with its name instead of dereferencing null.
      QVERIFY2(w, s.name);
      if (s.height >= 0) QCOMPARE(w->height(), s.height);
      if (s.width >= 0) QCOMPARE(w->width(), s.width);
    }
    const QColor lavender(207, 207, 231), grey(214, 214, 214);
    for (const char* name : {"Panel1", "Panel3", "Panel6", "StatusBar1", "StatusBar2", "GroupBox1"})
      QCOMPARE(form.findChild<QWidget*>(name)->palette().color(QPalette::Window), lavender);
    for (const char* name : {"Panel5", "Panel7"})
      QCOMPARE(form.findChild<QWidget*>(name)->palette().color(QPalette::Window), grey);

    // Every control is found by its component name and has an accessible name.
    for (const char* name :
         {"OpenBtn", "ReplaceListBtn", "InFilenameEdit", "BrokerAccEdit", "TorgDateEdit",
          "MinClientEdit", "MaxClientEdit", "MMVBGrid", "DBNavigator1", "ExportBtn",
          "OutFilenameEdit", "NewDealBtn", "WriteModeRadioGroup", "SqueeseClientCheckBox",
          "SqueeseClaineCheckBox", "RxDBGrid1", "NewOborotBtn", "OborotModeRadioGroup", "ObDBGrid"}) {
      auto* w = form.findChild<QWidget*>(name);
      QVERIFY2(w && !w->accessibleName().isEmpty(), name);
    }
    QCOMPARE(form.OpenBtn->accessibleName(), QString("Показать/обновить"));
    QCOMPARE(form.ExportBtn->accessibleName(), QString("Экспорт отобранных сделок"));
    QCOMPARE(form.ExportBtn->toolTip(), QString("Экспорт отобранных сделок\nв выходной файл"));
    // The hidden option cannot be set from the window; valuesAndPlacementSurviveARestart shows its
    // state is taken from the file.
    QVERIFY(form.SqueeseClaineCheckBox->isHidden());
    QVERIFY(!form.SqueeseClaineCheckBox->isEnabled());

    // Grid: the title row and one empty row; titles and widths of the columns.
    QCOMPARE(form.MMVBGrid->model()->rowCount(), 1);
    QCOMPARE(form.MMVBGrid->model()->headerData(0, Qt::Horizontal).toString(), QString("Клиент"));
    // Column 14 is the last one checked, giving 15 columns from "Клиент" to "Комментарий".
    QCOMPARE(form.MMVBGrid->model()->headerData(14, Qt::Horizontal).toString(), QString("Комментарий"));
    QCOMPARE(form.MMVBGrid->horizontalHeader()->sectionSize(14), 150);
    QCOMPARE(form.MMVBGrid->verticalHeader()->defaultSectionSize(), 16);

    // Nothing chosen on a first start.
    QCOMPARE(form.WriteModeRadioGroup->ItemIndex(), -1);
    QCOMPARE(form.OborotModeRadioGroup->ItemIndex(), -1);
    QVERIFY(!form.SqueeseClientCheckBox->isChecked());
    QVERIFY(!form.SqueeseClaineCheckBox->isChecked());
    QVERIFY(!form.ReportLoaded);
    // A missing settings file is not reported, unlike an unreadable one in
    // settingsThatCannotBeSavedAreToldOnce.
    QVERIFY(messages.shown().empty());
  }

  void valuesAndPlacementSurviveARestart() {
    {
      TRTSForm form;
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // Leading and trailing blanks are dropped on saving: the file holds "/tmp/report 1.txt", and
      // " БР01 " comes back as "БР01".
      form.InFilenameEdit->setText("  /tmp/report 1.txt  ");
      form.OutFilenameEdit->setText("/tmp/OUT.DBF");
      form.BrokerAccEdit->setText(" БР01 ");
      form.MinClientEdit->setText("1000");
      form.MaxClientEdit->setText("2000");
      form.TorgDateEdit->setText("05.03.2003");
      form.WriteModeRadioGroup->SetItemIndex(1);
      form.OborotModeRadioGroup->SetItemIndex(0);
      form.SqueeseClientCheckBox->setChecked(true);
      // Saved as NormPos "100,120,900,720", that is left, top, right and bottom: 100+800=900 and
      // 120+600=720.
      form.setGeometry(100, 120, 800, 600);
      // Gives the event loop time to handle the move and resize before close saves the placement.
      QTest::qWait(20);
      form.close();
    }
    // Entries ending in "(" match any key that starts with them, because each key is compared only
    // by prefix.
    const std::vector<std::string> expectedKeys = {
        "FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(", "MinMaxPos", "NormPos(",
        "NormPos", "Visible", "InFilenameEdit_Text", "OutFilenameEdit_Text", "BrokerAccEdit_Text",
        "MaxClientEdit_Text", "MinClientEdit_Text", "OborotModeRadioGroup_ItemIndex",
        "WriteModeRadioGroup_ItemIndex", "SqueeseClaineCheckBox_Checked", "TorgDateEdit_Text",
        "SqueeseClientCheckBox_Checked"};
    const std::vector<std::string> keys = KeysOf(ini_);
    // Sizes are compared first so the loop can index both vectors.
    QCOMPARE(keys.size(), expectedKeys.size());
    // rfind with position 0 succeeds only when the key begins with the expected text.
    for (size_t i = 0; i < keys.size(); ++i)
      QVERIFY2(keys[i].rfind(expectedKeys[i], 0) == 0, keys[i].c_str());
    rts::IniFile file(ini_.toStdString());
    QCOMPARE(file.ReadString("TRTSForm", "NormPos", ""), std::string("100,120,900,720"));
    // "1" for a window in normal state; maximizedComesBackMaximized expects "3".
    QCOMPARE(file.ReadString("TRTSForm", "ShowCmd", ""), std::string("1"));
    // "0" after close; destroyedWithoutCloseSavesVisible expects "1" when the form is destroyed
    // while still shown.
    QCOMPARE(file.ReadString("TRTSForm", "Visible", ""), std::string("0"));
    // Text values are stored in CP1251, so the expected bytes are converted from the UTF-8
    // literal.
    QCOMPARE(file.ReadString("TRTSForm", "BrokerAccEdit_Text", ""), rts::Utf8ToCp1251("БР01"));
    QCOMPARE(file.ReadString("TRTSForm", "InFilenameEdit_Text", ""), std::string("/tmp/report 1.txt"));
    // Check boxes are stored as "True" or "False".
    QCOMPARE(file.ReadString("TRTSForm", "SqueeseClientCheckBox_Checked", ""), std::string("True"));
    QCOMPARE(file.ReadString("TRTSForm", "SqueeseClaineCheckBox_Checked", ""), std::string("False"));

    // The hidden option's state comes only from the file.
    file.WriteString("TRTSForm", "SqueeseClaineCheckBox_Checked", "True");
    file.Save();

    TRTSForm again;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // The placement comes back exactly, size included.
    QCOMPARE(again.geometry(), QRect(100, 120, 800, 600));
    QCOMPARE(again.InFilenameEdit->text(), QString("/tmp/report 1.txt"));
    QCOMPARE(again.OutFilenameEdit->text(), QString("/tmp/OUT.DBF"));
    // OutFileName follows the restored edit text.
    QCOMPARE(again.OutFileName, std::string("/tmp/OUT.DBF"));
    QCOMPARE(again.BrokerAccEdit->text(), QString("БР01"));
    QCOMPARE(again.MinClientEdit->text(), QString("1000"));
    QCOMPARE(again.MaxClientEdit->text(), QString("2000"));
    QCOMPARE(again.TorgDateEdit->text(), QString("05.03.2003"));
    QCOMPARE(again.WriteModeRadioGroup->ItemIndex(), 1);
    QCOMPARE(again.OborotModeRadioGroup->ItemIndex(), 0);
    QVERIFY(again.SqueeseClientCheckBox->isChecked());
    QVERIFY(again.SqueeseClaineCheckBox->isChecked());
  }

  void maximizedComesBackMaximized() {
    {
      TRTSForm form;
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.showMaximized();
      // QTRY_VERIFY retries until the state change arrives.
      QTRY_VERIFY(form.isMaximized());
      form.close();
    }
    // Read after the scope ends, once the form has saved on close.
    QCOMPARE(rts::IniFile(ini_.toStdString()).ReadString("TRTSForm", "ShowCmd", ""), std::string("3"));
    TRTSForm again;
    again.show();
    QTRY_VERIFY(again.isMaximized());
  }

  // PixelsPerInch "1" does not match the screen, so the stored placement is ignored and the
  // default one kept, while control values still load.
  void anotherResolutionKeepsTheLayoutBounds() {
    {
      // The block ends the file object's scope before the form reads the file.
      rts::IniFile file(ini_.toStdString());
      file.WriteString("TRTSForm", "PixelsPerInch", "1");
      file.WriteString("TRTSForm", "NormPos", "10,10,300,300");
      file.WriteString("TRTSForm", "BrokerAccEdit_Text", "B7");
      file.WriteString("TRTSForm", "WriteModeRadioGroup_ItemIndex", "5");  // does not suit: skipped
      file.Save();
    }
    rts::ScriptedPresenter messages;
    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.geometry(), QRect(212, 148, 717, 526));
    QCOMPARE(form.BrokerAccEdit->text(), QString("B7"));
    // The unsuitable index is skipped silently, so nothing is chosen and no message is shown.
    QCOMPARE(form.WriteModeRadioGroup->ItemIndex(), -1);
    QVERIFY(messages.shown().empty());
  }

  void destroyedWithoutCloseSavesVisible() {
    { TRTSForm form; form.show(); QVERIFY(QTest::qWaitForWindowExposed(&form)); }
    // Destroying a shown form without close still saves, recording Visible as "1".
    QCOMPARE(rts::IniFile(ini_.toStdString()).ReadString("TRTSForm", "Visible", ""), std::string("1"));
  }

  void substitutionListIsReadWhenShown() {
    {
      rts::IniFile file(ini_.toStdString());
      file.WriteString("ReplaceList", "Count", "2");
      file.WriteString("ReplaceList", "Item0", "$ABC,XYZ=1500;");
      file.WriteString("ReplaceList", "Item1", "@SEC01=10;");
      file.Save();
    }
    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Both items are in ReplaceFromList; LotCodeList holds only the code of the item starting with
    // "@", the part before "=".
    QCOMPARE(form.Replace().ReplaceFromList.size(), size_t(2));
    QCOMPARE(form.Replace().LotCodeList, std::vector<std::string>{"SEC01"});
    form.close();
    // Closing the window keeps the list in the file.
    QCOMPARE(rts::IniFile(ini_.toStdString()).ReadString("ReplaceList", "Item1", ""),
             std::string("@SEC01=10;"));
  }

  // A settings file that cannot be read is told once when the window is
  // shown (the window goes on with its layout and an empty list, as for a
  // missing file) and is never written over.  Saving on close, when the
  // file cannot be read or cannot be written, says so once, naming the file
  // and the reason, and the file stays as it was.
  void settingsThatCannotBeSavedAreToldOnce_data() {
    // kind picks how the settings path is broken; reason is the text expected after the file name
    // in both messages.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("over 16 MB") << "big"
                                << "файл больше 16 МБ";
    QTest::newRow("a folder") << "folder"
                              << "Is a directory";
    QTest::newRow("its folder a file") << "folder a file"
                                       << "Not a directory";
    QTest::newRow("cannot be written") << "unwritable"
                                       << "Is a directory";
  }
  void settingsThatCannotBeSavedAreToldOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    namespace fs = std::filesystem;
    // ini is the settings file, cfg its folder, and kept a sibling name where the real folder is
    // parked.
    const fs::path ini = ini_.toStdString(), cfg = ini.parent_path(), kept = cfg.string() + ".kept";
    fs::path path = ini;
    std::string before;
    if (kind == "folder") {
      fs::create_directory(path);
    } else if (kind == "folder a file") {
      fs::rename(cfg, kept);
      rts::testing::WriteBytes(cfg, "x");
      path = cfg / "rts.INI";
      before = "x";
    } else {
      // A readable file with one ReplaceList item; before keeps its bytes to prove nothing
      // rewrites them.
      rts::testing::WriteBytes(path, "[ReplaceList]\r\nCount=1\r\nItem0=$ABC=1500;\r\n");
      // 16 << 20 is 16777216, so the file ends one byte past the limit.
      if (kind == "big") fs::resize_file(path, (16u << 20) + 1);
      else fs::create_directory(path.string() + ".tmp");  // the new file cannot be made
      before = rts::testing::ReadBytes(path);
    }
    const std::string read = "Не могу прочитать файл " + path.string() + ": " + reason.toStdString();
    const std::string save = "Не могу сохранить настройки в файл " + path.string() + ": " + reason.toStdString();
    rts::ScriptedPresenter messages;
    {
      TRTSForm form;
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // For the unwritable kind the file reads normally, so there is no read message and the list
      // is loaded.
      if (kind != "unwritable") {
        QCOMPARE(messages.texts(), std::vector<std::string>{read});
        QVERIFY(form.Replace().ReplaceFromList.empty());
        QCOMPARE(form.geometry(), QRect(212, 148, 717, 526));
      }
      // Cleared so only the message from closing is counted.
      messages.clear();
      form.BrokerAccEdit->setText("B1");
      form.close();
      QCOMPARE(messages.texts(), std::vector<std::string>{save});
    }
    // Still exactly one message after the form is destroyed: destruction does not try to save
    // again.
    QCOMPARE(messages.texts(), std::vector<std::string>{save});  // not again when it goes
    // Each kind is undone here so later rows and tests start from a normal config folder.
    if (kind == "folder") {
      QVERIFY(fs::is_directory(path));
      fs::remove(path);
    } else if (kind == "folder a file") {
      QVERIFY(rts::testing::ReadBytes(cfg) == before);
      fs::remove(cfg);
      fs::rename(kept, cfg);
    } else {
      QVERIFY(rts::testing::ReadBytes(path) == before);
      fs::remove(path.string() + ".tmp");
    }
    // No temporary file is left behind as a regular file in any case.
    QVERIFY(!fs::is_regular_file(path.string() + ".tmp"));
  }
};

// QTEST_MAIN supplies main, which creates the application and runs the private slots in order.
QTEST_MAIN(TRTSFormSettingsTest)
#include "TRTSForm_settings_test.moc"
