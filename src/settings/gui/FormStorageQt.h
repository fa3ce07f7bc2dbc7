// The settings component of a window: restores the window's placement and
// its stored control values from the settings file when the window is
// shown, and saves them when it closes (or, when nothing was saved by then,
// when it is destroyed, with "Visible" = 1).
//
// The placement is filled from Qt's window geometry: the normal geometry,
// the maximized or minimized state, the screen's size in pixels and its
// logical resolution as PixelsPerInch.  Stored control values are kept
// under "<control>_<property>" in the order given: a line edit's text
// (trimmed, Windows-1251 in the file), a radio group's item index (any widget with the
// properties ItemIndex and Count), a check
// box's state ("True"/"False").  A value that does not suit its control is
// skipped silently; a failure to read the file when the window is shown, or
// to save it (UpdateSettingsFile), is told through the message calls, once,
// and the window goes on.
//
// The window hands its show and close events over (Shown, Closed) and gives
// its own handlers: on the first show the settings file is read once, the
// placement and values restored from it, and then the window's show handler
// runs with the same reading (so that it needs no second one, and a file
// that cannot be read is told once); on the accepted close the placement
// and values are saved, then the window's close handler runs.
#pragma once

#include <QCloseEvent>
#include <QObject>
#include <QPointer>
#include <QShowEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "settings/IniFile.h"

class FormStorageQt : public QObject {
  Q_OBJECT
 public:
  // `section` is the window's class name (e.g. "TRTSForm"); `path` the
  // settings file.
  FormStorageQt(QWidget* form, std::string section, std::string path);

  // A stored control value: the key and the control (QLineEdit, radio group
  // or QCheckBox).
  struct StoredValue {
    std::string key;
    QWidget* control;
  };
  void SetStoredValues(std::vector<StoredValue> values);

  // The window's own handlers.  onShow gets the settings file as read, or
  // null when it could not be read (that has been told; the window keeps
  // its layout values).
  using ShowHandler = std::function<void(const rts::IniFile* settings)>;
  void SetHandlers(ShowHandler onShow, std::function<void()> onClose);

  // What a window writes into the settings besides its placement and
  // values.  The closing handler (optional) runs at the accepted close
  // before the save (it may ask the operator) and gives what else goes into
  // that same save, or none: one close is one save, and a save that fails
  // is told once.
  using AlsoSave = std::function<void(rts::IniFile&)>;
  void SetClosing(std::function<AlsoSave()> onClosing);

  // To be called from the window's showEvent and closeEvent.
  void Shown(QShowEvent* event);
  void Closed(QCloseEvent* event);

  void Restore(const rts::IniFile& ini);
  void SaveOnDestroy();

  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }

 private:
  // Saves the placement and values (and `also`) in one save; a failure is
  // told once, "Не могу сохранить настройки в файл PATH: REASON".
  void Save(bool visible, const AlsoSave& also = {});

  // Invariant: shown_ and closed_ turn true once each, at the first show
  // and the first accepted close; saved_ once the placement was saved.
  QPointer<QWidget> form_;
  std::string section_;
  std::string path_;
  std::vector<StoredValue> values_;
  ShowHandler onShow_;
  std::function<void()> onClose_;
  std::function<AlsoSave()> onClosing_;
  bool shown_ = false;
  bool closed_ = false;
  bool saved_ = false;
};
