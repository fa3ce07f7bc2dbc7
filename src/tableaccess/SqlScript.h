// A script of SQL statements cut into its statements, as the engine would
// cut it: at each ";" that stands outside quotes and comments, except the
// ";" inside the body of a CREATE TRIGGER, which ends only at ";" after the
// keyword END.
//
// The rule is the one of sqlite3_complete(), run once over the text: '...',
// "...", `...` and [...] are quoted (a doubled quote stays inside), "--"
// comments run to the end of the line and "/* */" comments to their close
// or the end of the text; a vertical tab after a blank is a blank, as the
// engine's tokenizer has it.  An unterminated quote or comment runs to the end
// of the text, so a broken script gives a last statement that the engine
// then refuses with its own message.  Linear in the length of the text.
//
// Bytes are not interpreted beyond ASCII punctuation, so Windows-1251 and
// UTF-8 texts are cut alike.  Nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

struct SqlStatement {
  size_t offset = 0;  // where the statement begins in the script
  std::string text;   // the statement without its closing ";" and without
                      // blanks around it; comments inside it are kept
};

// The statements of `script`, in order.  Pieces that hold nothing but
// blanks, comments and ";" are left out, so "select 1;; -- end" is one
// statement and an empty script none.
std::vector<SqlStatement> SplitSqlScript(std::string_view script);

// `sql` without the ";" and the blanks (space, tab, CR, LF, form feed) at
// its end, in any order, so that it can stand inside another statement
// ("select count(*) from (SQL)") or have words put after it.
std::string_view TrimStatementTail(std::string_view sql);

// The first word of the script (its keyword, as written), after the blanks,
// comments and ";" before it; "" when something else comes first.
std::string_view LeadingWord(std::string_view script);

}  // namespace rts
