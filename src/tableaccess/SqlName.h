// Names the tool puts into statements.
//
// A table is named in a statement by its file name without the last
// extension, and that name may hold any bytes: digits first ("05032003"),
// dots ("out.2024"), hyphens, blanks, Cyrillic letters (Windows-1251), even
// a double quote.  Bare, most of them are no SQL identifier at all, so every
// statement the tool builds with a table or field name quotes it with
// QuoteIdentifier, and a macro that stands for a table (%M) is given the
// quoted name.  The engine resolves a quoted name like a bare one: the file
// the query was given for that table (TQuery::SetTableFile), else the file
// NAME.DBF in the query's folder, any letter case.
#pragma once

#include <string>
#include <string_view>

namespace rts {

// `name` in double quotes, a double quote inside it doubled:
// out.2024 -> "out.2024", a"b -> "a""b", the empty name -> "".  The one way
// a table or field name goes into a statement, so that any file name
// ("05032003", "out.2024", "day-1 out", Cyrillic) reaches its table.
// Bytes are Windows-1251 and pass unchanged.
std::string QuoteIdentifier(std::string_view name);

}  // namespace rts
