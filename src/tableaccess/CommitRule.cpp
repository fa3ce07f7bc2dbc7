#include "tableaccess/CommitRule.h"

#include "ExceptUnit/ExceptUnit.h"
#include "tableaccess/Query.h"

namespace rts {

void CommitReportingFailure(TQuery& query, const char* heading) noexcept {
  try {
    if (query.InTransaction()) query.Commit();
  } catch (const EDatabaseError& e) {
    try {
      ReportException(e, heading);
    } catch (...) {
      // a presenter that fails has nothing more to tell
    }
  }
}

}  // namespace rts
