// The tool's questions under a real window manager (openbox on an X server
// of the test's own): each question is on top of the window manager's
// stacking list and is the active window when it appears, even while the
// list editor, kept above the other windows, is open; a real key press
// answers it as its button says; the keyboard focus then goes back to where
// it was.
//
// The situations: the editor's erase question and its close question, the
// format errors of a save, and the export's question while the editor is
// open (and the export's progress window after it).
//
// With RTS_WM_SHOTS=DIR in the environment a picture of the screen is saved
// into DIR at every question (ImageMagick's import).
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <functional>

#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/RtsApplication.h"
#include "UReplace/gui/TReplaceForm.h"
#include "UtilMess/gui/TMessDlg.h"
#include "UtilPrgs/gui/TProgressForm.h"
#include "tests/RTS/gui/FormFixture.h"
#include "tests/WmSession.h"

using rts::testing::XView;
using rts::testing::XWindow;
namespace xkey = rts::testing::xkey;

namespace {

const char* const kEditorTitle = "Редактор подстоновок и лотов.";

// Steps run one after the other from a timer, so that they go on while a
// modal dialog runs its own event loop: each is tried every 20 ms until it
// says it is done, for at most its time.  When a step runs out of time, the
// dialogs still open are closed (so that the test can go on and fail) and the
// failure names the step and what the window manager showed then.
class Script : public QObject {
 public:
  using Step = std::function<bool()>;

  explicit Script(XView& x) : x_(x) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  }

  Script& Then(const QString& what, Step step, int ms = 20000) {
    steps_.push_back({what, std::move(step), ms});
    return *this;
  }

  // Runs the steps; the failure, empty when every step was done in time.
  QString Run() {
    next_ = 0;
    done_ = rescuing_ = false;
    failure_.clear();
    clock_.invalidate();
    int total = 0;
    for (const Entry& s : steps_) total += s.ms;
    timer_.start();
    if (!QTest::qWaitFor([this] { return done_; }, total + 10000)) failure_ = "the script never ended";
    timer_.stop();
    steps_.clear();
    return failure_;
  }

 private:
  struct Entry {
    QString what;
    Step step;
    int ms;
  };

  void Tick() {
    if (rescuing_) return CloseDialogs();
    if (next_ >= steps_.size()) {
      done_ = true;
      return;
    }
    if (!clock_.isValid()) clock_.start();
    if (steps_[next_].step()) {
      ++next_;
      clock_.invalidate();
      done_ = next_ >= steps_.size();
      return;
    }
    if (clock_.elapsed() > steps_[next_].ms) {
      const XWindow top = x_.Top(), active = x_.Active();
      failure_ = QString("step %1 (%2) not done; on top: \"%3\", active: \"%4\"")
                     .arg(next_ + 1)
                     .arg(steps_[next_].what, QString::fromStdString(x_.Name(top)),
                          QString::fromStdString(x_.Name(active)));
      rescuing_ = done_ = true;
    }
  }

  static void CloseDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      if (auto* p = qobject_cast<TProgressForm*>(w); p && p->CloseBtn->isEnabled()) p->CloseBtn->click();
    }
  }

  XView& x_;
  QTimer timer_;
  std::vector<Entry> steps_;
  size_t next_ = 0;
  bool done_ = false, rescuing_ = false;
  QElapsedTimer clock_;
  QString failure_;
};

}  // namespace

class DialogsInFrontTest : public QObject {
  Q_OBJECT
 public:
  explicit DialogsInFrontTest(std::string display) : display_(std::move(display)), x_(display_) {}

 private:
  std::string display_;
  XView x_;
  fixture::ScratchFolder dir_;
  QString ini_, report_;
  DialogPresenter presenter_;
  std::unique_ptr<TRTSForm> form_;
  int shots_ = 0;

