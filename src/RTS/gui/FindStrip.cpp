#include "RTS/gui/FindStrip.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace {

const QColor kStripBack(207, 207, 231);   // lavender, as the window's bars
const QColor kNotFoundBack(255, 200, 200);  // the field, when nothing was found

// A slice of a find: rows looked at between two looks at the clock (few,
// since a row of a table is read from its file), and the time a slice may
// take before the event loop runs again.
constexpr size_t kRowsPerLook = 64;
constexpr qint64 kSliceMs = 30;

const char* const kNotFound = "Не найдено";
const char* const kFromStart = "Продолжено с начала";
const char* const kFromEnd = "Продолжено с конца";
const char* const kSearching = "Поиск… %1%";

// A button with its caption: as narrow as the caption, so that the word on
// the find still fits beside it under the narrow output table.
QToolButton* StripButton(const char* name, const QString& text, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setAccessibleName(text);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setFocusPolicy(Qt::TabFocus);  // a click leaves the keyboard in the field
  return b;
}

}  // namespace

FindStrip::FindStrip(QTableView* grid, const rts::GridRows* rows, QWidget* parent)
    : QFrame(parent), grid_(grid), rows_(rows) {
  setObjectName(grid->objectName() + "Find");
  setAccessibleName("Поиск");
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kStripBack);
  setPalette(p);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setFixedHeight(26);

  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(3, 1, 2, 1);
  lay->setSpacing(3);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName("FindEdit");
  FindEdit->setAccessibleName("Найти");
  FindEdit->setPlaceholderText("Найти");
  FindEdit->setClearButtonEnabled(true);
  FindEdit->setMinimumWidth(60);
  FindEdit->setMaximumWidth(240);
  FindNextBtn = StripButton("FindNextBtn", "Найти далее", this);
  FindPrevBtn = StripButton("FindPrevBtn", "Найти ранее", this);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("FindStatus");
  StatusLabel->setMinimumWidth(20);
  StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  CloseBtn = new QToolButton(this);
  CloseBtn->setObjectName("FindCloseBtn");
  CloseBtn->setAccessibleName("Закрыть");
  CloseBtn->setToolTip("Закрыть (Esc)");
  CloseBtn->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  CloseBtn->setAutoRaise(true);
  CloseBtn->setFocusPolicy(Qt::TabFocus);
  CloseBtn->setFixedSize(20, 20);
  lay->addWidget(FindEdit, 1);
  lay->addWidget(FindNextBtn);
  lay->addWidget(FindPrevBtn);
  lay->addWidget(StatusLabel, 1);
  lay->addWidget(CloseBtn);

  walk_.setSingleShot(true);
  walk_.setInterval(0);
  connect(&walk_, &QTimer::timeout, this, [this] { Walk(); });
  connect(FindEdit, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  connect(FindNextBtn, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(FindPrevBtn, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(CloseBtn, &QToolButton::clicked, this, [this] { Close(); });
  FindEdit->installEventFilter(this);
  hide();
}

FindStrip::~FindStrip() {
  for (const auto& c : watching_) disconnect(c);
}

void FindStrip::Open() {
  show();
  FindEdit->setFocus(Qt::ShortcutFocusReason);
  FindEdit->selectAll();
}

void FindStrip::Close() {
  Drop();
  hide();
  if (grid_) grid_->setFocus(Qt::OtherFocusReason);
}

QString FindStrip::StatusText() const { return StatusLabel->toolTip(); }

void FindStrip::SetMarkedRows(std::function<std::vector<size_t>()> marked, QString what, QString placeholder) {
  marked_ = std::move(marked);
  markedWhat_ = std::move(what);
  FindEdit->setPlaceholderText(marked_ && !placeholder.isEmpty() ? placeholder : QString("Найти"));
}

void FindStrip::SetStatus(const QString& text, bool notFound) {
  StatusLabel->setText(text);
  StatusLabel->setToolTip(text);  // the whole word when the strip is narrow
  StatusLabel->setAccessibleName(text);
  QPalette p = FindEdit->palette();
  p.setColor(QPalette::Base, notFound ? kNotFoundBack : palette().color(QPalette::Base));
  FindEdit->setPalette(p);
}

size_t FindStrip::CurrentRow() const {
  const QModelIndex current = grid_ ? grid_->currentIndex() : QModelIndex();
  return current.isValid() ? static_cast<size_t>(current.row()) : rts::kNoRow;
}

// A find walks rows that must stay as they were: any change of the grid's
// model drops it.
void FindStrip::WatchModel() {
  QAbstractItemModel* model = grid_ ? grid_->model() : nullptr;
  if (model == watched_) return;
  for (const auto& c : watching_) disconnect(c);
  watching_.clear();
  watched_ = model;
  if (!model) return;
  auto drop = [this] { Stop(); };
  watching_ << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, drop)
            << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, drop)
            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, drop)
            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, drop);
}

