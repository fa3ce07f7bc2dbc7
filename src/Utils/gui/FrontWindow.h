// Where the tool's dialogs open: in front of every window of the tool.
//
// A window manager stacks a dialog with the window it belongs to (its
// transient parent), in that window's layer.  The list editor is kept above
// the other windows; a question that belonged to the main window would open
// under it, its text hidden and the keyboard focus on its default button.
// So every dialog of the tool (the message dialog, the file dialogs, the
// progress window) belongs to the front window of the tool, which
// FrontWindow names, takes the keyboard focus when it opens, and gives the
// focus back to where it was when it closes (FocusReturn).
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QPointer>
#include <QWidget>

// Starts following which window of the tool had the keyboard focus last
// (the window manager raises a window it focuses).  The window program calls
// it once at start; later calls do nothing.  FrontWindow calls it too.
void FollowWindowFocus();

// The window a dialog opened now must belong to, so that it stands in front
// of every window of the tool:
// 1. the modal dialog open now (a dialog opened from a dialog);
// 2. else, of the windows kept above the others (the list editor, a progress
//    window) that are shown, enabled and not minimized: the active one, or
//    the one that had the focus last;
// 3. else the active window of the tool;
// 4. else `fallback`'s window (fallback may be null).
// Returns null only when all of these are missing.
QWidget* FrontWindow(QWidget* fallback);

// Remembers the window and the widget that have the keyboard focus when it
// is made (with no focus anywhere: the active window and its focus widget,
// else where the focus was last given back, which the window manager has
// not activated yet); GiveBack (or the destructor, once) activates that
// window again and puts the focus back on that widget, when they still
// exist and the window is shown and enabled.  Made before a dialog opens,
// given back after it closed.
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

  void GiveBack();

  QWidget* Window() const { return window_; }

 private:
  // Invariant: widget_, while set, lies in window_; given_ is true once the
  // focus was given back (nothing happens again).
  QPointer<QWidget> window_;
  QPointer<QWidget> widget_;
  bool given_ = false;
};
