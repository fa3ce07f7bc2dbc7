// The application object of the window program.
//
// At start it makes the program look and speak as the operator expects:
// - Qt's own texts (the file dialogs of the file name fields, standard
//   buttons, the edit fields' context menus) in Russian, from Qt's Russian
//   translations (Debian: qt6-translations-l10n) in Qt's translations
//   folder; without them those texts stay English and nothing else changes;
// - the tool's icon on every window (title bar, task bar): the icon theme's
//   "rts" (the package installs it into hicolor), else the drawing compiled
//   into the program (":/rts/rts.svg"; SVG drawn by Qt's SVG plugin, Debian:
//   libqt6svg6);
// - the tool's dialogs opening in front of the window that had the focus
//   last (FollowWindowFocus).
//
// Its notify() is the top-level error handler: an exception that leaves an
// event handler is shown with its own text in the message dialog, and the
// program goes on with the window usable.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QTranslator>

class RtsApplication : public QApplication {
  Q_OBJECT
 public:
  RtsApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the text of a failure that no handler caught.
  static void ShowException(const std::exception& e);

  // The icon of the tool's windows.
  static QIcon ProgramIcon();
  // Qt's Russian texts were found and installed.
  bool QtTranslated() const { return qtTranslated_; }

 private:
  // Invariant: qtTranslated_ is true exactly when qtTranslator_ holds Qt's
  // Russian texts and is installed in this application.
  QTranslator qtTranslator_;
  bool qtTranslated_ = false;
};
