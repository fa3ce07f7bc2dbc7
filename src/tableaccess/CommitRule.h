// The one rule of a write transaction's commit on a way out (the export's
// and the turnovers' alike), often one that has already reported a failure
// of its own (a refused insert, a file that failed): the commit still runs,
// so that what was written is flushed and the tables are released, and a
// commit that fails too is reported, once, under the caller's heading.  A
// failed commit is never passed over in silence.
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