void FindStrip::Drop() {
  walk_.stop();
  find_.reset();
}

void FindStrip::Stop() {
  if (!find_) return;
  Drop();
  SetStatus(QString());
}

void FindStrip::TextChanged() {
  Drop();
  if (FindEdit->text().isEmpty()) {
    SetStatus(QString());
    return;
  }
  Find(rts::FindDirection::Forward, true);
}

void FindStrip::FindNext() {
  if (isHidden()) show();
  if (!FindEdit->text().isEmpty()) return Find(rts::FindDirection::Forward, false);
  if (marked_ && !marked_().empty()) return StepMarked(rts::FindDirection::Forward);
  Open();
}

void FindStrip::FindPrevious() {
  if (isHidden()) show();
  if (!FindEdit->text().isEmpty()) return Find(rts::FindDirection::Backward, false);
  if (marked_ && !marked_().empty()) return StepMarked(rts::FindDirection::Backward);
  Open();
}

void FindStrip::Find(rts::FindDirection direction, bool inclusive) {
  Drop();
  if (!grid_ || !rows_) return;
  WatchModel();
  direction_ = direction;
  find_ = std::make_unique<rts::RowFind>(*rows_, rts::FoldedText::FromUtf8(FindEdit->text().toStdString()),
                                         CurrentRow(), direction, inclusive);
  Walk();  // the first slice at once: a small grid answers before the next key
}

// One slice of the find; the next one runs from the event loop.
void FindStrip::Walk() {
  if (!find_) return;
  QElapsedTimer slice;
  slice.start();
  while (find_->Step(kRowsPerLook) == rts::RowFind::State::Searching) {
    if (slice.elapsed() >= kSliceMs) {
      SetStatus(QString(kSearching).arg(find_->Looked() * 100 / std::max<size_t>(find_->RowCount(), 1)));
      walk_.start();
      return;
    }
  }
  const std::unique_ptr<rts::RowFind> done = std::move(find_);
  if (done->state() == rts::RowFind::State::NotFound) {
    SetStatus(kNotFound, true);
    emit finished(false);
    return;
  }
  Land(done->Found());
  SetStatus(!done->Found().wrapped ? QString()
            : direction_ == rts::FindDirection::Forward ? kFromStart
                                                        : kFromEnd);
  emit finished(true);
}

void FindStrip::StepMarked(rts::FindDirection direction) {
  Drop();
  if (!grid_) return;
  const std::vector<size_t> marked = marked_();
  const std::optional<rts::FoundCell> step = rts::StepMarked(marked, CurrentRow(), direction);
  if (!step) {
    SetStatus(kNotFound, true);
    emit finished(false);
    return;
  }
  rts::FoundCell cell = *step;
  const QModelIndex current = grid_->currentIndex();
  cell.column = current.isValid() ? current.column() : 0;  // along the column the operator is in
  Land(cell);
  const auto at = std::lower_bound(marked.begin(), marked.end(), cell.row) - marked.begin() + 1;
  QString text = QString("%1 %2 из %3").arg(markedWhat_).arg(at).arg(marked.size());
  if (cell.wrapped)
    text += ", " + QString(direction == rts::FindDirection::Forward ? kFromStart : kFromEnd).toLower();
  SetStatus(text);
  emit finished(true);
}

// The grid's current cell moves to the cell found.  A row out of sight is
// brought to the middle of the grid; the columns move only as far as the
// cell needs.
void FindStrip::Land(const rts::FoundCell& cell) {
  QAbstractItemModel* model = grid_->model();
  if (!model) return;
  const QModelIndex at = model->index(static_cast<int>(cell.row), cell.column);
  if (!at.isValid()) return;
  const QRect shown = grid_->viewport()->rect();
  const QRect place = grid_->visualRect(at);
  const bool rowInSight = place.top() >= shown.top() && place.bottom() <= shown.bottom();
  const int across = grid_->horizontalScrollBar()->value();
  grid_->setCurrentIndex(at);
  if (!rowInSight) {
    grid_->scrollTo(at, QAbstractItemView::PositionAtCenter);
    grid_->horizontalScrollBar()->setValue(across);
  }
  grid_->scrollTo(at, QAbstractItemView::EnsureVisible);
}

bool FindStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FindEdit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (key->modifiers() & Qt::ShiftModifier) FindPrevious();
      else FindNext();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Keys the field and the buttons leave to the strip.
void FindStrip::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Close();
    return;
  }
  if (event->matches(QKeySequence::FindNext)) {
    FindNext();
    return;
  }
  if (event->matches(QKeySequence::FindPrevious)) {
    FindPrevious();
    return;
  }
  if (event->matches(QKeySequence::Find)) {
    Open();
    return;
  }
  QFrame::keyPressEvent(event);
}
