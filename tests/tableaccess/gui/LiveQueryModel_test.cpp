// The live grid model over the output table: rows read in pages, edits,
// appends and deletions written through the engine.
#include "tableaccess/gui/LiveQueryModel.h"

#include "MakeDBF/MakeDBF.h"
#include "tableaccess/Query.h"
#include "Utils/Utils.h"
#include "tests/NearlyFullTable.h"
#include "tests/ScratchDir.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <string>

namespace {

const char* const kView = "select CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL from %M";

// An output table of `n` records written straight into the file:
// CLIENTID = record number, TICKER "T" + number, OPERTYPE 1.
void WriteTable(const QString& path, int n) {
  rts::TDBF dbf;
  const struct {
    const char* name;
    char type;
    uint8_t width, decimals;
  } fields[] = {{"CLIENTID", 'C', 16, 0}, {"TICKER", 'C', 50, 0},   {"OPERTYPE", 'N', 6, 0},
                {"PRICE", 'N', 20, 5},    {"QTY", 'N', 20, 5},      {"DATES", 'D', 8, 0},
                {"SDEL", 'C', 11, 0},     {"BROCID", 'C', 16, 0},   {"DEALPLACE", 'N', 2, 0},
                {"SHAREPLACE", 'N', 2, 0}, {"BUYID", 'C', 16, 0},   {"VAL", 'C', 3, 0}};
  for (const auto& f : fields) dbf.AddField(f.name, f.type, f.width, f.decimals);
  dbf.FileName = path.toStdString();
  QVERIFY(dbf.CreateTable());
  std::FILE* file = std::fopen(path.toUtf8().constData(), "r+b");
  QVERIFY(file);
  std::fseek(file, 417, SEEK_SET);
  char rec[172];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(rec, sizeof rec, " %-16d%-50s%6d%20.5f%20.5f20160404%-11s%-16s    %-16s%-3s", i,
                  rts::Concat({"T", std::to_string(i)}).c_str(), 1, 1.5, 10.0, "S", "BR01", "", "SUR");
    std::fwrite(rec, 1, 171, file);
  }
  std::fputc(0x1A, file);
  const unsigned char count[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), 0};
  std::fseek(file, 4, SEEK_SET);
  std::fwrite(count, 1, 4, file);
  std::fclose(file);
}

}  // namespace

class LiveQueryModelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<rts::testing::ScratchDir>("rts_livemodel");
    query_ = std::make_unique<rts::TQuery>();
    query_->SetDatabaseName(dir_->path().string());
    query_->SetSQL(kView);
    query_->SetMacro("M", "OUT");
  }

  void readsRowsInPages() {
    WriteTable(File("OUT.DBF"), 3000);
    LiveQueryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setQuery(query_.get());
    model.open();
    QVERIFY(model.isOpen());
    QCOMPARE(model.rowCount(), 3000);
    QCOMPARE(model.recordCount(), 3000);
    QCOMPARE(model.columnCount(), 9);
    QCOMPARE(model.fieldNames().front(), QString("CLIENTID"));
    QCOMPARE(model.headerData(8, Qt::Horizontal).toString(), QString("VAL"));
    // Rows on either side of page borders, and far away.
    for (int row : {0, 255, 256, 1500, 2999, 1})
      QCOMPARE(model.data(model.index(row, 0)).toString(), QString::number(row + 1));
    QCOMPARE(model.data(model.index(2999, 1)).toString(), QString("T3000"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString("1.5"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("1"));
    model.close();
    QCOMPARE(model.rowCount(), 0);
  }

  void editsAppendsAndDeletesThroughTheEngine() {
    WriteTable(File("OUT.DBF"), 300);
    LiveQueryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setQuery(query_.get());
    model.open();
    QSignalSpy refusals(&model, &LiveQueryModel::engineError);

    QVERIFY(model.setData(model.index(260, 1), QString::fromUtf8("ГАЗП")));
    QCOMPARE(model.data(model.index(260, 1)).toString(), QString::fromUtf8("ГАЗП"));
    QVERIFY(model.submit());
    // Too long for CLIENTID (16): the post is refused, the record unchanged.
    QVERIFY(model.setData(model.index(260, 0), QString(17, QChar('9'))));
    QVERIFY(!model.submit());
    QCOMPARE(refusals.count(), 1);
    QVERIFY(model.lastError().contains("CLIENTID"));
    model.revert();
    QVERIFY(model.setData(model.index(260, 4), QString("lots")));
    QVERIFY(!model.submit());
    QCOMPARE(refusals.count(), 2);
    model.revert();
    QCOMPARE(model.data(model.index(260, 0)).toString(), QString("261"));
    QCOMPARE(model.data(model.index(260, 4)).toString(), QString("10"));

    QVERIFY(model.insertRows(300, 1));
    QVERIFY(model.setData(model.index(300, 0), QString("NEW")));
    QVERIFY(model.insertRows(301, 1));  // posts the first new record
    QVERIFY(model.setData(model.index(301, 0), QString("NEW2")));
    QVERIFY(model.submit());
    QCOMPARE(model.rowCount(), 302);
    QVERIFY(model.removeRows(0, 2));
    QCOMPARE(model.rowCount(), 300);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("3"));

    // A fresh query sees it all in the file.
    rts::TQuery check;
    check.SetDatabaseName(dir_->path().string());
    check.SetSQL("select TICKER from OUT where CLIENTID='261'");
    check.Open();
    QVERIFY(!check.Eof());
    QCOMPARE(check.FieldText(0), std::string("\xC3\xC0\xC7\xCF"));  // stored in Windows-1251
    check.SetSQL("select count(*), sum(CLIENTID='NEW'), sum(CLIENTID='NEW2') from OUT");
    check.Open();
    QCOMPARE(check.FieldText(0), std::string("300"));
    QCOMPARE(check.FieldText(1), std::string("1"));
    QCOMPARE(check.FieldText(2), std::string("1"));
  }

  // Edits of a record stay in memory until the record is posted, and go
  // whole: all its changed fields are written, or none.
  void recordBufferPostsOrThrowsAwayWholeRecords() {
    WriteTable(File("OUT.DBF"), 10);
    LiveQueryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setQuery(query_.get());
    model.open();
    auto state = [&](int row) { return model.headerData(row, Qt::Vertical, LiveQueryModel::RecordStateRole).toInt(); };

    // Changed in memory only; thrown away whole.
    QVERIFY(model.setData(model.index(4, 0), QString("A5")));
    QVERIFY(model.setData(model.index(4, 1), QString("TK")));
    QCOMPARE(model.recordState(), LiveQueryModel::rsEdit);
    QCOMPARE(state(4), int(LiveQueryModel::rsEdit));
    QCOMPARE(state(3), int(LiveQueryModel::rsBrowse));
    QCOMPARE(model.data(model.index(4, 0)).toString(), QString("A5"));
    QCOMPARE(Stored("CLIENTID", 5), std::string("5"));
    model.revert();
    QCOMPARE(model.recordState(), LiveQueryModel::rsBrowse);
    QCOMPARE(model.data(model.index(4, 1)).toString(), QString("T5"));
    QCOMPARE(Stored("TICKER", 5), std::string("T5"));

    // Posted: both fields in the file.
    QVERIFY(model.setData(model.index(4, 0), QString("A5")));
    QVERIFY(model.setData(model.index(4, 1), QString("TK")));
    QVERIFY(model.submit());
    QCOMPARE(Stored("CLIENTID", 5), std::string("A5"));
    QCOMPARE(Stored("TICKER", 5), std::string("TK"));

    // One field refused: neither is written, the edits stay for correcting.
    QVERIFY(model.setData(model.index(5, 1), QString("TX")));
    QVERIFY(model.setData(model.index(5, 0), QString(17, QChar('9'))));
    QVERIFY(!model.submit());
    QCOMPARE(Stored("TICKER", 6), std::string("T6"));
    QCOMPARE(model.data(model.index(5, 1)).toString(), QString("TX"));
    QVERIFY(model.setData(model.index(5, 0), QString("B6")));
    // Editing another record posts this one first.
    QVERIFY(model.setData(model.index(6, 1), QString("TY")));
    QCOMPARE(Stored("CLIENTID", 6), std::string("B6"));
    QCOMPARE(Stored("TICKER", 7), std::string("T7"));
    model.revert();

    // A new record exists in memory until posted with a change; without one
    // nothing is written, and thrown away it is gone.
    QVERIFY(model.insertRows(model.rowCount(), 1));
    QCOMPARE(model.rowCount(), 11);
    QCOMPARE(model.recordCount(), 10);
    QCOMPARE(state(10), int(LiveQueryModel::rsInsert));
    QVERIFY(model.submit());
    QCOMPARE(model.rowCount(), 11);
    QCOMPARE(model.recordCount(), 10);
    model.revert();
    QCOMPARE(model.rowCount(), 10);
    QVERIFY(model.insertRows(model.rowCount(), 1));
    QVERIFY(model.setData(model.index(10, 0), QString("C11")));
    model.revert();
    QCOMPARE(model.rowCount(), 10);
    rts::TQuery count;
    count.SetDatabaseName(dir_->path().string());
    count.SetSQL("select count(*) from OUT");
    count.Open();
    QCOMPARE(count.FieldText(0), std::string("10"));
    QVERIFY(model.insertRows(model.rowCount(), 1));
    QVERIFY(model.setData(model.index(10, 0), QString("C11")));
    QVERIFY(model.submit());
    QCOMPARE(model.recordCount(), 11);
    QCOMPARE(model.data(model.index(10, 0)).toString(), QString("C11"));
    QCOMPARE(Stored("CLIENTID", 11), std::string("C11"));

    // Closing the view posts a changed record.
    QVERIFY(model.setData(model.index(0, 1), QString("TZ")));
    model.close();
    QCOMPARE(Stored("TICKER", 1), std::string("TZ"));
  }

  // Dates show and are edited as day.month.year and stored as YYYYMMDD; a
  // text that is no date is refused at once.
  void datesShowAndTakeDayMonthYear() {
    WriteTable(File("OUT.DBF"), 3);
    LiveQueryModel model;
    model.setQuery(query_.get());
    model.open();
    QSignalSpy refusals(&model, &LiveQueryModel::engineError);
    const QModelIndex date = model.index(1, 5);  // DATES
    QCOMPARE(model.data(date).toString(), QString("04.04.2016"));
    QCOMPARE(model.data(date, Qt::EditRole).toString(), QString("04.04.2016"));
    QVERIFY(model.setData(date, QString("05.03.2003")));
    QCOMPARE(model.data(date).toString(), QString("05.03.2003"));
    QVERIFY(model.submit());
    QCOMPARE(Stored("DATES", 2), std::string("20030305"));

    struct Bad {
      const char* text;
    } bad[] = {{"31.02.2003"}, {"2003-03-05"}, {"05.03"}, {"завтра"}};
    for (const Bad& b : bad) {
      QVERIFY(!model.setData(date, QString::fromUtf8(b.text)));
      QCOMPARE(refusals.takeLast().at(0).toString(), QString::fromUtf8(b.text).prepend('\'').append("' не является датой"));
      QCOMPARE(model.data(date).toString(), QString("05.03.2003"));
      QCOMPARE(model.recordState(), LiveQueryModel::rsBrowse);
    }
    QVERIFY(model.setData(date, QString("5.3.03")));  // short forms as the date fields read them
    QVERIFY(model.submit());
    QCOMPARE(Stored("DATES", 2), std::string("20030305"));
    QVERIFY(model.setData(date, QString("")));  // a blank date
    QVERIFY(model.submit());
    QCOMPARE(model.data(date).toString(), QString());
    QCOMPARE(Stored("DATES", 2), std::string(""));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QString("2"));  // other fields as they were
  }

  // A record appended to a table at the format's limit of 2 GiB is refused
  // when it is posted, naming the room left; the file stays as it was.
  void appendPastTheSizeLimitIsRefused() {
    WriteTable(File("OUT.DBF"), 0);
    const std::string path = dir_->File("OUT.DBF");
    rts::testing::FillUpTo(path, 0);
    const auto size = std::filesystem::file_size(path);
    LiveQueryModel model;
    model.setQuery(query_.get());
    model.open();
    const int rows = model.rowCount();
    QSignalSpy refusals(&model, &LiveQueryModel::engineError);
    QVERIFY(model.insertRows(rows, 1));
    QVERIFY(model.setData(model.index(rows, 0), QString("77")));
    QVERIFY(!model.submit());
    QCOMPARE(refusals.count(), 1);
    QVERIFY2(model.lastError().contains(QString::fromUtf8("больше нельзя добавить ни одной записи")),
             qPrintable(model.lastError()));
    QCOMPARE(std::filesystem::file_size(path), size);
  }

  void openFailureLeavesTheModelEmpty() {
    LiveQueryModel model;
    model.setQuery(query_.get());
    QVERIFY_THROWS_EXCEPTION(rts::EDatabaseError, model.open());  // no OUT.DBF
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
  }

 private:
  QString File(const char* name) const { return QString::fromStdString(dir_->File(name)); }

  // A field of a record as the file holds it, read by a query of its own.
  std::string Stored(const std::string& field, int record) {
    rts::TQuery check;
    check.SetDatabaseName(dir_->path().string());
    check.SetSQL("select " + field + " from OUT where rowid=" + std::to_string(record));
    check.Open();
    return check.Eof() ? "<none>" : check.FieldText(0);
  }

  std::unique_ptr<rts::testing::ScratchDir> dir_;
  std::unique_ptr<rts::TQuery> query_;
};

QTEST_MAIN(LiveQueryModelTest)
#include "LiveQueryModel_test.moc"
