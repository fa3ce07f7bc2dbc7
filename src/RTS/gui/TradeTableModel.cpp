/*
 * Implements the trade grid's model, cell delegate and title header, and the functions that set up
 * a QTableView as that grid. The model reads each cell from the rts::TradeTable when asked,
 * widening its Windows-1251 bytes to UTF-16, and answers the colour roles itself. The delegate
 * reads those roles back through MMVBGridDrawCell and lays them over the palette's colours. The
 * delegate and the header both write text through DrawCellText, so titles and cells start at the
 * same offset. Once rts::ReportChanged is true, the gone_ latch blanks the cell text and grouping
 * until Reload clears it.
 */
#include "RTS/gui/TradeTableModel.h"

#include <QPainter>
#include <QTableView>

#include "RTS/ReportReader.h"
#include "RTS/Selection.h"
#include "RTS/gui/FormWidgets.h"
#include "Utils/Text1251.h"

const QColor TradeTableModel::kMarkedText(255, 0, 0);
const QColor TradeTableModel::kGroupedBack(0, 255, 255);

TradeTableModel::TradeTableModel(const rts::TradeTable* table,
                                 std::function<bool(size_t)> isMarked, QObject* parent)
    : QAbstractTableModel(parent), table_(table), isMarked_(std::move(isMarked)) {}

int TradeTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const size_t n = table_->RowCount();
  // Before the first Reload an empty table still gives one row, the blank one: n = 0 and filled_
  // false give 1. After Reload, an empty table gives 0 rows.
  return n == 0 && !filled_ ? 1 : static_cast<int>(n);
}

int TradeTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rts::kTradeColumns;
}

size_t TradeTableModel::GridRow(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0) return 0;
  // Model row 0 is grid row 1. A row past RowCount gives 0: the blank row on an empty table has
  // row = 1 > 0, so it maps to 0.
  size_t row = static_cast<size_t>(index.row()) + 1;
  return row <= table_->RowCount() ? row : 0;
}

QString TradeTableModel::FromCp1251(std::string_view bytes) {
  QString s;
  // Windows-1251 has one byte per character, so the result has exactly one UTF-16 unit per byte
  // and can be sized first, then written through data().
  s.resize(static_cast<qsizetype>(bytes.size()));
  QChar* out = s.data();
  for (unsigned char b : bytes) *out++ = QChar(static_cast<char16_t>(rts::Cp1251ToUnicode(b)));
  return s;
}

bool TradeTableModel::ReportGone() const {
  if (gone_) return true;
  if (!rts::ReportChanged(*table_)) return false;
  gone_ = true;
  // The const_cast is needed because data() is const. The emission is queued, so receivers run
  // after the current view request returns rather than inside it.
  QMetaObject::invokeMethod(const_cast<TradeTableModel*>(this), &TradeTableModel::reportChanged, Qt::QueuedConnection);
  return true;
}

QVariant TradeTableModel::data(const QModelIndex& index, int role) const {
  const size_t row = GridRow(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // Once the report is gone the rows stay, but their text is empty.
      return row == 0 || ReportGone() ? QString() : FromCp1251(table_->Cell(row, index.column()));
    case Qt::ForegroundRole:
      // Marks come from isMarked_ and not from the report, so red text survives a changed report.
      if (row != 0 && isMarked_ && isMarked_(row)) return kMarkedText;
      return {};
    case Qt::BackgroundRole:
      // Grouping compares the report's cells, so it is skipped, like the text, once the report is
      // gone.
      if (row != 0 && !ReportGone() && rts::IsGroupedRow(*table_, row)) return kGroupedBack;
      return {};
    default:
      return {};
  }
}

QVariant TradeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < rts::kTradeColumns &&
      (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
    return QString::fromUtf8(rts::kTradeColumnInfo[section].title);
  // Row numbers are 1-based, matching grid row numbers, although SetupTradeGrid hides this header.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
  return {};
}

