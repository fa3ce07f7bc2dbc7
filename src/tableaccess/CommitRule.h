// The one rule of a write transaction's commit on a way out that has already
// reported a failure (a refused insert, a file that failed): the commit
// still runs, so that what was written is flushed and the tables are
// released, and a commit that fails too is reported, once, under the same
// heading.  A failed commit is never passed over in silence.
#pragma once

namespace rts {

class TQuery;

// Commits `query`'s transaction when one is open; a failure of the commit
// is shown through ReportException under `heading`.  Never throws.
void CommitReportingFailure(TQuery& query, const char* heading) noexcept;

}  // namespace rts
