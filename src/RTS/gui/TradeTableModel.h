// The trade grid's model and painters.
//
// TradeTableModel shows an rts::TradeTable (owned by the main window) in a
// QTableView: one model row per trade (model row r = grid row r + 1), the
// fifteen column titles as the horizontal header, cells converted from
// Windows-1251 for display only.  It copies nothing: every cell is read from
// the table when the view asks for it, so a million trades cost the view no
// more than a screenful.  Before the first report the grid shows one blank
// row under its titles; once a report has been read (Reload) it shows
// exactly the trades, none for a report of only its header.
//
// data() answers the colour roles itself, by the selection's own rules: a
// marked row's text is red (ForegroundRole), a row that shares its trade
// key with a neighbour (rts::IsGroupedRow) lies on aqua (BackgroundRole);
// other cells have no colour of their own.
//
// TradeGridDelegate paints a cell as the grid's own drawing does: the
// background (the row's colour, else the window's or the selection's), a
// vertical line at the right edge, and the text 2 pixels right and down
// from the cell's corner, clipped to the cell.  TradeGridHeader draws the
// title row the same way, on lavender.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include <cstddef>
#include <functional>

#include "RTS/TradeTable.h"
#include "Utils/GridText.h"

class QTableView;

class TradeTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static const QColor kMarkedText;   // red, RGB (255, 0, 0)
  static const QColor kGroupedBack;  // aqua, RGB (0, 255, 255)

  // isMarked answers for a grid row number (1-based); it may be empty.
  TradeTableModel(const rts::TradeTable* table, std::function<bool(size_t)> isMarked,
                  QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The table was filled or rewritten behind the model's back (a report was
  // read): the view shows its rows from now on.
  void Reload();

  // Grid row number (1-based) of a model index; 0 for the blank row.
  size_t GridRow(const QModelIndex& index) const;

  static QString FromCp1251(std::string_view bytes);

 signals:
  // The report the rows point into changed since it was read (see
  // rts::ReportChanged): its cells are no longer shown.  Sent once, queued,
  // until the next Reload.
  void reportChanged();

 private:
  // Whether the report changed; the first time, reportChanged is queued.
  bool ReportGone() const;

  // Invariant: table_ outlives the model; filled_ turns true at the first
  // Reload and stays so.
  const rts::TradeTable* table_;
  std::function<bool(size_t)> isMarked_;
  bool filled_ = false;
  mutable bool gone_ = false;  // reportChanged was sent; false again at Reload
};

// The trade grid's rows for finding and copying (rts::GridRows): model row
// r is grid row r + 1, and a cell shows exactly the bytes the table holds,
// so they are read in place.  The blank row before the first report is no
// row here.
class TradeGridRows : public rts::GridRows {
 public:
  explicit TradeGridRows(const rts::TradeTable* table) : table_(table) {}
  size_t RowCount() const override { return table_->RowCount(); }
  int ColumnCount() const override { return rts::kTradeColumns; }
  std::string Title(int column) const override;
  std::string_view Cell(size_t row, int column, std::string&) const override {
    return table_->Cell(row + 1, column);
  }

 private:
  const rts::TradeTable* table_;  // outlives this
};

class TradeGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TradeGridDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // Colours of one cell as drawn: text and background.
  struct CellColors {
    QColor text, back;
  };
  static CellColors MMVBGridDrawCell(const QModelIndex& index, const QStyleOptionViewItem& option);
};

// The title row: lavender cells with a grey line at the right and bottom,
// each title 2 pixels right and down from the cell's corner, clipped to the
// cell (never centred, never shortened with "...").
class TradeGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TradeGridHeader(QWidget* parent = nullptr);
  static const QColor kTitleBack;  // lavender, RGB (207, 207, 231)

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// Sets up a QTableView as the trade grid: titles and widths of the columns,
// fixed 16-pixel rows, whole-row range selection, no editing, lavender
// title row.
void SetupTradeGrid(QTableView* view, TradeTableModel* model);
// Puts the column widths back to the given ones (undoing the operator's
// resizing).
void ResetTradeGridWidths(QTableView* view);
