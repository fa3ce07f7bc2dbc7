// Reading the journal of runs back (rtsbatch journal): its lines as rows
// of values in the journal's key order (JournalKeys, RTS/Journal.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Utils/Convert.h"

namespace rts {

// The lines of the journal file at `path` whose time falls on `since` or
// later (every line without it), each as its values in JournalKeys order
// (UTF-8; null as nullopt).  A line that is no JSON object is skipped and
// its number given in `skipped`.  No file is an empty journal; a file that
// cannot be read throws std::runtime_error.
using JournalRow = std::vector<std::optional<std::string>>;
std::vector<JournalRow> ReadJournal(const std::string& path, const std::optional<Date>& since,
                                    std::vector<size_t>* skipped = nullptr);

}  // namespace rts
