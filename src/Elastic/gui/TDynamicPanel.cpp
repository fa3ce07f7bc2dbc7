/*
 * Implements the collapsible, edge-draggable docked panel. Mouse events reach the same do*
 * handlers two ways: from the panel itself, and through an event filter on its Scrolling box's
 * viewport. Those handlers switch the cursor on a kBand-pixel strip at the free edge, drag that
 * edge through SetPanelSize, and toggle collapse on a double-click. SetPanelSize clamps to
 * SizeMin, hides or shows the children recorded by Loaded, and resizes along the docking axis,
 * after which the parent's DockLayout re-docks the siblings. Width changes shift the controls
 * named in the Align/Right_Controls entries, and loading_ holds all of this back until Loaded
 * runs.
 */
#include "Elastic/gui/TDynamicPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstdlib>

#include "Utils/Convert.h"
#include "Utils/Utils.h"

namespace {

// Shared by every panel: setAnimationDelay changes it for all of them at once.
int animationDelayMs = 15;
// Width in pixels of the strip along the free edge where the resize cursor shows and a press
// starts a drag.
constexpr int kBand = 3;

bool AlongHeight(Dock side) { return side == Dock::Top || side == Dock::Bottom; }
bool AlongWidth(Dock side) { return side == Dock::Left || side == Dock::Right; }

// The integer after the first "=" of an entry.
bool EntryValue(const QString& entry, int& value) {
  // value is written only on success; it fails without an "=" or when TryTextToInt32 rejects the
  // rest, e.g. "Edit1=-20" gives -20.
  const qsizetype eq = entry.indexOf('=');
  if (eq < 0) return false;
  const QByteArray text = entry.mid(eq + 1).toLatin1();
  int32_t v = 0;
  if (!rts::TryTextToInt32(std::string_view(text.constData(), text.size()), v)) return false;
  value = v;
  return true;
}

QString EntryName(const QString& entry) {
  // Without an "=" the whole entry is the name, so a bare name still matches a control in
  // ResolveControlNames.
  const qsizetype eq = entry.indexOf('=');
  return eq < 0 ? entry : entry.left(eq);
}

TBevelCut Swapped(TBevelCut b) {
  // Raised and lowered trade places so a dragged panel looks pressed; bvNone stays as it is.
  switch (b) {
    case TBevelCut::bvLowered: return TBevelCut::bvRaised;
    case TBevelCut::bvRaised: return TBevelCut::bvLowered;
    default: return b;
  }
}

}  // namespace

void TSizable::setSizeMin(int v) {
  // sizeMin_ is stored first so the clamping in setWidth and setHeight already uses the new
  // minimum; both dimensions are raised, not only the docking axis.
  sizeMin_ = v;
  if (panel_->width() < v) panel_->setWidth(v);
  if (panel_->height() < v) panel_->setHeight(v);
}

TDynamicPanel::TDynamicPanel(QWidget* parent) : TPanel(parent), sizable_(this) {
  // Tracking delivers moves without a pressed button, which the hover cursor on the edge strip
  // needs.
  setMouseTracking(true);
}

TDynamicPanel::~TDynamicPanel() {
  // The children outlive this part of the object: stop listening to them.
  for (const auto* list : {&alignControls_, &rightControls_})
    for (const Entry& e : *list)
      if (e.control) disconnect(e.control, nullptr, this, nullptr);
  if (scrolling_) {
    disconnect(scrolling_, nullptr, this, nullptr);
    scrolling_->viewport()->removeEventFilter(this);
  }
}

// A negative delay becomes 0, which skips the sleep but still processes events between steps.
void TDynamicPanel::setAnimationDelay(int ms) { animationDelayMs = std::max(0, ms); }

int TDynamicPanel::Size() const {
  const Dock side = Side();
  return AlongHeight(side) ? height() : AlongWidth(side) ? width() : 0;
}

void TDynamicPanel::setWidth(int w) {
  const int v = rts::WordMax(static_cast<uint16_t>(w), static_cast<uint16_t>(sizable_.SizeMin()));
  // After resizing, redock places the siblings docked after this panel at once, so they follow
  // each step; without a DockLayout parent only the panel resizes.
  resize(v, height());
  if (auto* dock = qobject_cast<DockLayout*>(parentWidget() ? parentWidget()->layout() : nullptr))
    dock->redock();
}

