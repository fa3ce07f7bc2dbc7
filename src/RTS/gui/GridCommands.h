// GridCommands: finding and copying in one of the main window's grids, the
// way a spreadsheet user expects them.
//
// Keys on the grid: Ctrl+F opens the grid's find strip (FindStrip), F3 and
// Shift+F3 find the next and previous row, Ctrl+C copies the selected rows,
// Ctrl+A selects all rows.  The same as actions for the grid's context menu:
// "Копировать", "Выделить все", "Найти…".  Every other key is the grid's own.
//
// A copy puts the selected rows (the current row when none is selected) on
// the clipboard as tab-separated text, the column titles first, every cell
// as the grid shows it (rts::TitleLine, rts::AppendRowLines), so that a
// spreadsheet fills one cell per field.  More rows than a sheet holds are
// refused with a message; a big copy shows the busy cursor and lets the
// window paint meanwhile.  A copy never changes the grid's rows, marks or
// current cell.
//
// The grid's rows are seen through rts::GridRows: ShownRows reads what any
// model's cells show; the trade grid gives its own (TradeGridRows).
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

#include "Utils/GridText.h"

class FindStrip;
class QAbstractItemView;
class QAction;
class QMenu;
class QTableView;

// What the cells of a view's model show (Qt::DisplayRole), whatever model
// the view has at the time; titles from the horizontal header.
class ShownRows : public rts::GridRows {
 public:
  explicit ShownRows(QAbstractItemView* view) : view_(view) {}
  size_t RowCount() const override;
  int ColumnCount() const override;
  std::string Title(int column) const override;
  std::string_view Cell(size_t row, int column, std::string& scratch) const override;

 private:
  QPointer<QAbstractItemView> view_;
};

class GridCommands : public QObject {
  Q_OBJECT
 public:
  // Makes the grid's find strip as a child of `stripParent` (the caller
  // docks it under the grid) and takes the grid's keys.
  GridCommands(QTableView* grid, std::unique_ptr<rts::GridRows> rows, QWidget* stripParent);
  ~GridCommands() override;

  FindStrip* Strip() const { return strip_; }
  QAction* CopyAction() const { return copy_; }
  QAction* SelectAllAction() const { return selectAll_; }
  QAction* FindAction() const { return find_; }
  // The three actions, added to `menu`.
  void AddActionsTo(QMenu* menu) const;
  // The grid's context menu: the three actions.
  void UseOwnMenu();

  // The selected rows as ranges [first, last), ascending, not overlapping;
  // the current row when nothing is selected.
  std::vector<std::pair<size_t, size_t>> SelectedRows() const;
  // Copies the selected rows; false when nothing was copied.
  bool CopySelection();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Invariant: rows_ shows grid_'s rows; strip_ walks them and goes with
  // this object.
  QPointer<QTableView> grid_;
  std::unique_ptr<rts::GridRows> rows_;
  QPointer<FindStrip> strip_;
  QAction* copy_;
  QAction* selectAll_;
  QAction* find_;
};
