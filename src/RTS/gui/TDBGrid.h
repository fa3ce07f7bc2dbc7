// A data grid: a table view over a model with a record buffer (see
// LiveQueryModel), behaving as the grids of a data-entry program do.
//
// - Moving to another record posts the record left (the model's submit());
//   when the engine refuses it, the grid goes back to that record, whose
//   edits stay.  A new record left without a change is dropped.
// - Enter in a cell keeps the value in the record without posting it; Esc
//   (in a cell or on the grid) throws away the record's edits, a new record
//   with it (the model's revert()).
// - The record indicator column (the vertical header) marks the current
//   record: a triangle while browsing, an I-beam while the record is being
//   edited, an asterisk for a new record.  The state comes from the model's
//   headerData(row, Qt::Vertical, LiveQueryModel::RecordStateRole), through
//   any proxy; a model without it is always browsed.
// - A sort mark in the title row (when the grid's owner shows one) points
//   up over rows in ascending order, down over descending ones.
#pragma once

#include <QTableView>

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);

  // The mark the indicator column shows for `row`: ' ' none, '>' the current
  // record, 'I' being edited, '*' a new record.
  char IndicatorOf(int row) const;

  void setSelectionModel(QItemSelectionModel* selectionModel) override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int RecordState(int row) const;
  bool returning_ = false;  // going back to a record whose post failed
};
