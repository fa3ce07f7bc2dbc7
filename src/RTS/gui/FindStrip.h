// FindStrip: the find bar under a grid, as a browser's: a field, "Найти
// далее", "Найти ранее", a word on how the find went, and a close button.
// One strip serves each of the main window's three grids.
//
// Typing moves the grid's current cell to the first row, at or after the
// current one, with a cell that holds the text without regard to letter
// case (rts::FoldedText over the grid's rts::GridRows: what the cells show).
// Enter and F3 go to the next such row, Shift+Enter and Shift+F3 to the
// previous one, round the end with "Продолжено с начала" ("с конца" going
// back); "Не найдено" when no row holds the text, the current row staying
// where it was.  Esc or the close button closes the strip and gives the
// focus back to the grid.  The grid's own F3 keys call FindNext and
// FindPrevious, which show the strip without taking the focus.
//
// While the field is empty and the grid has marked rows (SetMarkedRows: the
// check's differing records), next and previous step through those.
//
// A find over a big grid walks it in slices of a few tens of milliseconds
// from the event loop, so the window stays responsive; "Поиск… 40%" tells
// how far it went meanwhile.  A new find, a change of the grid's rows and closing the strip
// drop a find still walking.  `finished` tells when a find or a step has
// ended (found or not).  The strip only moves the grid's current cell: what
// the grid holds and marks is never touched.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "Utils/GridText.h"

class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

class FindStrip : public QFrame {
  Q_OBJECT
 public:
  // `rows` shows the grid's rows (not owned; it outlives the strip).  The
  // strip starts hidden; the caller docks it under the grid.
  FindStrip(QTableView* grid, const rts::GridRows* rows, QWidget* parent);
  ~FindStrip() override;

  QLineEdit* FindEdit;
  QToolButton* FindNextBtn;
  QToolButton* FindPrevBtn;
  QLabel* StatusLabel;
  QToolButton* CloseBtn;

  // Shows the strip with the field focused and its text selected.
  void Open();
  // Hides the strip, dropping a find still walking; the grid gets the focus.
  void Close();
  // Drops a find still walking (its word with it); the current row stays.
  void Stop();
  // The next (previous) row holding the text, or marked row while the
  // field is empty; with nothing to look for the strip opens.
  void FindNext();
  void FindPrevious();

  bool Searching() const { return find_ != nullptr; }
  // The word on how the last find went ("" when it went plainly).
  QString StatusText() const;

  // The rows to step through while the field is empty, ascending (asked at
  // each step), the word for one of them ("Расхождение": the status then
  // reads "Расхождение 2 из 5") and the field's placeholder meanwhile.  An
  // empty function: none (with no rows marked the keys open the strip).
  void SetMarkedRows(std::function<std::vector<size_t>()> marked, QString what = {},
                     QString placeholder = {});

 signals:
  void finished(bool found);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TextChanged();
  void Find(rts::FindDirection direction, bool inclusive);
  void Walk();
  void StepMarked(rts::FindDirection direction);
  void Land(const rts::FoundCell& cell);
  void SetStatus(const QString& text, bool notFound = false);
  void Drop();
  void WatchModel();
  size_t CurrentRow() const;

  // Invariant: find_ is set exactly while a find walks (walk_ then pending
  // or running); watched_ is the model whose changes drop it.
  QPointer<QTableView> grid_;
  const rts::GridRows* rows_;
  std::unique_ptr<rts::RowFind> find_;
  rts::FindDirection direction_ = rts::FindDirection::Forward;
  QTimer walk_;
  QPointer<QAbstractItemModel> watched_;
  QList<QMetaObject::Connection> watching_;
  std::function<std::vector<size_t>()> marked_;
  QString markedWhat_;
};
