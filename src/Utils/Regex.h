// <regex> for the tool's units.  GCC 12 at -O1 with the sanitizers
// (scripts/sanitize) warns that a std::function inside std::regex's
// automaton "may be used uninitialized" (regex_automaton.h, _State's move):
// a false positive of the library's own header, silenced for that header
// alone.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
