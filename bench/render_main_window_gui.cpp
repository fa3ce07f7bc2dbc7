// Renders every picture of the user guide (docs/guide.md) into a folder,
// without a screen: the tool's own windows, run through an end of day on
// the sample report, each grabbed as it stands.
//
//   render_main_window_gui [--hold MS] DIR [REPORT [REPLACE-LIST [DATE MIN MAX]]]
//
// Defaults: the sample report and substitution list of examples/ (relative
// to the current folder), trade date 05.03.2003, accounts 1000 to 2000.
// Run it in a scratch folder that holds the report (the turnover tables
// ShOb.DBF and CLOb.DBF and the output table OUT.DBF are written there), on
// the offscreen platform, with XDG_CONFIG_HOME pointing at a scratch folder
// (the settings file is the usual one).  scripts/screenshot does all that.
//
// The pictures, in the order they are made:
//   main-window.png      the report read, substituted and marked
//   question.png         the export's question before it overwrites the table
//   progress.png         the progress window at the end of the export ("Готово")
//   turnover-security.png, turnover-client.png
//                        the lower part of the window: the output table and
//                        the turnovers by security, by client account
//   turnover-sorted.png  the turnovers by client account sorted by their
//                        balance, largest first (then shown in their own
//                        order again)
//   output-edit.png      the lower part while a record of the output table is
//                        being edited (the edit is thrown away afterwards)
//   save-dialog.png      the output file field's file dialog
//   message-details.png  a message with details: the output view cannot open
//                        a table that is not there
//   replace-editor.png   the substitution list editor with the sample list
//   format-error.png     the message for a list line without its final ";"
//   find.png             the middle of the window: the trade grid's find strip
//                        after a find went round the end
//   grid-menu.png        the lower part with the output table's context menu
//   check-colours.png    the lower part after "Сверить с отчетом" on a table
//                        with one record changed and one added by hand: the
//                        differing records coloured, the legend in the status
//                        bar, F3 on the first of them
//
// --hold keeps each window on screen MS milliseconds before it is grabbed,
// so that it can be watched (or grabbed from the screen) under a real
// window manager.  Prints each picture's name and size; exits 1 when a
// picture could not be made.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Elastic/gui/TDynamicPanel.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/ReplaceList.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/RtsApplication.h"
#include "RTS/gui/TRTSForm.h"
#include "UReplace/gui/TReplaceForm.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilMess/gui/TMessDlg.h"
#include "Utils/Convert.h"
#include "Utils/Utils.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "settings/IniFile.h"

namespace {

// Lets the windows lay out and paint; `ms` more when holding.
void Settle(int ms = 0) {
  QElapsedTimer t;
  t.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (t.elapsed() < ms);
}

// Where the pictures go, and how many could not be written.
class Album {
 public:
  Album(QString dir, int hold) : dir_(std::move(dir)), hold_(hold) {}
  int hold() const { return hold_; }
  int failures() const { return failures_; }

  void Save(const QPixmap& picture, const char* name) {
    const QString path = dir_ + "/" + name;
    if (picture.isNull() || !picture.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      ++failures_;
      return;
    }
    std::printf("%s %dx%d\n", name, picture.width(), picture.height());
  }
  // A window as it stands, after it has settled.
  void Grab(QWidget* window, const char* name) {
    Settle(hold_);
    Save(window->grab(), name);
  }
  // A picture that was wanted and never came.
  void Missing(const char* name) {
    std::fprintf(stderr, "%s: the window never showed\n", name);
    ++failures_;
  }

 private:
  QString dir_;
  int hold_;
  int failures_ = 0;
};

// Shows the messages that are to be pictured in the tool's own dialog and
// grabs them; every message is written to standard error and answered "Да"
// (or "OK").
class PicturingPresenter : public rts::MessagePresenter {
 public:
  PicturingPresenter(Album& album, QWidget* owner) : album_(album), owner_(owner) {
    rts::SetMessagePresenter(this);
  }
  ~PicturingPresenter() override { rts::SetMessagePresenter(nullptr); }

