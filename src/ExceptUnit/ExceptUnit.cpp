#include "ExceptUnit/ExceptUnit.h"

#include <vector>

#include "UtilMess/ShowMessDlg.h"
#include "Utils/Utils.h"

namespace rts {

bool ReportException(const std::exception& e, const std::string& heading) {
  const std::vector<std::string> details = SplitLines(e.what());
  ShowMessDlg(heading, &details, -1, nullptr, -1, TMessKind::mkInformation);
  return true;
}

bool ConfirmException(const std::exception& e, const std::string& heading) {
  const std::vector<std::string> details = SplitLines(e.what());
  return ShowMessDlg(heading, &details, -1, nullptr, -1, TMessKind::mkQuestion) > 0;
}

}  // namespace rts
