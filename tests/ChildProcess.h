// Child processes for tests: the programs the tool is (rtsbatch, see
// tests/batch/RunRtsbatch.h) run as a shell script runs them, and the
// independent tools tests check with (python3, sha256sum, ogr2ogr).
//
// Child starts a program in a folder with its standard input, output and
// error in files of that folder (or its error on a pseudo-terminal), and
// lets the test signal it while it runs; Finish waits for its end and
// collects what it wrote.  ShellOutput runs a shell command line and gives
// what it printed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
  // A child still running after this long is killed (the outcome's code
  // is then -1).
  std::chrono::seconds limit{60};
};

// `s` quoted for bash.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Child {
 public:
  // Starts argv[0] (a path) with `argv` in `dir`: standard input from
  // STEMin.txt there (holding options.input), output into STEMout.txt,
  // error into STEMerr.txt or onto the pseudo-terminal.
  Child(const std::filesystem::path& dir, std::vector<std::string> argv, RunOptions options = {},
        const std::string& stem = "")
      : options_(std::move(options)),
        out_(dir / (stem + "out.txt")),
        err_(dir / (stem + "err.txt")) {
    const std::filesystem::path in = dir / (stem + "in.txt");
    WriteBytes(in, options_.input);
    int slave = -1;
    if (options_.terminal) {
      winsize ws{};
      ws.ws_col = 100;
      ws.ws_row = 30;
      if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                e = options_.terminal ? slave : ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (options_.terminal) ::close(master_);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::signal(SIGINT, SIG_DFL);
      for (const auto& v : options_.env) ::putenv(const_cast<char*>(v.c_str()));
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      ::_exit(127);
    }
    if (slave >= 0) ::close(slave);
    start_ = std::chrono::steady_clock::now();
  }
  ~Child() {
    if (Running()) {
      Signal(SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // False once it ended (or never started).
  bool Running() {
    if (pid_ <= 0 || ended_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }
  void Signal(int signal) {
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
  }

  // Waits for the end, sending SIGINT when options.interruptWhen says so
  // and killing the child past options.limit, and collects what it wrote.
  Outcome Finish() {
    Outcome r;
    bool interrupted = false, killed = false;
    while (Running()) {
      Drain();
      if (std::chrono::steady_clock::now() - start_ > options_.limit) {
        Signal(SIGKILL);
        killed = true;
      } else if (options_.interruptWhen && !interrupted && options_.interruptWhen(ReadBytes(out_))) {
        Signal(SIGINT);
        interrupted = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0 && !killed) {
      r.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : -1;
    }
    r.out = ReadBytes(out_);
    if (options_.terminal) {
      Drain();
      r.err = shown_;
    } else {
      r.err = ReadBytes(err_);
    }
    return r;
  }

 private:
  // Takes what the terminal got so far.
  void Drain() {
    if (master_ < 0) return;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      shown_.append(buf, static_cast<size_t>(n));
    }
  }

  RunOptions options_;
  std::filesystem::path out_, err_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point start_;
  std::string shown_;  // what the terminal got
};

// Runs a shell command line; returns what it printed on standard output,
// and sets `code` (when given) to its exit code (-1 when it did not end
// normally or could not be run).
inline std::string ShellOutput(const std::string& command, int* code = nullptr) {
  std::string out;
  int status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = ::pclose(p);
  }
  if (code) *code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The SHA-256 of a file as sha256sum computes it (64 hex digits; "" when
// it cannot).
inline std::string Sha256sum(const std::filesystem::path& file) {
  return ShellOutput("sha256sum " + ShellQuote(file.string())).substr(0, 64);
}

}  // namespace rts::testing