void TDynamicPanel::setHeight(int h) {
  const int v = rts::WordMax(static_cast<uint16_t>(h), static_cast<uint16_t>(sizable_.SizeMin()));
  resize(width(), v);
  if (auto* dock = qobject_cast<DockLayout*>(parentWidget() ? parentWidget()->layout() : nullptr))
    dock->redock();
}

// ---------------------------------------------------------------------------
// Sizing

void TDynamicPanel::SetPanelSize(int s) {
  // Reaching SizeMin or below collapses: e.g. SizeMin 12 and s 10 give 12 with the children
  // hidden. A larger size shows them again only if they were hidden, so a drag doesn't call
  // setVisible on every step.
  if (s <= sizable_.SizeMin()) {
    s = sizable_.SizeMin();
    SetChildrenVisible(false);
  } else if (!childrenVisible_) {
    SetChildrenVisible(true);
  }
  // With Side None or Fill there is no axis and nothing is resized.
  const Dock side = Side();
  if (AlongHeight(side)) setHeight(s);
  else if (AlongWidth(side)) setWidth(s);
}

void TDynamicPanel::AnimatePanelSize(int target) {
  int size = Size();
  // The step is a twelfth of the distance plus one, e.g. from 200 down to 12: 188/12+1 = 16,
  // giving twelve calls, the last clamped to 12.
  const int step = std::abs(target - size) / 12 + 1;
  // animating_ makes doDoubleClick and doMouseMove ignore the mouse events that processEvents may
  // deliver mid-animation.
  animating_ = true;
  auto pause = [this] {
    // A hidden panel jumps without pausing; otherwise the events are processed before and after
    // the sleep, so each step is laid out and painted while user input waits.
    if (!isVisible()) return;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (animationDelayMs > 0) {
      QThread::msleep(animationDelayMs);
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  };
  // At most one of the two loops runs; when size already equals target neither does.
  while (size < target) {
    size = std::min(size + step, target);
    SetPanelSize(size);
    pause();
  }
  while (size > target) {
    size = std::max(size - step, target);
    SetPanelSize(size);
    pause();
  }
  animating_ = false;
}

void TDynamicPanel::SetChildrenVisible(bool v) {
  // During set-up the design decides visibility, and childrenVisible_ is left as it is; Loaded
  // applies the design state.
  if (loading_) return;
  // Only the children recorded by Loaded are toggled, and destroyed ones are skipped through
  // QPointer.
  for (const QPointer<QWidget>& c : childList_)
    if (c) c->setVisible(v);
  childrenVisible_ = v;
}

bool TDynamicPanel::SizeMinimized() const { return Size() == sizable_.SizeMin(); }

void TDynamicPanel::setSizeMinimized(bool v) {
  // Kept for Loaded, which shows or hides the children by it.
  designMinimized_ = v;
  const Dock side = Side();
  // An undocked or Fill panel has no size axis: only the request is stored.
  if (!AlongHeight(side) && !AlongWidth(side)) return;
  const int size = Size();
  const int sizeMin = sizable_.SizeMin();
  auto moveTo = [this](int target) {
    if (loading_) SetPanelSize(target);
    else AnimatePanelSize(target);
  };
  if (v && size != sizeMin) {
    // Collapsing remembers the current size for the next restore.
    restoreSize_ = size;
    moveTo(sizeMin);
    // Notifications are sent only after set-up.
    if (!loading_) FireMiniChange();
  } else if (!v && size == sizeMin) {
    // A restore to SizeMin or below would read as collapsed, so it is raised one pixel past it,
    // e.g. SizeMin 12 with restoreSize_ 0 restores to 13.
    if (sizeMin >= restoreSize_) restoreSize_ = sizeMin + 1;
    moveTo(restoreSize_);
    if (!loading_) FireMiniChange();
  }
  // Runs even when the size already matched, so the children follow v; during set-up this call
  // does nothing.
  SetChildrenVisible(!v);
}

int TDynamicPanel::SizeRestore() const { return std::max(restoreSize_, sizable_.SizeMin()); }

void TDynamicPanel::setSizeRestore(int v) {
  // The stored value is at least SizeMin, but the panel itself is sized to v, which collapses it
  // through SetPanelSize when v is at or below SizeMin.
  restoreSize_ = std::max(v, sizable_.SizeMin());
  if (!SizeMinimized()) SetPanelSize(v);
}

void TDynamicPanel::FireMiniChange() {
  emit miniChanged();
  // The handler is copied before the call, so it may replace OnMiniChange while it runs.
  if (auto handler = OnMiniChange) handler(this);
}

void TDynamicPanel::FireSizeChange() {
  emit sizeChanged();
  if (auto handler = OnSizeChange) handler(this);
}

// ---------------------------------------------------------------------------
// Set-up and the two control lists

void TDynamicPanel::Loaded() {
  // Runs once; later calls return at once.
  if (!loading_) return;
  // Unless a control-list setter recorded the width during set-up, the width now is the base for
  // later AdjustControls differences.
  if (!lastWidthSet_) lastWidth_ = width();
  childList_.clear();
  // Only direct, non-window, non-hidden children are recorded; deeper widgets follow their
  // parent's visibility.
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isWindow() && !w->isHidden()) childList_.emplace_back(w);
  }
  // Cleared before SetChildrenVisible, which ignores calls while loading_ is set.
  loading_ = false;
  SetChildrenVisible(!designMinimized_);
  ResolveControlNames();
  // If the width changed since the entries were set, the controls shift by that difference now.
  if (width() != lastWidth_) AdjustControls();
}

