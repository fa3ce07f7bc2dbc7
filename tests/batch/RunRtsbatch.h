// Runs the built rtsbatch as a child process, the way a shell script does:
// in a given folder, with given arguments and standard input, its standard
// output and error caught, and optionally sent SIGINT while it works.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/ScratchDir.h"

namespace rts::testing {

struct Outcome {
  int code = -1;  // the exit code; 128 + N when ended by signal N; -1 when it had to be killed
  std::string out, err;
};

struct RunOptions {
  std::string input;  // standard input
  // When set: SIGINT is sent as soon as this returns true for the output
  // written so far (checked every 10 ms).
  std::function<bool(const std::string& out)> interruptWhen;
  std::vector<std::string> env;  // extra NAME=VALUE
  // Standard error a terminal (a pseudo-terminal of 100 columns), as for a
  // person at a shell; what it shows is returned as `err`.
  bool terminal = false;
};

inline std::string RtsbatchPath() { return std::string(RTS_BINARY_DIR) + "/rtsbatch"; }

// Runs rtsbatch in `dir` (out.txt, err.txt and in.txt are made there).
// A child still running after 60 s is killed and the test gets -1.
inline Outcome RunRtsbatch(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const RunOptions& options = {}) {
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string(),
                    in = (dir / "in.txt").string();
  WriteBytes(in, options.input);
  const std::string bin = RtsbatchPath();
  std::vector<std::string> argv = {bin};
  argv.insert(argv.end(), args.begin(), args.end());
  int master = -1, slave = -1;
  if (options.terminal) {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return Outcome{};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = options.terminal ? slave : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.terminal) ::close(master);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::signal(SIGINT, SIG_DFL);
    for (const auto& v : options.env) ::putenv(const_cast<char*>(v.c_str()));
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    ::execv(bin.c_str(), a.data());
    ::_exit(127);
  }
  Outcome r;
  std::string shown;  // what the terminal got
  auto drain = [&] {
    if (master < 0) return;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return;
      shown.append(buf, static_cast<size_t>(n));
    }
  };
  if (options.terminal) ::close(slave);
  int status = 0;
  bool interrupted = false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    drain();
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.out = ReadBytes(out);
      r.err = ReadBytes(err);
      return r;
    }
    if (options.interruptWhen && !interrupted && options.interruptWhen(ReadBytes(out))) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  r.out = ReadBytes(out);
  if (options.terminal) {
    drain();
    ::close(master);
    r.err = shown;
  } else {
    r.err = ReadBytes(err);
  }
  return r;
}

// `s` quoted for bash.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `rtsbatch ARGS` in `dir` through bash, as an operator's script
// would: `args` is shell text (quotes, globs, redirections of its own),
// `prefix` runs first in the same shell (ulimit, traps).  Standard input is
// empty; standard output and error go to out.txt and err.txt there.
inline Outcome RunRtsbatchLine(const std::filesystem::path& dir, const std::string& args,
                               const std::string& prefix = "") {
  WriteBytes(dir / "cmd.sh", prefix + "\ncd " + ShellQuote(dir.string()) + " && exec " +
                                 ShellQuote(RtsbatchPath()) + " " + args + " >out.txt 2>err.txt </dev/null\n");
  const int status = std::system(("bash " + ShellQuote((dir / "cmd.sh").string())).c_str());
  Outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadBytes(dir / "out.txt");
  r.err = ReadBytes(dir / "err.txt");
  return r;
}

}  // namespace rts::testing
