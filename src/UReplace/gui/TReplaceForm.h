// The editor of the substitution and lot list: the operator edits the list
// as free text, one rule per line, and saves it into the section
// ReplaceList of the settings file.  A save made after a report was shown
// also puts the new rules into force at once: the main window's lists are
// built again from the lines of the text box as they stand and the report
// is read again.
//
// The main window opens at most one editor (TRTSForm::ReplaceListBtnClick).
// It is modeless and stays above the other windows.  It is a window of its
// own, not a child of the main window, so it stays usable while a progress
// window has the main window disabled; a save then re-reads the report,
// which a running export does not notice (its lines are built before its
// progress runs).  The editor deletes itself when it is closed.  It knows
// nothing of the main window: it tells its opener through the hooks it is
// given (UReplace/ReplaceEditor.h).
//
// Its design: a strip of two picture buttons (save, erase) over the text
// box; the window manager's title bar carries the caption.  Its questions
// open in front of it (see Utils/gui/FrontWindow.h).  Its placement is kept
// in the section TReplaceForm, as the main window keeps its own.  Texts on
// screen are Unicode; the lines stored are Windows-1251 (a character
// without a Windows-1251 byte becomes "?").
#pragma once

#include <QPointer>
#include <QWidget>

#include "UReplace/ReplaceEditor.h"
#include "settings/gui/FormStorageQt.h"

#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;
class QToolButton;
class TPanel;

namespace rts {
class IniFile;
}

class TReplaceForm : public QWidget {
  Q_OBJECT
 public:
  // `settingsPath`: the settings file; `hooks`: what the opener is told.
  TReplaceForm(std::string settingsPath, ReplaceEditorHooks hooks);
  ~TReplaceForm() override;

  // --- Components (named as in the window design) ---
  TPanel* Panel1;
  QToolButton* SaveBtn;
  QToolButton* EraseBtn;
  QPlainTextEdit* ReplaceMemo;

  // The text changed since it was last loaded or saved.
  bool MemoChanged = false;

  // The lines of the text box as the list stores them: one per line the
  // operator ended with a line break (wrapping on screen splits nothing);
  // the empty line after a final line break is no line of its own, and an
  // empty box has no lines.
  std::vector<std::string> MemoLines() const;

  // --- Handlers ---
  // settings: the settings file read for showing; null when it could not
  // be read (the box stays empty).
  void FormShow(const rts::IniFile* settings);
  void ReplaceMemoChange();
  void SaveBtnClick();
  void EraseBtnClick();
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Writes the lines of the box into the section ReplaceList and saves the
  // settings file; returns the store as saved, or null after showing why
  // it could not be saved (the file is then left as it was).
  std::unique_ptr<rts::IniFile> StoreList();
  // At the close, before the placement is saved: a changed text is offered
  // for saving ("Сохранить изменения?"); kept, it goes into that same save.
  FormStorageQt::AlsoSave ListToKeep();
  void SetMemoLines(const std::vector<std::string>& lines);

  // Invariant: the opener outlives the editor (it deletes an editor still
  // open when it goes), so the hooks may always be called; FormStorage1
  // restores the placement at the first show and saves it once, on close
  // or else on destruction.
  std::string settingsPath_;
  ReplaceEditorHooks hooks_;
  FormStorageQt* FormStorage1 = nullptr;
};
