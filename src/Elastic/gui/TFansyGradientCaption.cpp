/*
 * Draws a caption bar with a horizontal gradient from startColor_ to the owner's window colour,
 * with the bold caption and any Captions pieces on it, and ties the owner window's minimizing to
 * the application's. TApplicationState is a process-wide singleton: it minimizes the main window,
 * watches it with an event filter for the operator's restore, and then calls its one OnRestore
 * handler. When an owner window is minimized, OwnerWatch minimizes the application and the caption
 * installs ApplicationRestored as OnRestore. That handler first calls the one it replaced, then
 * restores the owner and puts the saved handler back.
 */
#include "Elastic/gui/TFansyGradientCaption.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QWindowStateChangeEvent>

// ---------------------------------------------------------------------------
// TApplicationState

TApplicationState::TApplicationState() {}

TApplicationState& TApplicationState::instance() {
  // Never deleted, so captions destroyed at exit can still reach it.
  static TApplicationState* state = new TApplicationState;  // lives as long as the process
  return *state;
}

void TApplicationState::setMainWindow(QWidget* w) {
  // Only one window is filtered at a time.
  if (main_) main_->removeEventFilter(this);
  main_ = w;
  if (main_) main_->installEventFilter(this);
}

QWidget* TApplicationState::mainWindow() const {
  if (main_) return main_;
  // With none set, the first top-level QMainWindow found is used.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w)) return w;
  return nullptr;
}

void TApplicationState::Minimize() {
  minimized_ = true;
  QWidget* w = mainWindow();
  // The found window is installed so that its own restore by the operator reaches Restore through
  // eventFilter.
  if (w && w != main_) setMainWindow(w);  // watch it for the restore
  if (w) w->showMinimized();
}

void TApplicationState::Restore() {
  // restoring_ blocks re-entry from the handler or from the state changes it causes.
  if (restoring_) return;
  restoring_ = true;
  minimized_ = false;
  if (QWidget* w = mainWindow(); w && w->isMinimized()) w->showNormal();
  if (Handler handler = OnRestore) handler();  // a copy: the handler may reinstall another
  restoring_ = false;
}

bool TApplicationState::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_ && event->type() == QEvent::WindowStateChange) {
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState() & Qt::WindowMinimized;
    const bool now = main_->windowState() & Qt::WindowMinimized;
    // Restore runs only while minimized_ is still set, i.e. the operator brought the window back,
    // since Restore clears minimized_ before showNormal.
    if (now) minimized_ = true;
    else if (was && minimized_) Restore();
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TFansyGradientCaption

namespace {

// Follows the owning window's minimize and restore.
class OwnerWatch : public QObject {
 public:
  explicit OwnerWatch(TFansyGradientCaption* caption) : QObject(caption), caption_(caption) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* w = static_cast<QWidget*>(watched);
      // The main window's own minimizing is the application's: nothing to hook.
      if (w == TApplicationState::instance().mainWindow()) return false;
      auto* change = static_cast<QWindowStateChangeEvent*>(event);
      const bool was = change->oldState() & Qt::WindowMinimized;
      const bool now = w->windowState() & Qt::WindowMinimized;
      // Any minimizing of an owner window minimizes the whole application.
      if (now && !was) caption_->MinimizeApplication();
      // The operator brought this window back by itself: the application
      // comes back with it.
      else if (was && !now && caption_->Hooked()) TApplicationState::instance().Restore();
    }
    // Events are never consumed, so the owner handles them as usual.
    return false;
  }

 private:
  TFansyGradientCaption* caption_;
};

}  // namespace

TFansyGradientCaption::TFansyGradientCaption(QWidget* owner) : QWidget(owner), owner_(owner) {
  setObjectName("FansyGradientCaption");
  setFixedHeight(CaptionHeight);
  // Possible because paintEvent fills the whole rect.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The watcher is parented to the caption, so it is deleted with it, and the owner then drops the
  // filter.
  if (owner_) owner_->installEventFilter(new OwnerWatch(this));
  setFormCaption("Dialog");
}

TFansyGradientCaption::~TFansyGradientCaption() {
  // Puts back the handler saved on hooking, so the application no longer calls into this caption.
  if (hooked_) TApplicationState::instance().OnRestore = savedOnRestore_;
}

void TFansyGradientCaption::setStartColor(const QColor& c) {
  startColor_ = c;
  update();
}

void TFansyGradientCaption::setFormCaption(const QString& caption) {
  formCaption_ = caption;
  setAccessibleName(caption);
  if (owner_) owner_->setWindowTitle(caption);
  update();
}

void TFansyGradientCaption::MinimizeApplication() {
  TApplicationState& app = TApplicationState::instance();
  app.Minimize();
  // Hooked once only: hooking again would save our own handler and call it
  // from itself for ever.
  if (hooked_) return;
  savedOnRestore_ = app.OnRestore;
  app.OnRestore = [this] { ApplicationRestored(); };
  hooked_ = true;
}

void TFansyGradientCaption::ApplicationRestored() {
  TApplicationState& app = TApplicationState::instance();
  if (TApplicationState::Handler saved = savedOnRestore_) saved();
  if (owner_ && owner_->isWindow()) {
    // Clearing both flags makes the owner come back at its normal size, not maximized.
    owner_->setWindowState(owner_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (owner_->isVisible()) owner_->showNormal();
    // The hook is released only when the owner is a window; otherwise it stays installed for the
    // next restore.
    app.OnRestore = savedOnRestore_;
    hooked_ = false;
  }
}

QSize TFansyGradientCaption::sizeHint() const { return QSize(200, CaptionHeight); }

void TFansyGradientCaption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor end = owner_ ? owner_->palette().color(QPalette::Window)
                            : palette().color(QPalette::Window);
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, startColor_);
  g.setColorAt(1, end);
  p.fillRect(rect(), g);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  QString text = formCaption_;
  // The Captions pieces are appended in order after the form caption.
  for (const QString& piece : Captions) text += piece;
  p.drawText(rect().adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             text);
}