  // --- Steps ---
  Script::Step ClickOn(QWidget* w) {
    return [this, w] {
      const QPoint p = w->mapToGlobal(w->rect().center());
      x_.Click(p.x(), p.y());
      return true;
    };
  }
  Script::Step Press(uint32_t key, std::vector<uint32_t> held = {}) {
    return [this, key, held] { return x_.Key(key, held); };
  }
  // `w` is on top of the stacking list and is the active window.
  bool InFront(QWidget* w) {
    const XWindow top = x_.Top();
    return w && w->isVisible() && top == XWindow(w->winId()) && x_.Active() == top;
  }
  // The message dialog showing `text` (under the window title `title`) is
  // on top and active; its text is added to `seen`.
  Script::Step QuestionInFront(const QString& title, const QString& text, QStringList* seen = nullptr) {
    return [=, this] {
      auto* d = qobject_cast<TMessDlg*>(QApplication::activeModalWidget());
      if (!d || d->MessageMemo->toPlainText() != text || !InFront(d)) return false;
      if (x_.Name(x_.Top()) != title.toStdString()) return false;
      if (seen) *seen << text;
      return true;
    };
  }
  // The focus is back on `widget`, in its window, which is the active one.
  Script::Step FocusBackOn(QWidget* widget) {
    return [this, widget] {
      QWidget* window = widget->window();
      return x_.Active() == XWindow(window->winId()) && QApplication::activeWindow() == window &&
             QApplication::focusWidget() == widget;
    };
  }
  // With RTS_WM_SHOTS set: a picture of the screen once the window on top
  // has had time to paint itself.
  Script::Step Shot(const QString& name) {
    auto since = std::make_shared<QElapsedTimer>();
    return [this, name, since] {
      const QString folder = qEnvironmentVariable("RTS_WM_SHOTS");
      if (folder.isEmpty()) return true;
      if (!since->isValid()) since->start();
      if (since->elapsed() < 400) return false;
      const QString file = QString("%1/%2-%3.png").arg(folder).arg(++shots_).arg(name);
      const std::string command = "import -display " + display_ + " -window root '" + file.toStdString() + "'";
      return std::system(command.c_str()) == 0;
    };
  }

  TReplaceForm* OpenEditor(const QString& text) {
    Script s(x_);
    s.Then("the list button pressed", ClickOn(form_->ReplaceListBtn))
        .Then("the editor in front", [this] { return InFront(form_->ReplaceForm); });
    const QString failure = s.Run();
    if (!failure.isEmpty()) {
      qWarning("%s", qPrintable(failure));
      return nullptr;
    }
    TReplaceForm* e = form_->ReplaceForm;
    e->ReplaceMemo->setPlainText(text);
    e->ReplaceMemo->moveCursor(QTextCursor::End);
    e->ReplaceMemo->setFocus();
    return e;
  }

 private slots:
  void initTestCase() {
    rts::SetRussianDateNames();
    rts::SetMessagePresenter(&presenter_);
    QVERIFY(x_.Connected());
    ini_ = fixture::UseFreshConfigHome(dir_);
    report_ = fixture::WriteReport(dir_.path() + "/report.txt",
                                   {fixture::Trade("B1", "ABC", "10", "1.5", "1"),
                                    fixture::Trade("S1", "XYZ", "5", "2", "2"),
                                    fixture::Trade("B1", "1234", "1", "1", "3")});
  }
  void cleanupTestCase() { rts::SetMessagePresenter(nullptr); }

  void init() {
    QFile::remove(ini_);
    fixture::StoreList(ini_, {"$ABC=1500;"});
    form_ = std::make_unique<TRTSForm>();
    presenter_.setOwner(form_.get());
    TApplicationState::instance().setMainWindow(form_.get());
    form_->show();
    QVERIFY(QTest::qWaitFor([this] { return InFront(form_.get()); }, 20000));
  }
  void cleanup() {
    presenter_.setOwner(nullptr);
    form_.reset();
  }

  // "Очистить поле?" stands before the editor that asks it: Esc answers
  // "Нет" and the text stays, Enter answers "Да" and the box is emptied.
  void eraseQuestion() {
    TReplaceForm* e = OpenEditor("$ABC=1500;");
    QVERIFY(e);
    Script s(x_);
    s.Then("the erase button pressed", ClickOn(e->EraseBtn))
        .Then("the question in front", QuestionInFront("Вопрос", "Очистить поле?"))
        .Then("picture", Shot("erase-question"))
        .Then("Esc", Press(xkey::Escape))
        .Then("the focus back in the editor", FocusBackOn(e->ReplaceMemo));
    QString failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(e->ReplaceMemo->toPlainText(), QString("$ABC=1500;"));

    s.Then("the erase button pressed", ClickOn(e->EraseBtn))
        .Then("the question in front", QuestionInFront("Вопрос", "Очистить поле?"))
        .Then("Enter", Press(xkey::Return))
        .Then("the focus back in the editor", FocusBackOn(e->ReplaceMemo));
    failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(e->ReplaceMemo->toPlainText(), QString());
    QVERIFY(e->MemoChanged);
  }

