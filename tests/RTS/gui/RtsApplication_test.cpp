// The window program's application object: Qt's own dialogs in Russian,
// the tool's icon on its windows, and the top-level error handler (a
// failure that leaves an event handler is shown with its own text, and the
// window stays usable).
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "RTS/gui/RtsApplication.h"
#include "RTS/gui/FormWidgets.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "tests/PipeWriter.h"
#include "tests/RTS/gui/FormFixture.h"

using fixture::Trade;

class RtsApplicationTest : public QObject {
  Q_OBJECT
  fixture::ScratchFolder dir_;

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    fixture::UseFreshConfigHome(dir_);
  }

  // Qt's standard buttons and the output file field's save dialog.
  void qtDialogsSpeakRussian() {
    auto* app = qobject_cast<RtsApplication*>(qApp);
    QVERIFY(app->QtTranslated());
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Yes |
                         QDialogButtonBox::No);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Отмена"));
    QCOMPARE(box.button(QDialogButtonBox::Save)->text().remove('&'), QString("Сохранить"));
    QCOMPARE(box.button(QDialogButtonBox::Yes)->text().remove('&'), QString("Да"));
    QCOMPARE(box.button(QDialogButtonBox::No)->text().remove('&'), QString("Нет"));

    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList seen;  // texts of the dialog's labels and buttons
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      for (QLabel* l : dialog->findChildren<QLabel*>()) seen << l->text();
      for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) seen << b->text();
      dialog->reject();
    });
    form.OutFilenameEdit->browse();
    QVERIFY2(!seen.isEmpty(), "no file dialog");
    const QString all = seen.join('|').remove('&');
    QVERIFY2(all.contains("Отмена") && all.contains("Сохранить"), qPrintable(all));
    QVERIFY2(!all.contains("Cancel") && !all.contains("Look in"), qPrintable(all));
  }

  // Every window carries the tool's icon, drawn (not an empty icon).
  void windowsCarryTheProgramIcon() {
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().pixmap(48, 48).isNull());
    QVERIFY(!QIcon(":/rts/rts.svg").pixmap(48, 48).isNull());  // the fallback draws too
    TRTSForm form;
    QCOMPARE(form.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  }

  void failureInAHandlerIsShownAndTheButtonStillWorks() {
    QPushButton button("go");
    int presses = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
      if (++presses == 1) throw std::runtime_error("сбой обработчика");
    });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    rts::ScriptedPresenter presenter;
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presenter.shown().size(), size_t(1));
    QCOMPARE(presenter.shown()[0].text, std::string("сбой обработчика"));
    QVERIFY(presenter.shown()[0].kind == rts::TMessKind::mkError);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 2);
    QCOMPARE(presenter.shown().size(), size_t(1));
  }

  // A report that is a pipe is refused at once, naming it, and the window
  // goes on; a writer that keeps trying to give the pipe a report never
  // finds a reader.
  void pipeAsTheReportIsRefusedAtOnce() {
    const QString pipe = dir_.path() + "/pipe.txt";
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    rts::testing::PipeWriter writer(QFile::encodeName(pipe).toStdString(), "h\nX\t1\tS\tC\t7\n");
    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.InFilenameEdit->setText(pipe);
    rts::ScriptedPresenter presenter;
    QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
    QVERIFY(!writer.Taken());
    QCOMPARE(presenter.texts(), std::vector<std::string>{("Ошибка чтения файла " + pipe + ": не обычный файл")
                                                             .toStdString()});
    QVERIFY(presenter.shown()[0].kind == rts::TMessKind::mkError);
    QCOMPARE(form.MMVBGrid->model()->rowCount(), 0);  // no trades
    QVERIFY(form.isEnabled());
  }

  // An export without a trade date ends with the conversion error before
  // anything is asked or made; the window stays usable.
  void exportWithoutTradeDateEndsAtTheTopLevel() {
    const QString report =
        fixture::WriteReport(dir_.path() + "/r.txt", {Trade("B1", "1234", "10", "2.5", "1")});
    const QString out = dir_.path() + "/NODATE.DBF";
    TRTSForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.InFilenameEdit->setText(report);
    form.MaxClientEdit->setText("2000");
    form.TorgDateEdit->setText("");
    { rts::ScriptedPresenter quiet; form.OpenBtnClick(); }
    QCOMPARE(form.MarkedCount(), size_t(1));
    form.OutFilenameEdit->setText(out);
    form.StatusBar1->SetPanelText(0, "old");

    rts::ScriptedPresenter presenter({1});
    QTest::mouseClick(form.ExportBtn, Qt::LeftButton);
    QCOMPARE(presenter.shown().size(), size_t(1));
    QVERIFY(presenter.shown()[0].kind == rts::TMessKind::mkError);
    QCOMPARE(presenter.shown()[0].text, std::string("'' не является датой"));
    QVERIFY(!QFile::exists(out));  // nothing made for an export that cannot run
    QVERIFY(form.isEnabled());
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY2(w == &form || !w->isVisible(), qPrintable(w->objectName()));
    QCOMPARE(form.StatusBar1->PanelText(0), QString("old"));
    QCOMPARE(form.RxDBGrid1->model()->rowCount(), 0);  // the view stays closed
  }
};

int main(int argc, char** argv) {
  RtsApplication app(argc, argv);
  RtsApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "RtsApplication_test.moc"
