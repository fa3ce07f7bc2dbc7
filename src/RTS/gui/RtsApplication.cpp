#include "RTS/gui/RtsApplication.h"

#include <QLibraryInfo>

#include <exception>

#include "ExceptUnit/ExceptUnit.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/gui/FrontWindow.h"

// The resources of a static library are registered by hand (outside any
// namespace, where the registration function lives).
static void RegisterIconResource() { Q_INIT_RESOURCE(rts); }

RtsApplication::RtsApplication(int& argc, char** argv) : QApplication(argc, argv) {
  RegisterIconResource();
  qtTranslated_ = qtTranslator_.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                  installTranslator(&qtTranslator_);
  setWindowIcon(ProgramIcon());
  setDesktopFileName("rts");  // the desktop entry the task bar matches the windows with
  FollowWindowFocus();         // dialogs open in front of the window focused last
}

QIcon RtsApplication::ProgramIcon() { return QIcon::fromTheme("rts", QIcon(":/rts/rts.svg")); }

void RtsApplication::ShowException(const std::exception& e) {
  rts::ShowMessDlg(rts::FailureText(e), nullptr, -1, {}, -1, rts::TMessKind::mkError);
}

bool RtsApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    rts::ShowMessDlg("Неизвестная ошибка", nullptr, -1, {}, -1, rts::TMessKind::mkError);
  }
  return true;
}
