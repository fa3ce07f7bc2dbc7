/*
 * Connects a Qt window to the settings file. Shown reads the file once, at the first
 * non-spontaneous show, and Restore hands RestoreForm the window's current placement and control
 * values so they can be replaced from the file and applied back. Closed runs the closing handler,
 * then Save, which builds the placement from the window state and writes it, the control values
 * and the handler's extra writes through one UpdateSettingsFile call. SaveOnDestroy saves with
 * visible set only when no save was attempted before. Each failure is shown in an error message
 * box, and the window goes on.
 */
#include "settings/gui/FormStorageQt.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <exception>
#include <optional>

#include "Utils/Convert.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Text1251.h"
#include "settings/FormStorage.h"

namespace {

// The platform's show states.
constexpr int kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;
// Placement flag: a minimized window goes back to maximized.
constexpr int kRestoreToMaximized = 2;

QScreen* ScreenOf(const QWidget* w) {
  QScreen* s = w->screen();
  // A widget not yet placed on a screen falls back to the primary screen.
  return s ? s : QGuiApplication::primaryScreen();
}

void CurrentScreen(const QWidget* w, rts::FormPlacement& p) {
  if (QScreen* s = ScreenOf(w)) {
    // The logical resolution is fractional and is rounded, so 95.6 is stored as 96.
    p.pixelsPerInch = static_cast<int>(std::lround(s->logicalDotsPerInch()));
    p.screenW = s->geometry().width();
    p.screenH = s->geometry().height();
  }
}

void ReportFailure(const std::exception& e) {
  rts::ShowMessDlg(e.what(), nullptr, -1, {}, -1, rts::TMessKind::mkError);
}

// A radio group shows its selected item as the property ItemIndex (-1 =
// none) and its number of items as Count.
bool IsRadioGroup(const QWidget* control) {
  const QMetaObject* m = control->metaObject();
  return m->indexOfProperty("ItemIndex") >= 0 && m->indexOfProperty("Count") >= 0;
}

std::string ValueOf(QWidget* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    return rts::Utf8ToCp1251(edit->text().toStdString());
  if (IsRadioGroup(control)) return std::to_string(control->property("ItemIndex").toInt());
  if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked() ? "True" : "False";
  return {};
}

// Gives a stored text to its control; a text that does not suit the
// control is skipped.
void Apply(QWidget* control, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QString t = QString::fromStdString(rts::Cp1251ToUtf8(text));
    if (edit->text() != t) edit->setText(t);
  } else if (IsRadioGroup(control)) {
    int32_t index = 0;
    if (rts::TryTextToInt32(text, index) && index >= -1 && index < control->property("Count").toInt())
      control->setProperty("ItemIndex", index);
  } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
    if (rts::SameText1251(text, "True")) box->setChecked(true);
    else if (rts::SameText1251(text, "False")) box->setChecked(false);
  }
}

}  // namespace

FormStorageQt::FormStorageQt(QWidget* form, std::string section, std::string path)
    : QObject(form), form_(form), section_(std::move(section)), path_(std::move(path)) {}

void FormStorageQt::SetStoredValues(std::vector<StoredValue> values) { values_ = std::move(values); }

void FormStorageQt::Restore(const rts::IniFile& ini) {
  if (!form_) return;
  try {
    rts::FormPlacement p;
    CurrentScreen(form_, p);
    // normalGeometry can be invalid (it is empty for child widgets), so the current geometry
    // stands in for it.
    const QRect g = form_->normalGeometry().isValid() ? form_->normalGeometry() : form_->geometry();
    p.left = g.left();
    p.top = g.top();
    // Right and bottom lie one past the window: left 10 with width 800 gives right 810.
    p.right = g.left() + g.width();
    p.bottom = g.top() + g.height();
    // The placement and values start as the window's own ones, with the normal show state; when
    // RestoreForm returns false nothing below is applied.
    p.showCmd = kShowNormal;
    rts::StoredValues values;
    for (const StoredValue& v : values_) values.push_back({v.key, ValueOf(v.control)});
    if (!rts::RestoreForm(ini, section_, p, values)) return;

    // An empty or inverted rectangle leaves the geometry as it is.
    if (p.right > p.left && p.bottom > p.top)
      form_->setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    if (p.showCmd == kShowMaximized)
      form_->setWindowState(form_->windowState() | Qt::WindowMaximized);
    else if (p.showCmd == kShowMinimized)
      form_->setWindowState(form_->windowState() | Qt::WindowMinimized);
    // Results are matched to controls by position, bounded by both lists' sizes.
    for (size_t i = 0; i < values_.size() && i < values.size(); ++i)
      Apply(values_[i].control, values[i].text);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

void FormStorageQt::Save(bool visible, const AlsoSave& also) {
  if (!form_) return;
  // Set before the attempt, so a save that failed is neither retried by SaveOnDestroy nor reported
  // a second time.
  saved_ = true;
  try {
    rts::FormPlacement p;
    CurrentScreen(form_, p);
    const Qt::WindowStates state = form_->windowState();
    p.showCmd = state & Qt::WindowMinimized   ? kShowMinimized
                : state & Qt::WindowMaximized ? kShowMaximized
                                              : kShowNormal;
    // Minimized from a maximized state: the flag makes restoring go back to maximized.
    if ((state & Qt::WindowMinimized) && (state & Qt::WindowMaximized)) p.flags = kRestoreToMaximized;
    // The frame's top-left, frame included, is stored as the maximized position.
    if (state & Qt::WindowMaximized) {
      const QRect f = form_->frameGeometry();
      p.maxX = f.left();
      p.maxY = f.top();
    }
    // While maximized, minimized or full screen, the normal geometry keeps the size to return to.
    const QRect g = (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
                        ? form_->normalGeometry()
                        : form_->geometry();
    p.left = g.left();
    p.top = g.top();
    p.right = g.left() + g.width();
    p.bottom = g.top() + g.height();
    rts::StoredValues values;
    for (const StoredValue& v : values_) values.push_back({v.key, ValueOf(v.control)});
    // The control values are taken before the file is read, and the placement, values and
    // also-writes go into the same store, so one close is one file write.
    rts::UpdateSettingsFile(path_, [&](rts::IniFile& ini) {
      rts::SaveForm(ini, section_, p, visible, values);
      if (also) also(ini);
    });
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

void FormStorageQt::SetHandlers(ShowHandler onShow, std::function<void()> onClose) {
  onShow_ = std::move(onShow);
  onClose_ = std::move(onClose);
}

void FormStorageQt::SetClosing(std::function<AlsoSave()> onClosing) { onClosing_ = std::move(onClosing); }

void FormStorageQt::Shown(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example on restoring from minimized;
  // only the first one the application sends restores settings.
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  std::optional<rts::IniFile> settings;
  try {
    // A file that cannot be read throws here; settings stays empty, the failure is reported once,
    // and onShow gets null.
    settings.emplace(path_);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  if (settings) Restore(*settings);
  if (onShow_) onShow_(settings ? &*settings : nullptr);
}

void FormStorageQt::Closed(QCloseEvent* event) {
  // A rejected close saves nothing, and closed_ stops a second accepted close from saving again.
  if (!event->isAccepted() || closed_) return;
  closed_ = true;
  // The closing handler runs before Save, so what it returns is written in this same save.
  const AlsoSave also = onClosing_ ? onClosing_() : AlsoSave();
  Save(false, also);
  if (onClose_) onClose_();
}

void FormStorageQt::SaveOnDestroy() {
  if (!saved_) Save(true);
}
