/*
 * Adds find, copy and select-all to a table view. An event filter catches the standard key
 * sequences on the grid, and three QActions run the same work from menus. Rows are read through an
 * rts::GridRows; ShownRows implements it over whatever model the view has at the time, converting
 * each shown string with ToCp. CopySelection turns the selection into merged row ranges and builds
 * the text chunk by chunk with rts::TitleLine and rts::AppendRowLines. For a big copy, it sets the
 * clipboard only if the rows did not change while events were processed. The FindStrip is created
 * here and deleted in the destructor.
 */
#include "RTS/gui/GridCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTableView>

#include <algorithm>
#include <new>

#include "RTS/gui/ControlText.h"
#include "RTS/gui/FindStrip.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"

namespace {

// Rows written between two looks at the clock, and above how many rows a
// copy shows the busy cursor and lets the window paint on the way.
constexpr size_t kRowsPerChunk = 4096;
// Copies of more rows than this show the busy cursor and let the window repaint.
constexpr size_t kQuietRows = 20000;
// Milliseconds between repaints during a big copy.
constexpr qint64 kPaintEveryMs = 100;

QAction* MenuAction(const QString& text, QKeySequence::StandardKey key, const char* name, QObject* parent) {
  auto* a = new QAction(text, parent);
  a->setObjectName(QString::fromLatin1(name));
  a->setShortcut(key);  // shown in the menu; the grid's key filter does the work
  a->setShortcutContext(Qt::WidgetShortcut);
  a->setShortcutVisibleInContextMenu(true);
  return a;
}

// The busy cursor for as long as it lives.
struct BusyCursor {
  // The override cursor is restored in the destructor, so an exception out of the copy still
  // restores it.
  explicit BusyCursor(bool on) : on(on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyCursor() {
    if (on) QApplication::restoreOverrideCursor();
  }
  bool on;
};

}  // namespace

// ---------------------------------------------------------------------------
// ShownRows

size_t ShownRows::RowCount() const {
  // A view that is gone, or has no model, counts as having no rows.
  const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
  return m ? static_cast<size_t>(m->rowCount()) : 0;
}

int ShownRows::ColumnCount() const {
  const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
  return m ? m->columnCount() : 0;
}

std::string ShownRows::Title(int column) const {
  const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
  return m ? ToCp(m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) : std::string();
}

std::string_view ShownRows::Cell(size_t row, int column, std::string& scratch) const {
  const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
  // The text is kept in `scratch` so the returned view stays valid until the caller reuses it.
  scratch = m ? ToCp(m->index(static_cast<int>(row), column).data(Qt::DisplayRole).toString()) : std::string();
  return scratch;
}

// ---------------------------------------------------------------------------
// GridCommands

GridCommands::GridCommands(QTableView* grid, std::unique_ptr<rts::GridRows> rows, QWidget* stripParent)
    : QObject(grid), grid_(grid), rows_(std::move(rows)) {
  // The strip walks rows_, which lives as long as this object.
  strip_ = new FindStrip(grid, rows_.get(), stripParent);
  copy_ = MenuAction("Копировать", QKeySequence::Copy, "CopyItem", this);
  selectAll_ = MenuAction("Выделить все", QKeySequence::SelectAll, "SelectAllItem", this);
  find_ = MenuAction("Найти…", QKeySequence::Find, "FindItem", this);
  connect(copy_, &QAction::triggered, this, [this] { CopySelection(); });
  connect(selectAll_, &QAction::triggered, this, [this] {
    if (grid_) grid_->selectAll();
  });
  connect(find_, &QAction::triggered, strip_.data(), &FindStrip::Open);
  grid->installEventFilter(this);
}

// The strip's parent is `stripParent`, not this object, so it is deleted here; if it is already
// gone, the QPointer is null and the delete does nothing.
GridCommands::~GridCommands() { delete strip_.data(); }

void GridCommands::AddActionsTo(QMenu* menu) const {
  menu->addAction(copy_);
  menu->addAction(selectAll_);
  menu->addAction(find_);
  // Copying needs a row to copy.
  connect(menu, &QMenu::aboutToShow, copy_, [this] { copy_->setEnabled(!SelectedRows().empty()); });
}

void GridCommands::UseOwnMenu() {
  // The menu is a child of the grid and goes with it.
  auto* menu = new QMenu(grid_);
  menu->setObjectName(grid_->objectName() + "Menu");
  AddActionsTo(menu);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, menu, [this, menu](const QPoint& at) {
    menu->popup(grid_->viewport()->mapToGlobal(at));
  });
}

