// Standard output, checked once for every command.
//
// InstallCheckedStandardOutput (first thing in main) puts a stream of our
// own in place of stdout: whatever a command prints with stdio goes through
// platform::WriteStandardOutput, and the first failure is kept.  After it,
// what is printed is dropped, so a full disk is met once, not once a line.
// FinishStandardOutput (last thing, whatever the command's end) writes out
// what is buffered and decides the end:
//   - a closed pipe (the reader, as `head -1`, has gone) ends the program
//     without a word, as a shell's tools end: by SIGPIPE;
//   - any other failure (a full disk, an I/O error) is said once on
//     standard error, "Ошибка записи в стандартный вывод: REASON" (the
//     system's reason), and the exit code becomes 1 unless it already says
//     a failure.
// Commands never check their output themselves.
#pragma once

#include <string>

namespace rts::batch {

void InstallCheckedStandardOutput();

// The exit code of the program, given the command's `code`.  May not
// return (closed pipe).
int FinishStandardOutput(int code);

// The text said for a failed write to standard output with the error
// number `error` (UTF-8).
std::string StandardOutputFailureText(int error);

}  // namespace rts::batch