void TDynamicPanel::watch(QObject* obj) {
  // Disconnecting first keeps one connection per object however often it is attached.
  disconnect(obj, &QObject::destroyed, this, nullptr);
  connect(obj, &QObject::destroyed, this, [this](QObject* o) { ControlRemoved(o); });
}

void TDynamicPanel::attach(Entry& entry, QWidget* control) {
  entry.control = control;
  // The raw key still matches in ControlRemoved after the QPointer has read null.
  entry.key = control;
  watch(control);
}

void TDynamicPanel::ResolveControlNames() {
  // Every named descendant is tried against every entry, case-insensitively; when several share a
  // name, the last one found is kept because attach overwrites.
  const QList<QWidget*> all = findChildren<QWidget*>();  // depth first
  for (QWidget* c : all) {
    const QString name = c->objectName();
    if (name.isEmpty()) continue;
    for (auto* list : {&alignControls_, &rightControls_})
      for (Entry& e : *list)
        if (EntryName(e.text).compare(name, Qt::CaseInsensitive) == 0) attach(e, c);
  }
}

QStringList TDynamicPanel::Align_Controls() const {
  QStringList out;
  for (const Entry& e : alignControls_) out << e.text;
  return out;
}

QStringList TDynamicPanel::Right_Controls() const {
  QStringList out;
  for (const Entry& e : rightControls_) out << e.text;
  return out;
}

void TDynamicPanel::setAlign_Controls(const QStringList& entries) {
  alignControls_.clear();
  for (const QString& t : entries) alignControls_.push_back({t, nullptr, nullptr});
  // During set-up the current width becomes the base for AdjustControls; afterwards the names are
  // resolved at once.
  if (loading_) {
    lastWidth_ = width();
    lastWidthSet_ = true;
  } else {
    ResolveControlNames();
  }
}

void TDynamicPanel::setRight_Controls(const QStringList& entries) {
  rightControls_.clear();
  for (const QString& t : entries) rightControls_.push_back({t, nullptr, nullptr});
  if (loading_) {
    lastWidth_ = width();
    lastWidthSet_ = true;
  } else {
    ResolveControlNames();
  }
}

void TDynamicPanel::AdjustControls() {
  // Every tracked control shifts by this one width difference.
  const int d = width() - lastWidth_;
  for (Entry& e : alignControls_) {
    QWidget* c = e.control;
    int v = 0;
    if (!c || !EntryValue(e.text, v)) continue;
    // A control squeezed to width 0 continues from its stored negative value, e.g. stored -20 and
    // a widening of 30 give width 10, not 30.
    const int w = (v < 0 && c->width() == 0) ? v : c->width();
    const int w2 = w + d;
    // The entry keeps the unclamped value, so a negative remainder survives in the text while the
    // control is sized to at least 0.
    e.text = c->objectName() + "=" + QString::number(w2);
    c->resize(std::max(w2, 0), c->height());
  }
  for (Entry& e : rightControls_) {
    QWidget* c = e.control;
    int v = 0;
    if (!c || !EntryValue(e.text, v)) continue;
    // The same for the left edge: a control at x 0 continues from a stored negative left.
    const int l = (v < 0 && c->x() == 0) ? v : c->x();
    const int l2 = l + d;
    e.text = c->objectName() + "=" + QString::number(l2);
    c->move(std::max(l2, 0), c->y());
  }
  // The new width becomes the base for the next difference.
  lastWidth_ = width();
}

