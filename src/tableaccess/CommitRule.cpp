#include "tableaccess/CommitRule.h"

#include "ExceptUnit/ExceptUnit.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/Query.h"

namespace rts {

bool CommitReportingFailure(TQuery& query, const std::string& heading) noexcept {
  try {
    if (query.InTransaction()) query.Commit();
    return true;
  } catch (const EDatabaseError& e) {
    try {
      ReportException(e, heading);
    } catch (...) {
      // A presenter that fails while it reports leaves nothing more to say.
    }
  } catch (...) {
  }
  return false;
}

}  // namespace rts
