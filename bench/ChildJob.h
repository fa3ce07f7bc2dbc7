// What the benchmarks that compare jobs share: the clock, the processor
// time, a presenter that answers "Да", and a job run in a child process
// of its own, so that its peak memory (ru_maxrss) is its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "UtilMess/ShowMessDlg.h"

namespace rts::bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time (user + system) of this process, or of its waited children.
inline double CpuSeconds(int who = RUSAGE_SELF) {
  struct rusage u {};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Answers every question "Да"; prints errors and their details.
class YesPresenter : public MessagePresenter {
 public:
  int Present(const Message& m) override {
    if (m.kind == TMessKind::mkError || m.details) {
      std::fprintf(stderr, "%s\n", m.text.c_str());
      if (m.details)
        for (const auto& l : *m.details) std::fprintf(stderr, "    %s\n", l.c_str());
    }
    return 1;
  }
};

// Runs `job` (returning the figures, plain bytes) in a child process and
// returns what it returned; `peakBytes` is the child's peak memory.  Flush
// standard output before: the child inherits what is buffered.
template <class Figures, class Job>
Figures InChild(Job&& job, long& peakBytes) {
  static_assert(std::is_trivially_copyable_v<Figures>);
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    const Figures f = job();
    if (::write(pipeFd[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  ::close(pipeFd[1]);
  Figures f{};
  if (::read(pipeFd[0], &f, sizeof f) != sizeof f) std::fprintf(stderr, "the child failed\n");
  ::close(pipeFd[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  peakBytes = ru.ru_maxrss * 1024L;
  return f;
}

}  // namespace rts::bench