void TDynamicPanel::ControlRemoved(QObject* obj) {
  // A destroyed Scrolling box has already cleared its QPointer.
  for (auto* list : {&alignControls_, &rightControls_}) {
    // Only the first matching entry in each list is removed.
    auto it = std::find_if(list->begin(), list->end(), [obj](const Entry& e) { return e.key == obj; });
    if (it != list->end()) list->erase(it);
  }
}

// ---------------------------------------------------------------------------
// Scrolling

void TDynamicPanel::setScrolling(QScrollArea* box) {
  // A box that is not a direct child is ignored, and the current one is kept.
  if (box && box->parentWidget() != this) return;
  if (scrolling_) {
    scrolling_->viewport()->removeEventFilter(this);
    disconnect(scrolling_, nullptr, this, nullptr);
  }
  scrolling_ = box;
  if (!box) return;
  // The box fills the space inside the panel's edge, whether it was docked before or not.
  if (dock()->dockOf(box) == Dock::None) dock()->addWidget(box, Dock::Fill);
  else dock()->setDock(box, Dock::Fill);
  box->setFrameShape(QFrame::NoFrame);
  const Dock side = Side();
  // Scrolling runs along the panel's length: Top and Bottom panels scroll sideways, Left and Right
  // ones up and down, by the side at the time of this call.
  box->setHorizontalScrollBarPolicy(AlongHeight(side) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(AlongWidth(side) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  box->viewport()->setMouseTracking(true);
  // Mouse events go to the viewport rather than to the QScrollArea, so the filter sits there, and
  // tracking lets hover moves reach it.
  box->viewport()->installEventFilter(this);
  watch(box);
}

bool TDynamicPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse events are looked at: the others include those of the box
  // while it is being destroyed, when it must not be touched.
  const auto type = event->type();
  const bool mouse = type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
                     type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
  if (mouse && scrolling_ && watched == scrolling_->viewport()) {
    {
      const auto* me = static_cast<QMouseEvent*>(event);
      // Recorded so that an unaccepted copy Qt passes on to the panel is recognised by
      // fromScrolling and not handled twice.
      boxEventType_ = type;
      boxEventTime_ = me->timestamp();
      boxEventAt_ = me->globalPosition();
    }
    if (type == QEvent::MouseButtonDblClick) {
      doDoubleClick();
    } else if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) {
      const auto* me = static_cast<QMouseEvent*>(event);
      // Mapped into the box's coordinates, since doMouseMove measures the edge against the box's
      // size.
      const QPoint pos = scrolling_->viewport()->mapTo(scrolling_, me->position().toPoint());
      if (type == QEvent::MouseMove) doMouseMove(scrolling_, pos);
      else doMousePress(pos);
    } else if (type == QEvent::MouseButtonRelease) {
      doMouseRelease();
    }
  }
  // The base result is returned, so the viewport still gets every event.
  return TPanel::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Mouse

// A mouse event the Scrolling box did not take comes on to the panel; the
// filter on the box has already reacted to it.
bool TDynamicPanel::fromScrolling(QMouseEvent* event) const {
  // Qt passes copies of the event on to the parents (more than once, for
  // a double-click): compare its particulars.
  return boxEventType_ == event->type() && boxEventTime_ == event->timestamp() &&
         boxEventAt_ == event->globalPosition();
}

void TDynamicPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  TPanel::mouseDoubleClickEvent(event);
  if (!fromScrolling(event)) doDoubleClick();
}

void TDynamicPanel::mouseMoveEvent(QMouseEvent* event) {
  TPanel::mouseMoveEvent(event);
  if (!fromScrolling(event)) doMouseMove(this, event->position().toPoint());
}

void TDynamicPanel::mousePressEvent(QMouseEvent* event) {
  TPanel::mousePressEvent(event);
  if (!fromScrolling(event)) doMousePress(event->position().toPoint());
}

void TDynamicPanel::mouseReleaseEvent(QMouseEvent* event) {
  TPanel::mouseReleaseEvent(event);
  if (!fromScrolling(event)) doMouseRelease();
}