Qt::ItemFlags TradeTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// gone_ is cleared first, so the views' reads after the reset see cells again. filled_ turns true
// inside the reset, so the blank row drops out in the same step.
void TradeTableModel::Reload() {
  gone_ = false;
  beginResetModel();
  filled_ = true;
  endResetModel();
}

std::string TradeGridRows::Title(int column) const {
  return rts::Utf8ToCp1251(rts::kTradeColumnInfo[column].title);
}

// ---------------------------------------------------------------------------

TradeGridDelegate::CellColors TradeGridDelegate::MMVBGridDrawCell(
    const QModelIndex& index, const QStyleOptionViewItem& option) {
  // The grid's usual colours first, then the row's own where it has one.
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  // Selected cells start from the highlight colours, and role colours then override them: a
  // selected marked row still gets red text.
  CellColors c{selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text),
               selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base)};
  const QVariant text = index.data(Qt::ForegroundRole);
  if (text.canConvert<QColor>()) c.text = text.value<QColor>();
  const QVariant back = index.data(Qt::BackgroundRole);
  if (back.canConvert<QColor>()) c.back = back.value<QColor>();
  return c;
}

namespace {

// The text of a cell as the grid writes it: 2 pixels right and down from
// the corner, clipped to the cell.
void DrawCellText(QPainter* painter, const QRect& cell, const QString& text) {
  // The clip leaves out the rightmost pixel column, where the separator line is drawn, so long
  // text never covers it.
  painter->setClipRect(cell.adjusted(0, 0, -1, 0));
  painter->drawText(cell.adjusted(2, 2, -1, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
}

}  // namespace

void TradeGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const CellColors c = MMVBGridDrawCell(index, option);
  const QRect r = option.rect;
  // save and restore keep this cell's pen, font and clip from carrying over to the next cell
  // painted.
  painter->save();
  painter->fillRect(r, c.back);
  // Vertical line at the cell's right edge; no horizontal lines in the data.
  painter->setPen(option.palette.color(QPalette::Mid));
  painter->drawLine(r.topRight(), r.bottomRight());
  painter->setPen(c.text);
  painter->setFont(option.font);
  DrawCellText(painter, r, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

// ---------------------------------------------------------------------------

const QColor TradeGridHeader::kTitleBack(207, 207, 231);

TradeGridHeader::TradeGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setTextElideMode(Qt::ElideNone);
}

void TradeGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  painter->save();
  painter->fillRect(rect, kTitleBack);
  // Grey lines at the right and bottom edges separate the titles, and bottom lines appear only
  // here.
  painter->setPen(QColor(128, 128, 128));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  painter->setPen(Qt::black);
  painter->setFont(font());
  // Without a model the section is painted with an empty title.
  const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
  DrawCellText(painter, rect, title);
  painter->restore();
}

// ---------------------------------------------------------------------------

void ResetTradeGridWidths(QTableView* view) {
  // Each of the kTradeColumns columns gets its width from the shared column table.
  for (int c = 0; c < rts::kTradeColumns; ++c)
    view->horizontalHeader()->resizeSection(c, rts::kTradeColumnInfo[c].width);
}

void SetupTradeGrid(QTableView* view, TradeTableModel* model) {
  view->setFont(GridFont());
  view->setHorizontalHeader(new TradeGridHeader(view));
  view->setModel(model);
  view->setItemDelegate(new TradeGridDelegate(view));
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  QHeaderView* vh = view->verticalHeader();
  vh->setVisible(false);  // no fixed column
  vh->setSectionResizeMode(QHeaderView::Fixed);
  vh->setMinimumSectionSize(1);
  // Fixed 16-pixel rows with a 1-pixel minimum, so the default is not raised by the font's height.
  vh->setDefaultSectionSize(16);
  QHeaderView* hh = view->horizontalHeader();
  hh->setSectionResizeMode(QHeaderView::Interactive);
  hh->setHighlightSections(false);
  hh->setDefaultSectionSize(64);
  hh->setMinimumSectionSize(8);
  // A fixed 17-pixel title row, one pixel taller than a data row.
  hh->setFixedHeight(17);
  ResetTradeGridWidths(view);
}