  // Closing the editor with changed text (Alt+F4, the window manager's
  // close): "Сохранить изменения?" stands before it; Enter saves, and the
  // main window has the focus again once the editor is gone.
  void closeQuestion() {
    form_->BrokerAccEdit->setFocus();
    TReplaceForm* e = OpenEditor("$ABC=1600;");
    QVERIFY(e);
    QPointer<TReplaceForm> editor = e;
    Script s(x_);
    s.Then("the editor has the focus", FocusBackOn(e->ReplaceMemo))
        .Then("Alt+F4", Press(xkey::F4, {xkey::AltL}))
        .Then("the question in front", QuestionInFront("Вопрос", "Сохранить изменения?"))
        .Then("picture", Shot("close-question"))
        .Then("Enter", Press(xkey::Return))
        .Then("the editor gone", [&] { return !editor && x_.Named(kEditorTitle) == 0; })
        .Then("the focus back in the main window", FocusBackOn(form_->BrokerAccEdit));
    const QString failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(fixture::StoredList(ini_), std::vector<std::string>{"$ABC=1600;"});
  }

  // A save after a report was shown: each format error stands before the
  // editor in turn and Enter ("OK") goes on to the next; the line with a
  // leading blank is refused as typed.  Then the focus is back in the
  // editor, the good line in force.
  void formatErrorsOfASave() {
    fixture::ShowMarkedReport(*form_, report_);
    TReplaceForm* e = OpenEditor("$ABC=1700;\n $XYZ=1600;\n@SEC01=x;");
    QVERIFY(e);
    const QString first =
        "Ошибка формата  в строке 2. файла подстановок. Начальный символ строки должен быть \"$\" или \"@\"";
    const QString second = "Ошибка формата  в строке 3. файла подстановок. Лот должен быть целым числом";
    QStringList seen;
    Script s(x_);
    s.Then("the save button pressed", ClickOn(e->SaveBtn))
        .Then("the first error in front", QuestionInFront("Ошибка", first, &seen))
        .Then("picture", Shot("format-error"))
        .Then("Enter", Press(xkey::Return))
        .Then("the second error in front", QuestionInFront("Ошибка", second, &seen))
        .Then("Enter", Press(xkey::Return))
        .Then("the focus back in the editor", FocusBackOn(e->ReplaceMemo));
    const QString failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(seen, (QStringList{first, second}));
    QCOMPARE(form_->Replace().ReplaceFromList, std::vector<std::string>{"ABC"});
    QCOMPARE(rts::Cp1251ToUtf8(form_->TradeRows().Cell(1, rts::Client)), std::string("1700"));
  }

  // The export's question, raised by the main window while the editor
  // stands above it, opens in front of the editor: Esc answers "Нет" and
  // nothing is written; Enter answers "Да", the progress window stands in
  // front too, Enter on its "Готово" ends the export with the table written,
  // and the focus is back where it was in the main window.
  void exportQuestionWhileTheEditorIsOpen() {
    fixture::ShowMarkedReport(*form_, report_);
    const QString out = dir_.path() + "/EXPORT.DBF";
    QFile::remove(out);
    form_->OutFilenameEdit->setText(out);
    form_->BrokerAccEdit->setText("BR");
    form_->WriteModeRadioGroup->SetItemIndex(0);
    TReplaceForm* e = OpenEditor("$ABC=1500;");
    QVERIFY(e);
    QWidget* field = form_->OutFilenameEdit->lineEdit();
    const QString question = "Создать файл " + out + " ?";
    auto progressDone = [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TProgressForm*>(w); p && p->isVisible())
          return p->CloseBtn->isEnabled() && p->CloseBtn->text() == "Готово" && InFront(p);
      return false;
    };
    Script s(x_);
    s.Then("the output field clicked", ClickOn(field))
        .Then("the main window active", FocusBackOn(field))
        .Then("the export button pressed", ClickOn(form_->ExportBtn))
        .Then("the question in front of the editor", QuestionInFront("Вопрос", question))
        .Then("picture", Shot("export-question"))
        .Then("Esc", Press(xkey::Escape))
        .Then("the focus back in the main window", FocusBackOn(field));
    QString failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!QFile::exists(out));

    s.Then("the export button pressed", ClickOn(form_->ExportBtn))
        .Then("the question in front of the editor", QuestionInFront("Вопрос", question))
        .Then("Enter", Press(xkey::Return))
        .Then("the progress window done and in front", progressDone)
        .Then("picture", Shot("export-progress"))
        .Then("Enter", Press(xkey::Return))
        .Then("the focus back in the main window", FocusBackOn(field));
    failure = s.Run();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(form_->StatusBar1->PanelText(0), QString("2"));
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
  DialogsInFrontTest test(session.Display());
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_in_front_test.moc"