  // The next message whose text holds `match` is pictured as `name`.
  void Want(std::string match, const char* name) { wanted_.push_back({std::move(match), name}); }
  // Reports the wanted messages that never came.
  void CheckAllCame() {
    for (const Wanted& w : wanted_) album_.Missing(w.name);
    wanted_.clear();
  }

  int Present(const rts::Message& m) override {
    std::fprintf(stderr, "%s\n", m.text.c_str());
    for (auto w = wanted_.begin(); w != wanted_.end(); ++w) {
      if (m.text.find(w->match) == std::string::npos) continue;
      TMessDlg dialog(owner_, m);
      dialog.show();
      album_.Grab(&dialog, w->name);
      wanted_.erase(w);
      break;
    }
    return 1;
  }

 private:
  struct Wanted {
    std::string match;
    const char* name;
  };
  Album& album_;
  QWidget* owner_;
  std::vector<Wanted> wanted_;
};

// Runs `action`, which opens a window of the application (a progress
// window, a modal dialog); `handle` is called for every visible top-level
// window other than `main` while `action` runs, and returns true when it
// has done with that window.  Returns whether it was ever done.
bool WhileRunning(QWidget* main, const std::function<void()>& action,
                  const std::function<bool(QWidget*)>& handle) {
  bool done = false;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != main && w->isVisible() && handle(w)) done = true;
  });
  watch.start();
  action();
  watch.stop();
  return done;
}

// The progress window once it reads "Готово": pictured (when `name` is
// given), then closed.
std::function<bool(QWidget*)> FinishedProgress(Album& album, const char* name) {
  return [&album, name](QWidget* w) {
    if (w->objectName() != "ProgressForm") return false;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>("CloseBtn")) {
      if (!b->isEnabled() || !b->text().contains("Готово")) continue;
      if (name) album.Grab(w, name);
      b->click();
      return true;
    }
    return false;
  };
}

// The lower part of the main window: the navigator, the output table, the
// turnovers and the status bar under them.
QPixmap LowerPart(TRTSForm& form) {
  const int top = form.FriendPanel1->mapTo(&form, QPoint(0, 0)).y();
  return form.grab(QRect(0, top, form.width(), form.height() - top));
}

// The middle of the main window: the selection fields, the trade grid, its
// find strip and its status bar.
QPixmap MiddlePart(TRTSForm& form) {
  const QRect middle(form.Panel2->mapTo(&form, QPoint(0, 0)), form.Panel2->size());
  return form.grab(middle);
}

// A key pressed on `to`.
void Press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(to, &press);
  Settle();
}

// Text typed into a field, one key at a time.
void Type(QWidget* to, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
  }
  Settle();
}

// The cell editor the grid has open.
QLineEdit* OpenEditor(QTableView* grid) {
  for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) return e;
  return nullptr;
}

// The clock while the export runs: three seconds on from its first reading
// (the progress window shown), so that the window tells a time as a real
// export of some size would, the same in every run.
void ThreeSecondsClock() {
  static double start = 0;
  static bool read = false;
  start = rts::Now();
  read = false;
  rts::SetClock([] {
    if (!read) {
      read = true;
      return start;
    }
    return start + 3.0 / 86400;
  });
}

}  // namespace