void TDynamicPanel::doDoubleClick() {
  if (animating_) return;
  // A double-click on the edge strip doesn't collapse the panel.
  if (sizable_.DblClick && !onEdge_) setSizeMinimized(!SizeMinimized());
}

void TDynamicPanel::doMouseMove(QWidget* under, QPoint pos) {
  if (!sizable_.Resizable || animating_) return;
  // The cursor is shown by the widget that gets the mouse events.
  QWidget* shown = (scrolling_ && under == scrolling_) ? scrolling_->viewport() : under;
  // The box sits inside the panel's edge at y = scrolling_->y(), so the band is narrowed by that
  // offset on every side, e.g. a box at y 2 gives m 1.
  const int m = (scrolling_ && under == scrolling_) ? kBand - scrolling_->y() : kBand;
  const int x = pos.x(), y = pos.y(), w = under->width(), h = under->height();
  const int sizeMin = sizable_.SizeMin();
  auto cursor = [shown](bool onBand, Qt::CursorShape shape) {
    if (onBand) shown->setCursor(shape);
    else shown->unsetCursor();
  };
  switch (Side()) {
    case Dock::Top:
      // For Top the free edge is the bottom. While dragging, the height grows by the mouse's
      // travel since the last move and dragY_ follows, because the edge moves under the mouse,
      // e.g. height 100, dragY_ 98 and y 104 give 106.
      cursor(y > h - m - 1, Qt::SizeVerCursor);
      if (dragging_) {
        SetPanelSize(std::max(height() - dragY_ + y, sizeMin));
        dragY_ = y;
      }
      break;
    case Dock::Bottom:
      // For Bottom the free edge is the top. Growing moves the panel up under the mouse, so the
      // travel is always measured from the press point and dragY_ stays, e.g. height 100, dragY_ 1
      // and y -5 give 106.
      cursor(y < m, Qt::SizeVerCursor);
      if (dragging_) SetPanelSize(std::max(height() + dragY_ - y, sizeMin));
      break;
    // Left and Right mirror Top and Bottom with x and the width.
    case Dock::Left:
      cursor(x > w - m - 1, Qt::SizeHorCursor);
      if (dragging_) {
        SetPanelSize(std::max(width() - dragX_ + x, sizeMin));
        dragX_ = x;
      }
      break;
    case Dock::Right:
      cursor(x < m, Qt::SizeHorCursor);
      if (dragging_) SetPanelSize(std::max(width() + dragX_ - x, sizeMin));
      break;
    default:
      break;
  }
  // True only while a non-arrow cursor was set here, i.e. the mouse is on the band; this gates
  // press and double-click.
  onEdge_ = shown->testAttribute(Qt::WA_SetCursor) && shown->cursor().shape() != Qt::ArrowCursor;
}

void TDynamicPanel::swapBevels() {
  setBevelInner(Swapped(BevelInner()));
  setBevelOuter(Swapped(BevelOuter()));
}

void TDynamicPanel::doMousePress(QPoint pos) {
  // A press starts a drag only on the band, and the bevels swap so the panel looks pressed.
  if (onEdge_ && !dragging_) {
    dragX_ = pos.x();
    dragY_ = pos.y();
    swapBevels();
    dragging_ = true;
  }
  // Recorded on every press, so the release can tell what the drag changed.
  minimizedAtDown_ = SizeMinimized();
  sizeAtDown_ = Size();
}

void TDynamicPanel::doMouseRelease() {
  if (!dragging_) return;
  swapBevels();
  dragging_ = false;
  const int size = Size();
  // A drag ending above SizeMin becomes the restore size; ending collapsed keeps the earlier one.
  if (size > sizable_.SizeMin()) restoreSize_ = size;
  // A size notice goes only for a changed, uncollapsed size; a change of collapsed state gets its
  // own notice below.
  if (size != sizeAtDown_ && !SizeMinimized()) FireSizeChange();
  if (SizeMinimized() != minimizedAtDown_) FireMiniChange();
}

void TDynamicPanel::resizeEvent(QResizeEvent* event) {
  TPanel::resizeEvent(event);
  // Each resize after set-up shifts the tracked controls by the width change.
  if (!loading_) AdjustControls();
}

bool TDynamicPanel::event(QEvent* event) {
  // Set-up not closed by the window code: close it before the first show.
  if (event->type() == QEvent::Polish && loading_) Loaded();
  return TPanel::event(event);
}
