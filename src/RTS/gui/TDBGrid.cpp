#include "RTS/gui/TDBGrid.h"

#include <QHeaderView>
#include <cmath>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QStyleOptionHeader>

#include "tableaccess/gui/LiveQueryModel.h"

namespace {

// The record indicator column: each section as styled, and the current
// record's mark in it.
class IndicatorHeader : public QHeaderView {
 public:
  explicit IndicatorHeader(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {}

 protected:
  // The section as the style draws it, without the model's row numbers,
  // then the mark.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    painter->restore();
    const char mark = grid_->IndicatorOf(logicalIndex);
    if (mark == ' ') return;
    painter->save();
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect).center();
    painter->setPen(QPen(Qt::black, 1.2));
    if (mark == '>') {  // a triangle pointing at the record
      QPainterPath p;
      p.moveTo(c.x() - 2.5, c.y() - 4);
      p.lineTo(c.x() + 2.5, c.y());
      p.lineTo(c.x() - 2.5, c.y() + 4);
      p.closeSubpath();
      painter->fillPath(p, Qt::black);
    } else if (mark == 'I') {  // an I-beam: the record is being edited
      painter->drawLine(QPointF(c.x(), c.y() - 4.5), QPointF(c.x(), c.y() + 4.5));
      painter->drawLine(QPointF(c.x() - 2, c.y() - 4.5), QPointF(c.x() + 2, c.y() - 4.5));
      painter->drawLine(QPointF(c.x() - 2, c.y() + 4.5), QPointF(c.x() + 2, c.y() + 4.5));
    } else {  // an asterisk: a new record
      for (int k = 0; k < 3; ++k) {
        const double a = k * 3.14159265 / 3 + 3.14159265 / 2;
        painter->drawLine(QPointF(c.x() - 3.5 * std::cos(a), c.y() - 3.5 * std::sin(a)),
                          QPointF(c.x() + 3.5 * std::cos(a), c.y() + 3.5 * std::sin(a)));
      }
    }
    painter->restore();
  }

 private:
  TDBGrid* grid_;
};

// The title row.  Its sort mark points as the operators' desktop file
// lists point it: up over rows in ascending order (the smallest first),
// down over descending ones; Qt's own mark points the other way.
class TitleHeader : public QHeaderView {
 public:
  explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (option->sortIndicator == QStyleOptionHeader::SortDown) option->sortIndicator = QStyleOptionHeader::SortUp;
    else if (option->sortIndicator == QStyleOptionHeader::SortUp) option->sortIndicator = QStyleOptionHeader::SortDown;
  }
};

}  // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  setHorizontalHeader(new TitleHeader(this));
  setVerticalHeader(new IndicatorHeader(this));
}

void TDBGrid::setSelectionModel(QItemSelectionModel* selectionModel) {
  QTableView::setSelectionModel(selectionModel);
  // The selection model posts on every change of row, also onto a new
  // record; this grid posts only the record it leaves (currentChanged).
  if (selectionModel && model())
    QObject::disconnect(selectionModel, SIGNAL(currentRowChanged(QModelIndex,QModelIndex)), model(),
                        SLOT(submit()));
}

int TDBGrid::RecordState(int row) const {
  if (!model() || row < 0) return LiveQueryModel::rsBrowse;
  return model()->headerData(row, Qt::Vertical, LiveQueryModel::RecordStateRole).toInt();
}

char TDBGrid::IndicatorOf(int row) const {
  if (!currentIndex().isValid() || currentIndex().row() != row) return ' ';
  switch (RecordState(row)) {
    case LiveQueryModel::rsEdit: return 'I';
    case LiveQueryModel::rsInsert: return '*';
    default: return '>';
  }
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);  // commits and closes an open editor
  verticalHeader()->viewport()->update();
  if (returning_) {
    returning_ = false;
    return;
  }
  // Leaving a record that is being edited posts it.
  if (!previous.isValid() || current.row() == previous.row() || !model() ||
      RecordState(previous.row()) == LiveQueryModel::rsBrowse)
    return;
  if (model()->submit()) {
    // A new record left without a change is dropped.
    if (RecordState(previous.row()) == LiveQueryModel::rsInsert) model()->revert();
    return;
  }
  // Refused (the message has been shown): back to the record and its edits.
  QMetaObject::invokeMethod(
      this,
      [this, back = QPersistentModelIndex(previous)] {
        if (!back.isValid()) return;
        returning_ = true;
        setCurrentIndex(back);
      },
      Qt::QueuedConnection);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Enter keeps the value in the record; posting is for leaving the record.
  if (hint == QAbstractItemDelegate::SubmitModelCache) hint = QAbstractItemDelegate::NoHint;
  QTableView::closeEditor(editor, hint);
  verticalHeader()->viewport()->update();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && model() &&
      state() != EditingState) {
    model()->revert();
    verticalHeader()->viewport()->update();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}
