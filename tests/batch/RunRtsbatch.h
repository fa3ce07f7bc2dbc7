// Runs the built rtsbatch as a child process, the way a shell script does:
// in a given folder, with given arguments and standard input, its standard
// output and error caught, and optionally sent SIGINT while it works.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/ChildProcess.h"
#include "tests/ScratchDir.h"

namespace rts::testing {

inline std::string RtsbatchPath() { return std::string(RTS_BINARY_DIR) + "/rtsbatch"; }

// The example files a first run uses (examples/: REPORT.TXT, REPLACE.TXT),
// copied into a test's folder, or read.
inline void CopyExamples(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names)
    std::filesystem::copy_file(std::filesystem::path(RTS_SOURCE_DIR) / "examples" / name, dir / name);
}
inline std::string ExampleBytes(const char* name) {
  return ReadBytes(std::filesystem::path(RTS_SOURCE_DIR) / "examples" / name);
}

// The program and `args`, for a test that starts rtsbatch as a Child of
// its own (to signal it, or to run several at once).
inline std::vector<std::string> RtsbatchArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RtsbatchPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs rtsbatch in `dir` (out.txt, err.txt and in.txt are made there).
// A child still running after options.limit (60 s) is killed and the test
// gets -1.
inline Outcome RunRtsbatch(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const RunOptions& options = {}) {
  return Child(dir, RtsbatchArgv(args), options).Finish();
}

// Runs `rtsbatch ARGS` in `dir` through bash, as an operator's script
// would: `args` is shell text (quotes, globs, redirections of its own),
// `prefix` runs first in the same shell (ulimit, traps).  Standard input is
// empty; standard output and error go to out.txt and err.txt there.
inline Outcome RunRtsbatchLine(const std::filesystem::path& dir, const std::string& args,
                               const std::string& prefix = "") {
  WriteBytes(dir / "cmd.sh", prefix + "\ncd " + ShellQuote(dir.string()) + " && exec " +
                                 ShellQuote(RtsbatchPath()) + " " + args + "\n");
  RunOptions options;
  options.limit = std::chrono::seconds(600);
  return Child(dir, {"/bin/bash", (dir / "cmd.sh").string()}, options).Finish();
}

}  // namespace rts::testing
