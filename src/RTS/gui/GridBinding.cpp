/*
 * Binds a table view to a query through two models: a LiveQueryModel that holds the rows and a
 * ColumnsModel proxy that shows them with the listed titles, alignments and the ",0" number
 * format, plus row backgrounds and a read-only gate. Show opens the query and runs the chosen
 * steps; Reread and Refresh wrap it so the current cell is kept and failures are reported. Suspend
 * commits any open editor and stops painting. Resume reads the query again under the resuming_
 * flag, so the model-reset handler keeps the row colours. The colours live in the proxy, and
 * RowsRemoved shifts them when the source deletes rows.
 */
#include "RTS/gui/GridBinding.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTableView>

#include <cmath>
#include <limits>

#include "ExceptUnit/ExceptUnit.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TDBNavigator.h"
#include "tableaccess/Query.h"
#include "tableaccess/gui/LiveQueryModel.h"

namespace {

// Used both as the header's default section size and for listed columns whose width is 0.
constexpr int kDefaultWidth = 64;

}  // namespace

// Example: 1234567.5 rounds to 1234568 and prints as "1 234 568" with the locale's group
// separator; -2.5 gives "-3".
QString WholeNumberText(double value) {
  static const QLocale russian(QLocale::Russian, QLocale::Russia);
  const double rounded = std::round(value);  // half away from zero
  // 9.0e18 lies below the qlonglong maximum (about 9.22e18), so the cast cannot overflow; larger
  // magnitudes are printed as a double with no decimals.
  if (std::fabs(rounded) < 9.0e18) return russian.toString(static_cast<qlonglong>(rounded));
  return russian.toString(rounded, 'f', 0);
}