std::vector<std::pair<size_t, size_t>> GridCommands::SelectedRows() const {
  std::vector<std::pair<size_t, size_t>> ranges;
  if (!grid_ || !grid_->selectionModel()) return ranges;
  const size_t count = rows_->RowCount();
  for (const QItemSelectionRange& r : grid_->selectionModel()->selection()) {
    // Clamps each selection band to the half-open range [0, count); a band wholly past the last
    // row yields first >= last and is dropped.
    const size_t first = static_cast<size_t>(std::max(r.top(), 0));
    const size_t last = std::min(count, static_cast<size_t>(std::max(r.bottom() + 1, 0)));
    if (first < last) ranges.emplace_back(first, last);
  }
  if (ranges.empty()) {
    const QModelIndex current = grid_->currentIndex();
    // The current row is used only when it still exists in the rows.
    if (current.isValid() && static_cast<size_t>(current.row()) < count)
      ranges.emplace_back(current.row(), current.row() + 1);
    return ranges;
  }
  // Sorted, then merged; touching ranges join too. Example: (0,3), (2,5), (5,6), (7,8) become
  // (0,6), (7,8).
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

bool GridCommands::CopySelection() {
  const std::vector<std::pair<size_t, size_t>> ranges = SelectedRows();
  size_t count = 0;
  for (const auto& r : ranges) count += r.second - r.first;
  if (count == 0) return false;
  // The count is checked before any text is built, so an oversized request costs nothing.
  if (count > rts::kMaxCopiedRows) {
    rts::InfoMess(rts::TooManyRowsText(count));
    return false;
  }
  // The window paints on the way through a big copy; a change of the rows
  // meanwhile (the table read again) leaves the clipboard as it was.
  const bool big = count > kQuietRows;
  bool changed = false;
  QList<QMetaObject::Connection> watching;
  // Only big copies watch the model, since only they process events during the copy.
  if (QAbstractItemModel* m = big ? grid_->model() : nullptr) {
    auto change = [&changed] { changed = true; };
    // The about-to signals set the flag before any row goes away, so the next pass of the loop
    // stops.
    watching << connect(m, &QAbstractItemModel::modelAboutToBeReset, this, change)
             << connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, change)
             << connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, change);
  }
  QByteArray text;
  try {
    BusyCursor busy(big);
    QElapsedTimer sincePaint;
    sincePaint.start();
    std::string chunk = rts::TitleLine(*rows_);
    for (const auto& [first, last] : ranges) {
      for (size_t r = first; r < last && !changed;) {
        const size_t to = std::min(last, r + kRowsPerChunk);
        rts::AppendRowLines(*rows_, r, to, chunk);
        // Each chunk is moved into the byte array and cleared, so the string stays small; the
        // title line goes with the first chunk.
        text.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
        chunk.clear();
        r = to;
        if (big && sincePaint.elapsed() >= kPaintEveryMs) {
          // Paint events run, but user input is excluded, so no click or key can act on the grid
          // mid-copy.
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
          sincePaint.restart();
        }
      }
    }
    text.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
  } catch (const std::bad_alloc&) {
    // The watches are dropped and the partial buffer is released before the error message is
    // shown.
    for (const auto& c : watching) disconnect(c);
    text.clear();
    text.squeeze();
    rts::ErrorMess("Не хватает памяти, чтобы скопировать " + std::to_string(count) + " строк.");
    return false;
  }
  for (const auto& c : watching) disconnect(c);
  // If the rows changed, the clipboard keeps its old content and false is returned.
  if (changed) return false;
  auto* mime = new QMimeData;
  mime->setData("text/plain", text);
  // QClipboard takes ownership of the mime data.
  QGuiApplication::clipboard()->setMimeData(mime);
  return true;
}

bool GridCommands::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the grid are examined; everything else passes on.
  if (watched != grid_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->matches(QKeySequence::Find)) {
    strip_->Open();
  } else if (key->matches(QKeySequence::FindNext)) {
    strip_->FindNext();
  } else if (key->matches(QKeySequence::FindPrevious)) {
    strip_->FindPrevious();
  } else if (key->matches(QKeySequence::Copy)) {
    CopySelection();
  } else if (key->matches(QKeySequence::SelectAll)) {
    grid_->selectAll();
  } else {
    return QObject::eventFilter(watched, event);
  }
  // Returning true consumes the key, so the grid never sees the handled shortcuts.
  return true;
}
