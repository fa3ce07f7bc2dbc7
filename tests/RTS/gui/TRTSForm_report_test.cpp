// Reading and marking a report through the main window: the outcome of the
// bounds, the warnings, the status texts, marks by hand, the painting of
// marked and grouped rows, the digits-only rule of the bound fields, and a
// read error emptying the grid.
#include <QAccessible>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TradeTableModel.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "tests/ChildProcess.h"
#include "tests/FaultInjection.h"
#include "tests/PackFiles.h"
#include "tests/RTS/gui/FormFixture.h"
#include "tests/ScratchDir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

using fixture::Trade;

namespace {
const char* const kMismatch =
    "Имеются неотмеченные сделки из - за несовпадения даты торгов, назначенной оператором и даты в файле ";
const char* const kNoDate = "Не задана дата торгов. Сделки не отмечены.";
const char* const kDateProblem = "Проблема с датой. Проверьте системные установки в Regional Settings";
}  // namespace

class TRTSFormReportTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;
  QString ini_, report_;
  std::unique_ptr<TRTSForm> form_;

  std::vector<std::string> MarkedClients() {
    std::vector<std::string> out;
    for (size_t r = 1; r <= form_->TradeRows().RowCount(); ++r)
      if (form_->IsMarked(r)) out.emplace_back(form_->TradeRows().Cell(r, rts::Client));
    return out;
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    ini_ = fixture::UseFreshConfigHome(dir_);
    rts::IniFile file(ini_.toStdString());
    file.WriteString("ReplaceList", "Count", "1");
    file.WriteString("ReplaceList", "Item0", "$ABC=1500;");
    file.Save();
    report_ = fixture::WriteReport(dir_.path() + "/report.txt",
                                   {Trade("B1", "1234", "10", "1.5", "1"),
                                    Trade("S1", "567", "10", "1.5", "2"),
                                    Trade("B1", "ABC", "10", "1.5", "3"),
                                    Trade("B1", "1234", "10", "1.5", "4", "06/03/2003"),
                                    Trade("B1", "123456789", "10", "1.5", "5"),
                                    Trade("B1", "2500", "10", "1.5", "6")});
  }
  void init() {
    {  // every test starts from the layout's values
      rts::IniFile file(ini_.toStdString());
      file.EraseSection("TRTSForm");
      file.Save();
    }
    form_ = std::make_unique<TRTSForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->InFilenameEdit->setText(report_);
  }
  void cleanup() { form_.reset(); }

  void marksAsTheBoundsSay_data() {
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("both bounds") << "1000" << "2000" << "05.03.2003"
                                 << QStringList{"1234", "1500"} << QStringList{kMismatch};
    QTest::newRow("lower only") << "1000" << "" << "05.03.2003"
                                << QStringList{"1234", "1500", "123456789", "2500"}
                                << QStringList{kMismatch};
    QTest::newRow("upper only, no date") << "" << "2000" << ""
                                         << QStringList{"1234", "567", "1234"} << QStringList{};
    QTest::newRow("no bounds") << "" << "" << "05.03.2003" << QStringList{} << QStringList{};
    QTest::newRow("lower bound without a date") << "1000" << "2000" << "" << QStringList{}
                                                << QStringList{kNoDate};
  }
  void marksAsTheBoundsSay() {
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, date);
    QFETCH(QStringList, marked);
    QFETCH(QStringList, messages);
    form_->MinClientEdit->setText(min);
    form_->MaxClientEdit->setText(max);
    form_->TorgDateEdit->setText(date);
    rts::ScriptedPresenter presenter;
    form_->OpenBtn->click();

    QStringList shown;
    for (const std::string& t : presenter.texts()) shown << QString::fromStdString(t);
    QCOMPARE(shown, messages);
    QStringList got;
    for (const std::string& c : MarkedClients()) got << QString::fromStdString(rts::Cp1251ToUtf8(c));
    QCOMPARE(got, marked);
    QVERIFY(form_->ReportLoaded);
    QCOMPARE(form_->StatusBar2->PanelText(0), QString("Всего 6 сделок"));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString("Отмеченных  сделок: %1").arg(marked.size()));
    QCOMPARE(form_->MMVBGrid->model()->rowCount(), 6);
    QCOMPARE(form_->MMVBGrid->model()->index(0, rts::SecurityCode).data().toString(), QString("SEC01"));
  }

  void unreadableDateWarnsOnce() {
    const QString path = fixture::WriteReport(
        dir_.path() + "/baddate.txt",
        {Trade("B1", "1234", "1", "1", "1", "xx"), Trade("B1", "1235", "1", "1", "2", "yy"),
         Trade("B1", "1236", "1", "1", "3")});
    form_->InFilenameEdit->setText(path);
    form_->MinClientEdit->setText("1");
    form_->TorgDateEdit->setText("05.03.2003");
    rts::ScriptedPresenter presenter;
    form_->OpenBtnClick();
    QCOMPARE(presenter.texts(), std::vector<std::string>{kDateProblem});
    QCOMPARE(form_->MarkedCount(), size_t(1));
  }

  void missingFileLeavesTheGrid() {
    form_->MaxClientEdit->setText("2000");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    const size_t marked = form_->MarkedCount();
    QVERIFY(marked > 0);
    const QString missing = dir_.path() + "/none.txt";
    form_->InFilenameEdit->setText("\"" + missing + "\"");
    rts::ScriptedPresenter presenter;
    form_->OpenBtnClick();
    QCOMPARE(presenter.texts(),
             std::vector<std::string>{("Файл " + missing + "  не найден.").toStdString()});
    QCOMPARE(form_->TradeRows().RowCount(), size_t(6));
    QCOMPARE(form_->MarkedCount(), marked);
    QCOMPARE(form_->StatusBar2->PanelText(0), QString("Всего 6 сделок"));
  }

  void doubleClickTogglesTheCurrentRow() {
    // Nothing to toggle before a report is read.
    form_->MMVBGridDblClick();
    QCOMPARE(form_->MarkedCount(), size_t(0));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString());

    form_->MaxClientEdit->setText("2000");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QVERIFY(form_->IsMarked(1));
    QTableView* grid = form_->MMVBGrid;
    QCOMPARE(grid->currentIndex().row(), 0);  // reading makes the first trade current
    const QRect cell = grid->visualRect(grid->model()->index(0, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(!form_->IsMarked(1));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString("Отмеченных  сделок: 2"));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(form_->IsMarked(1));
    // A row outside the bounds can be marked by hand; a double-click on the
    // title row toggles the current row.
    grid->setCurrentIndex(grid->model()->index(5, 0));
    QTest::mouseDClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QVERIFY(form_->IsMarked(6));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString("Отмеченных  сделок: 4"));
  }

  void marksAreRedAndGroupsAqua() {
    const QString path = fixture::WriteReport(
        dir_.path() + "/groups.txt",
        {Trade("B1", "1234", "1", "1", "7"), Trade("B1", "1234", "2", "1", "7"),
         Trade("B1", "1234", "1", "1", "8"), Trade("B1", "12", "1", "1", "3AB"),
         Trade("B1", "123", "1", "1", "AB")});
    form_->InFilenameEdit->setText(path);
    form_->MaxClientEdit->setText("1300");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    form_->MMVBGrid->clearSelection();
    form_->MMVBGrid->setCurrentIndex(QModelIndex());
    form_->MMVBGrid->setFocus();
    const QImage img = form_->MMVBGrid->viewport()->grab().toImage();
    // A spot of each row away from the text: the right part of the last column.
    auto spot = [&](int row) {
      QRect r = form_->MMVBGrid->visualRect(form_->MMVBGrid->model()->index(row, 0));
      return img.pixelColor(r.right() - 4, r.bottom() - 1);
    };
    const QColor aqua(0, 255, 255);
    QCOMPARE(spot(0), aqua);   // same key as the next row
    QCOMPARE(spot(1), aqua);   // same key as the previous row
    QVERIFY(spot(2) != aqua);  // transaction 8
    QVERIFY(spot(3) != aqua);  // client 12 + 3AB is not client 123 + AB
    QVERIFY(spot(4) != aqua);
    // The colours are the model's answer, by the selection's rules.
    QAbstractItemModel* m = form_->MMVBGrid->model();
    QCOMPARE(m->index(0, 5).data(Qt::BackgroundRole).value<QColor>(), aqua);
    QVERIFY(!m->index(2, 5).data(Qt::BackgroundRole).isValid());
    QCOMPARE(m->index(3, 5).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QVERIFY(!m->index(0, 5).data(Qt::ForegroundRole).isValid() == !form_->IsMarked(1));

    // Marked rows are written in red: find red pixels in the client cell.
    auto hasRed = [&](int row) {
      QRect r = form_->MMVBGrid->visualRect(form_->MMVBGrid->model()->index(row, 0));
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x < r.right(); ++x) {
          QColor c = img.pixelColor(x, y);
          if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
        }
      return false;
    };
    QVERIFY(hasRed(0));  // 1234 <= 1300
    QVERIFY(hasRed(3));  // 12
    form_->MMVBGrid->setCurrentIndex(form_->MMVBGrid->model()->index(0, 0));
    form_->MMVBGridDblClick();  // unmark row 1
    const QImage after = form_->MMVBGrid->viewport()->grab().toImage();
    QRect r0 = form_->MMVBGrid->visualRect(form_->MMVBGrid->model()->index(0, 0));
    bool red = false;
    for (int y = r0.top(); y <= r0.bottom(); ++y)
      for (int x = r0.left(); x < r0.right(); ++x) {
        QColor c = after.pixelColor(x, y);
        red = red || (c.red() > 200 && c.green() < 80 && c.blue() < 80);
      }
    QVERIFY(!red);
  }

  void readSetsTheColumnWidthsAgain() {
    QHeaderView* header = form_->MMVBGrid->horizontalHeader();
    header->resizeSection(rts::TradeDate, 200);  // the operator widens a column
    header->resizeSection(rts::Comment, 20);
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QCOMPARE(header->sectionSize(rts::TradeDate), 70);
    QCOMPARE(header->sectionSize(rts::Comment), 150);
    // A missing file reads nothing and leaves the widths as they are.
    header->resizeSection(rts::TradeDate, 90);
    form_->InFilenameEdit->setText(dir_.path() + "/none.txt");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QCOMPARE(header->sectionSize(rts::TradeDate), 90);
  }

  // The titles are written as the cells are: left, 2 pixels in and down,
  // clipped to the cell, never centred or shortened.
  void titlesAreDrawnLeftTwoPixelsIn() {
    QHeaderView* header = form_->MMVBGrid->horizontalHeader();
    header->resizeSection(rts::TradeDate, 200);
    QImage img = header->viewport()->grab().toImage();
    const int scale = static_cast<int>(img.devicePixelRatio());
    auto inkBox = [&](int column) {
      const int from = header->sectionViewportPosition(column);
      QRect box;
      for (int y = 0; y < header->height(); ++y)
        for (int x = from; x < from + header->sectionSize(column) - 1; ++x)
          if (qGray(img.pixel(x * scale, y * scale)) < 100) box |= QRect(x - from, y, 1, 1);
      return box;
    };
    const QRect date = inkBox(rts::TradeDate);
    QVERIFY(!date.isEmpty());
    QVERIFY2(date.left() >= 2 && date.left() <= 3, qPrintable(QString::number(date.left())));
    QVERIFY2(date.top() >= 2, qPrintable(QString::number(date.top())));
    // Fully written: as wide as the title in the header's font.
    const QFontMetrics fm(header->font());
    QVERIFY(date.width() >= fm.horizontalAdvance(QString("Дата сделки")) - 3);
    // At the given widths both long titles fit, where the font has the
    // design's widths (an Arial-metric face: Liberation Sans here).
    header->resizeSection(rts::TradeDate, 70);
    img = header->viewport()->grab().toImage();
    for (int column : {int(rts::TradeDate), int(rts::TradeTime)}) {
      const QString title = form_->MMVBGrid->model()->headerData(column, Qt::Horizontal).toString();
      if (QFontInfo(header->font()).family() == "Liberation Sans")
        QVERIFY(fm.horizontalAdvance(title) + 2 <= header->sectionSize(column));
      if (fm.horizontalAdvance(title) + 2 > header->sectionSize(column)) continue;  // a wider font
      const QRect box = inkBox(column);
      QVERIFY(box.left() >= 2);
      QVERIFY(box.width() >= fm.horizontalAdvance(title) - 3);
    }
  }

  void headerOnlyReportShowsNoDataRow() {
    QAbstractItemModel* m = form_->MMVBGrid->model();
    QCOMPARE(m->rowCount(), 1);  // before the first report: one blank row
    const QString path = fixture::WriteReport(dir_.path() + "/empty.txt", {});
    form_->InFilenameEdit->setText(path);
    form_->MaxClientEdit->setText("2000");
    rts::ScriptedPresenter presenter;
    form_->OpenBtnClick();
    QVERIFY(presenter.texts().empty());
    QCOMPARE(m->rowCount(), 0);
    QCOMPARE(form_->StatusBar2->PanelText(0), QString("Всего 0 сделок"));
    QCOMPARE(form_->StatusBar2->PanelText(1), QString("Отмеченных  сделок: 0"));
    form_->MMVBGridDblClick();  // nothing to toggle
    QCOMPARE(form_->MarkedCount(), size_t(0));
  }

  // A read error while the first bytes of a gzip report are looked at
  // empties the grid and names the report and the cause (never reading the
  // packed bytes as a plain report).  The error is made by the preload
  // library, so the window runs in a child: this program again, with only
  // this function and RTS_FAULTY_REPORT set.
  void readErrorEmptiesTheGrid() {
    const QByteArray faulty = qgetenv("RTS_FAULTY_REPORT");
    if (!faulty.isEmpty()) {
      { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
      QCOMPARE(form_->TradeRows().RowCount(), size_t(6));
      form_->InFilenameEdit->setText(QString::fromUtf8(faulty));
      std::string said;
      try {
        rts::ScriptedPresenter quiet;
        form_->OpenBtnClick();
      } catch (const std::runtime_error& e) {
        said = e.what();
      }
      QCOMPARE(said, "Ошибка чтения файла " + faulty.toStdString() + ": " + std::strerror(EIO));
      QCOMPARE(form_->MMVBGrid->model()->rowCount(), 0);
      QCOMPARE(form_->StatusBar2->PanelText(0), QString("Всего 0 сделок"));
      return;
    }
    const std::string packed = (dir_.path() + "/packed.gz").toStdString();
    QVERIFY(rts::testing::GzipMembers(packed, {rts::testing::ReadBytes(report_.toStdString())}));
    rts::testing::RunOptions o;
    o.env = rts::testing::FaultEnv(rts::testing::Fault{"packed.gz", "read", 0, "EIO", 1});
    o.env.push_back("RTS_FAULTY_REPORT=" + packed);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const rts::testing::Outcome r =
        rts::testing::Child(dir_.path().toStdString(), {self, "readErrorEmptiesTheGrid"}, o).Finish();
    QVERIFY2(r.code == 0, (r.out + r.err).c_str());
  }

  void doubleClickBelowTheLastRowKeepsTheRowHighlighted() {
    form_->resize(717, 700);  // room below the six rows
    form_->MaxClientEdit->setText("2000");
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    QTableView* grid = form_->MMVBGrid;
    const QRect cell = grid->visualRect(grid->model()->index(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(grid->selectionModel()->isRowSelected(1, {}));
    const bool wasMarked = form_->IsMarked(2);
    const QPoint below(cell.center().x(), grid->visualRect(grid->model()->index(5, 0)).bottom() + 10);
    QVERIFY(below.y() < grid->viewport()->height());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(form_->IsMarked(2), !wasMarked);
    QCOMPARE(grid->currentIndex().row(), 1);
    QVERIFY(grid->selectionModel()->isRowSelected(1, {}));
  }

  // Assistive tools read a status panel's text, not its place in the bar.
  void statusPanelsReadTheirText() {
    { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
    auto* panel = form_->StatusBar2->findChild<QLabel*>("StatusBar2_Panel0");
    QVERIFY(panel);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(panel);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QString("Всего 6 сделок"));
    QCOMPARE(form_->StatusBar2->objectName(), QString("StatusBar2"));
  }

  void boundFieldsTakeDigitsOnly() {
    QLineEdit* edit = form_->MinClientEdit;
    rts::ScriptedPresenter presenter;
    QTest::keyClicks(edit, "12a");
    QTRY_COMPARE(edit->text(), QString("12"));
    QCOMPARE(presenter.texts(), std::vector<std::string>{"Допустимы только цифры!!!"});

    // A pasted text loses its bad characters one by one, one message each.
    presenter.clear();
    edit->insert("3xy");
    QTRY_COMPARE(edit->text(), QString("123"));
    QCOMPARE(presenter.texts().size(), size_t(2));

    // A minus sign alone fails; "-5" put in whole passes; at most 8 characters.
    presenter.clear();
    edit->clear();
    QTest::keyClicks(edit, "-");
    QTRY_COMPARE(edit->text(), QString());
    QCOMPARE(presenter.texts().size(), size_t(1));
    presenter.clear();
    edit->setText("-5");
    QTest::qWait(10);
    QCOMPARE(edit->text(), QString("-5"));
    edit->clear();
    QTest::keyClicks(form_->MaxClientEdit, "123456789");
    QCOMPARE(form_->MaxClientEdit->text(), QString("12345678"));
    QVERIFY(presenter.shown().empty());
  }

  // A report cut short or rewritten in place while its rows are shown: the
  // grid's next paint finds it, the grid empties and the operator is told;
  // nothing read from the changed file is shown, and nothing is fatal.
  void aReportChangedWhileShownIsTold() {
    for (const bool cut : {true, false}) {
      std::vector<std::string> lines;
      for (int i = 0; i < 3000; ++i) lines.push_back(Trade("B1", std::to_string(1000 + i), "10", "1.5", std::to_string(i)));
      const QString path = fixture::WriteReport(dir_.path() + "/changing.txt", lines);
      form_->InFilenameEdit->setText(path);
      { rts::ScriptedPresenter quiet; form_->OpenBtnClick(); }
      QCOMPARE(form_->TradeRows().RowCount(), size_t(3000));
      form_->MMVBGrid->scrollToBottom();  // rows whose pages go first when the file is cut
      QApplication::processEvents();
      const std::string name = path.toStdString();
      if (cut) {
        QCOMPARE(::truncate(name.c_str(), 10), 0);
      } else {
        std::string bytes = rts::testing::ReadBytes(name);
        std::replace(bytes.begin(), bytes.end(), 'B', 'S');
        QTest::qWait(20);  // a later time of change
        FILE* f = std::fopen(name.c_str(), "r+b");
        QVERIFY(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
      rts::ScriptedPresenter presenter;
      form_->MMVBGrid->viewport()->repaint();
      QTRY_COMPARE(presenter.texts().size(), size_t(1));
      QCOMPARE(presenter.texts()[0], "Файл отчета " + name + " изменен после чтения. Прочтите отчет снова.");
      QCOMPARE(form_->TradeRows().RowCount(), size_t(0));
      QCOMPARE(form_->MarkedCount(), size_t(0));
      QCOMPARE(form_->StatusBar2->PanelText(0), QString("Всего 0 сделок"));
      form_->MMVBGrid->viewport()->repaint();
      QCOMPARE(presenter.texts().size(), size_t(1));
    }
  }
};

QTEST_MAIN(TRTSFormReportTest)
#include "TRTSForm_report_test.moc"
