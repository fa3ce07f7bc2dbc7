// The record navigator: ten buttons (first, prior, next, last, insert,
// delete, edit, post, cancel, refresh) acting on one data grid at a time.
// The main window rebinds it whenever a data grid is entered, so it always
// works on the grid entered last.
//
// It drives the grid's model through the ordinary model interface:
// insertRows/removeRows for insert and delete, the grid's editor for edit,
// post (the open cell's value into the record, then submit(): the record is
// written) and cancel (the open cell closed without its value, then
// revert(): the record's edits are thrown away).
// Refresh runs the function given with the grid, when there is one.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                nbCancel, nbRefresh, nbCount };

  explicit TDBNavigator(const QString& name, QWidget* parent = nullptr);

  // Binds the navigator to a grid; refresh may be empty.  On a read-only
  // grid the buttons that change records (insert, delete, edit, post,
  // cancel) can do nothing and are disabled.
  void SetDataSource(QTableView* grid, std::function<void()> refresh = {}, bool readOnly = false);
  QTableView* DataSource() const { return grid_; }

  QToolButton* ButtonOf(Button b) const { return buttons_[b]; }
  void BtnClick(Button b);

  // The record operations on any grid, also used by the grid's own keys:
  // insert adds a new record at the end and opens its first cell for editing;
  // delete asks first ("Удалить запись?").
  static void InsertRecord(QTableView* grid);
  static void DeleteRecord(QTableView* grid);

 private:
  void MoveTo(int row);
  QWidget* OpenEditor() const;

  // The buttons that insert, delete, edit, post or cancel.
  static bool ChangesRecords(Button b);

  // Invariant: while readOnly_ is set the buttons that change records are
  // disabled, and BtnClick does nothing for them.
  QPointer<QTableView> grid_;
  std::function<void()> refresh_;
  bool readOnly_ = false;
  std::array<QToolButton*, nbCount> buttons_{};
};