// The live model as the grid shows it: titles, alignments, number formats
// and, when read-only, no edits.
class GridBinding::ColumnsModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Matched to source fields by name, so their order here does not matter; with duplicate field
  // names, the first entry wins.
  std::vector<GridColumn> columns;
  bool readOnly = false;
  // The proxy is an identity proxy, so these keys are source rows as well.
  std::map<int, QColor> rowColors;  // row -> background

  // The views redraw the rows' backgrounds.
  void ColorsChanged() {
    // On an empty model index(0, 0) would be invalid, so nothing is emitted.
    if (rowCount() > 0 && columnCount() > 0)
      emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
  }

  // The column shown in `section`, nullptr when the field is not listed.
  const GridColumn* ColumnOf(int section) const {
    // The constructor sets a LiveQueryModel as the source, which is what this cast relies on.
    auto* live = static_cast<LiveQueryModel*>(sourceModel());
    const QStringList names = live ? live->fieldNames() : QStringList();
    if (section < 0 || section >= names.size()) return nullptr;
    for (const GridColumn& c : columns)
      if (names[section].compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal) {
      const GridColumn* c = ColumnOf(section);
      if (c && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromUtf8(c->title);
      // Every horizontal section is centred, listed or not; only listed ones get a title.
      if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    } else if (role == Qt::DisplayRole) {
      // The record indicator column carries no row numbers; any mark the
      // source puts there is shown.
      const QVariant v = QIdentityProxyModel::headerData(section, o, role);
      // The base gives integer row numbers, which become empty text; any other value the source
      // puts in the vertical header passes through.
      return v.typeId() == QMetaType::Int ? QVariant(QString()) : v;
    }
    return QIdentityProxyModel::headerData(section, o, role);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::BackgroundRole) {
      const auto it = rowColors.find(index.row());
      return it != rowColors.end() ? QVariant(it->second) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
      const GridColumn* c = ColumnOf(index.column());
      // A column with no alignment set falls through to whatever the source answers.
      if (c && c->align != Qt::Alignment()) return QVariant::fromValue(c->align | Qt::AlignVCenter);
    } else if (role == Qt::DisplayRole) {
      const GridColumn* c = ColumnOf(index.column());
      // ",0" is the only format handled; any other format string shows the source value unchanged.
      if (c && c->format && QLatin1String(c->format) == QLatin1String(",0")) {
        const QString text = QIdentityProxyModel::data(index, role).toString().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? WholeNumberText(value) : text;
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    // Without the editable flag, the views open no editors on these cells.
    return readOnly ? f & ~Qt::ItemIsEditable : f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // A refused edit returns false, so the source never sees it.
    return !readOnly && QIdentityProxyModel::setData(index, value, role);
  }
  bool insertRows(int row, int count, const QModelIndex& parent) override {
    return !readOnly && QIdentityProxyModel::insertRows(row, count, parent);
  }
  bool removeRows(int row, int count, const QModelIndex& parent) override {
    return !readOnly && QIdentityProxyModel::removeRows(row, count, parent);
  }
};

GridBinding::GridBinding(QTableView* grid, QObject* parent)
    : QObject(parent), grid_(grid), live_(new LiveQueryModel(this)), columns_(new ColumnsModel(this)) {
  // The source must be set before the view takes the proxy, so the view sees the query's columns
  // from the start.
  columns_->setSourceModel(live_);
  grid->setModel(columns_);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setDefaultSectionSize(kDefaultWidth);
  // Connected after the proxy's own connection: the view has taken the new
  // columns by the time the widths are set.
  connect(live_, &QAbstractItemModel::modelReset, this, [this] {
    ApplyWidths();
    // While Resume reads the query again, the colours are kept and no signal is sent.
    if (resuming_) return;
    columns_->rowColors.clear();
    // Sent with true even when no row had a colour.
    emit rowColorsChanged(true);
  });
  // Keeps the colour map in step with rows the source deletes.
  connect(live_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { RowsRemoved(first, last); });
}

GridBinding::~GridBinding() = default;

void GridBinding::SetQuery(rts::TQuery* query) { live_->setQuery(query); }
rts::TQuery* GridBinding::Query() const { return live_->query(); }

void GridBinding::SetColumns(std::vector<GridColumn> columns) {
  columns_->columns = std::move(columns);
  // The view gets new widths, then the header signal makes it read the new titles again.
  ApplyWidths();
  if (columns_->columnCount() > 0)
    emit columns_->headerDataChanged(Qt::Horizontal, 0, columns_->columnCount() - 1);
}

void GridBinding::SetReadOnly(bool readOnly) { columns_->readOnly = readOnly; }
void GridBinding::SetNavigator(TDBNavigator* navigator) { navigator_ = navigator; }
void GridBinding::SetCountPanel(TStatusPanels* status, int panel) {
  status_ = status;
  countPanel_ = panel;
}
void GridBinding::SetHeading(std::string heading) { heading_ = std::move(heading); }

void GridBinding::ApplyWidths() {
  // Does nothing if the grid is gone or now shows another model.
  if (!grid_ || grid_->model() != columns_) return;
  QHeaderView* header = grid_->horizontalHeader();
  for (int i = 0; i < columns_->columnCount(); ++i) {
    const GridColumn* c = columns_->ColumnOf(i);
    header->resizeSection(i, c && c->width ? c->width : kDefaultWidth);
  }
}

void GridBinding::Reopen() {
  // Reopen relies on this invariant.
  Q_ASSERT(columns_->sourceModel() == live_);
  live_->open();
}

bool GridBinding::Show(unsigned steps) {
  try {
    Reopen();
  } catch (const rts::EDatabaseError& e) {
    // Without kReport, the engine error reaches the caller unchanged.
    if (!(steps & kReport)) throw;
    rts::ReportException(e, heading_);
    return false;
  }
  // The record indicator shows the current record at once, as it does
  // once the grid has had the focus.
  if (grid_ && grid_->selectionModel() && !grid_->currentIndex().isValid() && columns_->rowCount() > 0)
    grid_->selectionModel()->setCurrentIndex(columns_->index(0, 0), QItemSelectionModel::NoUpdate);
  if (steps & kBindNavigator) BindNavigator();
  // The count is written only when a status bar was given.
  if ((steps & kWriteCount) && status_) status_->SetPanelText(countPanel_, QString::number(RecordCount()));
  return true;
}

void GridBinding::Close() { live_->close(); }
bool GridBinding::IsOpen() const { return live_->isOpen(); }
int GridBinding::RecordCount() const { return live_->recordCount(); }

void GridBinding::Reread(unsigned steps) {
  // A closed query stays closed.
  if (!IsOpen()) return;
  // Remembered before the reopen, because the model reset invalidates the index.
  const QModelIndex at = grid_ ? grid_->currentIndex() : QModelIndex();
  // kReport is always added; on failure the current cell stays wherever the reset left it.
  if (!Show(steps | kReport)) return;
  if (grid_ && at.isValid() && columns_->rowCount() > 0)
    grid_->setCurrentIndex(columns_->index(std::min(at.row(), columns_->rowCount() - 1), at.column()));
}

void GridBinding::Refresh() { Reread(kWriteCount); }

void GridBinding::BindNavigator() {
  // The navigator's refresh button comes back through Refresh, which rereads with kWriteCount.
  if (navigator_ && grid_) navigator_->SetDataSource(grid_, [this] { Refresh(); }, columns_->readOnly);
}

void GridBinding::Suspend() {
  // A second Suspend without a Resume does nothing.
  if (suspended_ || !grid_) return;
  suspended_ = true;
  // An edit in progress reaches the table before anything reads it.
  QWidget* editor = QApplication::focusWidget();
  while (editor && editor->parentWidget() != grid_->viewport()) editor = editor->parentWidget();
  if (editor) {
    // The value is committed before the editor closes; in the other order the typed text would be
    // lost.
    emit grid_->itemDelegate()->commitData(editor);
    emit grid_->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  // Pushes any pending change down to the source before anything reads the table.
  columns_->submit();
  grid_->setUpdatesEnabled(false);
}

void GridBinding::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  // The flag is set only for this Reread; Reread(0) neither binds the navigator nor writes the
  // count.
  resuming_ = true;
  Reread(0);
  resuming_ = false;
  if (grid_) grid_->setUpdatesEnabled(true);
}

void GridBinding::SetRowColors(std::map<int, QColor> colors) {
  columns_->rowColors = std::move(colors);
  columns_->ColorsChanged();
  emit rowColorsChanged(false);
}

const std::map<int, QColor>& GridBinding::RowColors() const { return columns_->rowColors; }

void GridBinding::RowsRemoved(int first, int last) {
  std::map<int, QColor>& colors = columns_->rowColors;
  // Nothing to do when no coloured row lies at or after `first`.
  if (colors.empty() || colors.rbegin()->first < first) return;
  std::map<int, QColor> kept;
  // Example: colours on rows 2, 5 and 9, with rows 4–6 removed (gone = 3): 2 stays, 5 is dropped,
  // and 9 moves to 6.
  const int gone = last - first + 1;
  for (const auto& [row, color] : colors) {
    if (row < first) kept.emplace(row, color);
    else if (row > last) kept.emplace(row - gone, color);
  }
  // Going through SetRowColors makes the views redraw and emits rowColorsChanged(false).
  SetRowColors(std::move(kept));
}
