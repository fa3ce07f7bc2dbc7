#include "Utils/gui/FrontWindow.h"

#include <QApplication>
#include <QWindow>

namespace {

// A dynamic property of each window: when it last had the keyboard focus
// (higher is later; missing: never since FollowWindowFocus).
const char* const kFocusOrder = "rtsFocusOrder";

quint64 focusSerial = 0;
QPointer<QCoreApplication> followed;  // the application whose focus is followed

void Stamp(QWindow* window) {
  if (window) window->setProperty(kFocusOrder, ++focusSerial);
}

quint64 FocusOrder(const QWidget* w) {
  const QWindow* handle = w->windowHandle();
  return handle ? handle->property(kFocusOrder).toULongLong() : 0;
}

// A window a dialog can belong to: shown, enabled, not minimized, and a
// window of its own rather than a popup, a tool tip or a splash screen.
bool CanOwnDialogs(const QWidget* w) {
  if (!w || !w->isWindow() || !w->isVisible() || !w->isEnabled() || w->isMinimized()) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
  }
}

bool KeptAbove(const QWidget* w) { return w->windowFlags() & Qt::WindowStaysOnTopHint; }

}  // namespace

void FollowWindowFocus() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || followed == app) return;
  followed = app;
  QObject::connect(app, &QGuiApplication::focusWindowChanged, app, &Stamp);
  Stamp(QGuiApplication::focusWindow());
}

QWidget* FrontWindow(QWidget* fallback) {
  FollowWindowFocus();
  if (QWidget* modal = QApplication::activeModalWidget(); CanOwnDialogs(modal)) return modal;
  QWidget* active = QApplication::activeWindow();
  QWidget* above = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!CanOwnDialogs(w) || !KeptAbove(w)) continue;
    if (w == active) return w;
    if (!above || FocusOrder(w) > FocusOrder(above)) above = w;
  }
  if (above) return above;
  if (CanOwnDialogs(active)) return active;
  return fallback ? fallback->window() : nullptr;
}

namespace {

// Where the focus was last given back.  The window manager activates that
// window a little later; a dialog opened meanwhile (the next of a row of
// messages, a progress window after a question) finds no focus anywhere and
// gives the focus back there too.
QPointer<QWidget> givenWindow, givenWidget;

}  // namespace

FocusReturn::FocusReturn() : widget_(QApplication::focusWidget()) {
  if (widget_) {
    window_ = widget_->window();
  } else if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
    window_ = active;
    widget_ = active->focusWidget();
  } else {
    window_ = givenWindow;
    widget_ = givenWidget;
  }
}

FocusReturn::~FocusReturn() { GiveBack(); }

void FocusReturn::GiveBack() {
  if (given_) return;
  given_ = true;
  if (!window_ || !window_->isVisible() || !window_->isEnabled()) return;
  window_->activateWindow();
  givenWindow = window_;
  givenWidget = nullptr;
  if (widget_ && widget_->window() == window_ && widget_->isVisible() && widget_->isEnabled()) {
    widget_->setFocus(Qt::ActiveWindowFocusReason);
    givenWidget = widget_;
  }
}
