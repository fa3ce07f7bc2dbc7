// rts: the window program.  Reads no arguments.
#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/gui/RtsApplication.h"
#include "RTS/gui/TRTSForm.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilMess/gui/TMessDlg.h"
#include "Utils/Utils.h"

int main(int argc, char** argv) {
  rts::SetRussianDateNames();
  RtsApplication app(argc, argv);
  app.setApplicationName("rts");
  DialogPresenter presenter;
  rts::SetMessagePresenter(&presenter);
  int rc = 0;
  {
    TRTSForm form;
    presenter.setOwner(&form);
    TApplicationState::instance().setMainWindow(&form);
    form.show();
    rc = app.exec();
    presenter.setOwner(nullptr);
  }
  // Messages lose their presenter only after the form is gone, so the form's teardown can still
  // show them.
  rts::SetMessagePresenter(nullptr);
  return rc;
}
