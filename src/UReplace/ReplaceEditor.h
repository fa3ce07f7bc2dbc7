// Opening the substitution list editor, for the window that offers it.
//
// The opener knows the editor only through these calls: the editor tells
// it through the hooks it was given that the list was saved and that it
// closed, and never reaches into the opener's state.  An editor lives until
// the operator closes it (it then deletes itself), or until its opener
// closes or deletes it.
#pragma once

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class TReplaceForm;

struct ReplaceEditorHooks {
  // After each save of the list, with the lines saved (Windows-1251), as
  // they stand in the editor's text box.
  std::function<void(const std::vector<std::string>& lines)> saved;
  // When the editor closes; it is deleted soon after.
  std::function<void()> closed;
};

// Makes an editor of the list stored in the settings file `settingsPath`
// and shows it.
QPointer<TReplaceForm> OpenReplaceEditor(const std::string& settingsPath, ReplaceEditorHooks hooks);

// Closes an open editor as the operator would (a changed text is offered
// for saving), then deletes it.  Nothing when `editor` is null.
void CloseReplaceEditor(const QPointer<TReplaceForm>& editor);

// Deletes an open editor without a question.  Nothing when `editor` is null.
void DeleteReplaceEditor(const QPointer<TReplaceForm>& editor);
