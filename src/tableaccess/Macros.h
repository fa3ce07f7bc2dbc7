// Macros of a query's statement (TQuery::SetMacro): "%NAME" replaced by its
// value before the statement is prepared.  Texts are Windows-1251 bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rts {

// The statement of `lines` (joined by line feeds) with its macros replaced:
// "%NAME" outside quotes (an even count of ' and " before it on its line),
// the name ending at the end of the line or at a space , ; ) . CR or LF;
// names match without regard to case; a macro not in `macros` reads "0=0".
std::string ExpandMacros(const std::vector<std::string>& lines,
                         const std::vector<std::pair<std::string, std::string>>& macros);

}  // namespace rts
