// The one rule for a transaction committed on a way out: the export and
// the turnovers both end their write transaction through it.
#pragma once

#include <string>

namespace rts {

class TQuery;

// Commits the transaction of `query` when one is open.  A failing commit
// is reported (ReportException under `heading`), once, and never thrown:
// the caller may be on its way out with a failure of its own, or with an
// exception to the top-level handler.  False when the commit failed.
bool CommitReportingFailure(TQuery& query, const std::string& heading) noexcept;

}  // namespace rts