int main(int argc, char** argv) {
  rts::SetRussianDateNames();
  RtsApplication app(argc, argv);
  app.setApplicationName("rts");
  QStringList args = app.arguments();
  args.removeFirst();
  int hold = 0;
  if (args.size() >= 2 && args.first() == "--hold") {
    args.removeFirst();
    hold = args.takeFirst().toInt();
  }
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: %s [--hold MS] DIR [REPORT [REPLACE-LIST [DATE MIN MAX]]]\n", argv[0]);
    return 2;
  }
  Album album(args[0], hold);
  const QString report = QFileInfo(args.size() > 1 ? args[1] : "examples/REPORT.TXT").absoluteFilePath();
  const QString replace = args.size() > 2 ? args[2] : "examples/REPLACE.TXT";
  const QString date = args.size() > 3 ? args[3] : "05.03.2003";
  const QString min = args.size() > 4 ? args[4] : "1000";
  const QString max = args.size() > 5 ? args[5] : "2000";
  const QString outTable = QDir::current().absoluteFilePath("OUT.DBF");
  QFile::remove(outTable);

  // The substitution list goes where the window reads it: the settings file.
  {
    rts::IniFile ini(rts::DefaultSettingsPath());
    rts::WriteListSection(ini, "ReplaceList", rts::ReadListFile(replace.toStdString()));
    ini.Save();
  }
  TRTSForm form;
  PicturingPresenter presenter(album, &form);
  TApplicationState::instance().setMainWindow(&form);
  form.show();
  form.InFilenameEdit->setText(report);
  form.TorgDateEdit->setText(date);
  form.MinClientEdit->setText(min);
  form.MaxClientEdit->setText(max);
  form.BrokerAccEdit->setText("MC0001");
  form.OutFilenameEdit->setText(outTable);
  form.OpenBtnClick();
  album.Grab(&form, "main-window.png");

  // The export: the table is created (a question answered "Да"), the
  // progress window pictured at its end; exported again in mode "Сначала",
  // with its question pictured.
  form.WriteModeRadioGroup->SetItemIndex(0);
  ThreeSecondsClock();
  if (!WhileRunning(&form, [&] { form.ExportBtnClick(); }, FinishedProgress(album, "progress.png")))
    album.Missing("progress.png");
  rts::SetClock({});
  presenter.Want("будет перезаписан", "question.png");
  WhileRunning(&form, [&] { form.ExportBtnClick(); }, FinishedProgress(album, nullptr));
  presenter.CheckAllCame();

  // The turnovers in both modes, the window widened so that every column
  // of the turnover grid shows.
  form.resize(900, form.height());
  form.OborotModeRadioGroup->SetItemIndex(0);
  form.NewOborotBtnClick();
  Settle(hold);
  album.Save(LowerPart(form), "turnover-security.png");
  form.OborotModeRadioGroup->SetItemIndex(1);
  form.NewOborotBtnClick();
  Settle(hold);
  album.Save(LowerPart(form), "turnover-client.png");

  // Sorted by the balance, largest first: two clicks on its title.
  QHeaderView* titles = form.ObDBGrid->horizontalHeader();
  const int balance = form.ObDBGrid->model()->columnCount() - 1;
  for (int click = 0; click < 2; ++click) {
    const QPoint at(titles->sectionViewportPosition(balance) + 10, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
  }
  Settle(hold);
  album.Save(LowerPart(form), "turnover-sorted.png");
  form.NewOborotBtnClick();  // the result's own order again
  Settle();

  // A record of the output table being edited: a new quantity kept in the
  // record (Enter), the price being typed; then thrown away (Esc).
  QTableView* grid = form.RxDBGrid1;
  form.activateWindow();  // keys and focus as in the operator's active window
  Settle();
  grid->setFocus();
  const QModelIndex qty = grid->model()->index(1, 4), price = grid->model()->index(1, 3);
  grid->setCurrentIndex(qty);
  grid->edit(qty);
  Settle();
  if (QLineEdit* editor = OpenEditor(grid)) {
    editor->setText("45");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    Settle();  // the cell is committed after the key
  }
  grid->setCurrentIndex(price);
  grid->edit(price);
  Settle();
  if (QLineEdit* editor = OpenEditor(grid)) editor->setText("101.3");
  Settle(hold);
  album.Save(LowerPart(form), "output-edit.png");
  for (int i = 0; i < 2; ++i) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &esc);
    Settle();
  }

  // The output file field's dialog.
  const bool dialogShown = WhileRunning(
      &form, [&] { form.OutFilenameEdit->browse(); },
      [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return false;
        dialog->resize(700, 360);
        Settle();
        // The detail columns as wide as their texts, so that dates show whole.
        for (QTreeView* files : dialog->findChildren<QTreeView*>())
          for (int c = 0; c < files->model()->columnCount(files->rootIndex()); ++c)
            files->resizeColumnToContents(c);
        album.Grab(dialog, "save-dialog.png");
        dialog->reject();
        return true;
      });
  if (!dialogShown) album.Missing("save-dialog.png");

  // A message with details: the view pointed at a table that is not there.
  form.OutFilenameEdit->setText(QDir::current().absoluteFilePath("OUT2.DBF"));
  presenter.Want("Не могу открыть файл", "message-details.png");
  form.NewDealBtnClick();
  presenter.CheckAllCame();
  form.OutFilenameEdit->setText(outTable);

  // The substitution list editor, and the message for a line without its
  // final ";" (a save after a report was read puts the list into force).
  form.ReplaceListBtnClick();
  TReplaceForm* editor = form.ReplaceForm;
  if (!editor) {
    album.Missing("replace-editor.png");
  } else {
    album.Grab(editor, "replace-editor.png");
    const QString listed = editor->ReplaceMemo->toPlainText();
    editor->ReplaceMemo->setPlainText(listed.trimmed() + "\n$DEF=1800\n");
    presenter.Want("Нет завершающего символа", "format-error.png");
    editor->SaveBtnClick();
    presenter.CheckAllCame();
    editor->ReplaceMemo->setPlainText(listed);
    editor->SaveBtnClick();
    editor->close();
  }

  // Finding in the trade grid: a word typed in lower case finds the trades
  // of Сибнефть; Enter goes on to the next one and round the end.
  form.activateWindow();
  Settle();
  form.MMVBGrid->setFocus();
  form.MMVBGrid->setCurrentIndex(form.MMVBGrid->model()->index(0, 0));
  Press(form.MMVBGrid, Qt::Key_F, Qt::ControlModifier);
  QLineEdit* findField = form.MMVBGridFind->FindEdit;
  Type(findField, "сибнефть");
  Press(findField, Qt::Key_Return);
  Press(findField, Qt::Key_Return);
  Settle(hold);
  album.Save(MiddlePart(form), "find.png");
  Press(findField, Qt::Key_Escape);

  // The output table's context menu, drawn where a right click opens it;
  // the lower panel taller and the output table wider for it and for the
  // check, so that more of their rows show.
  form.resize(900, 640);
  form.FriendPanel1->resize(form.FriendPanel1->width(), 300);
  form.FriendPanel2->resize(470, form.FriendPanel2->height());
  Settle();
  form.NewDealBtnClick();
  {
    QTableView* out = form.RxDBGrid1;
    out->setFocus();
    out->setCurrentIndex(out->model()->index(0, 1));
    const QPoint at = out->visualRect(out->model()->index(0, 1)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, out->viewport()->mapToGlobal(at));
    QApplication::sendEvent(out->viewport(), &click);
    Settle();
    auto* menu = out->findChild<QMenu*>("OutPopupMenu");
    if (!menu || !menu->isVisible()) {
      album.Missing("grid-menu.png");
    } else {
      Settle(hold);
      QPixmap lower = LowerPart(form);
      const int top = form.FriendPanel1->mapTo(&form, QPoint(0, 0)).y();
      const QPoint corner = form.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))) - QPoint(0, top);
      QPainter painter(&lower);
      painter.drawPixmap(corner, menu->grab());
      painter.end();
      album.Save(lower, "grid-menu.png");
      menu->hide();
    }
  }

  // The check on a table with a quantity changed by hand and a record
  // added by hand: both coloured, the legend in the status bar, F3 on the
  // first of them.
  {
    QTableView* out = form.RxDBGrid1;
    QAbstractItemModel* m = out->model();
    const int changed = m->rowCount() - 3;
    m->setData(m->index(changed, 4), "45");
    m->submit();
    const int added = m->rowCount();
    m->insertRows(added, 1);
    const std::vector<std::pair<int, QString>> fields = {{0, "1300"}, {1, "SIBN03"}, {2, "1"}, {3, "0.5"},
                                                          {4, "10"}, {5, "05.03.2003"}, {6, "999"}, {7, "MC0001"},
                                                          {8, "USD"}};
    for (const auto& [column, text] : fields) m->setData(m->index(added, column), text);
    m->submit();
    form.CheckReportItemClick();
    out->setFocus();
    out->setCurrentIndex(m->index(0, 4));
    out->scrollToTop();
    Press(out, Qt::Key_F3);
    Settle(hold);
    album.Save(LowerPart(form), "check-colours.png");
  }
  form.hide();
  return album.failures() == 0 ? 0 : 1;
}
