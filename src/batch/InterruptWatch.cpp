#include "batch/InterruptWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace rts::batch {

namespace {

// The write end of the pipe of the live watch; -1 when none.
std::atomic<int> gPipe{-1};
volatile sig_atomic_t gSignals = 0;

void OnSigint(int) {
  const int saved = errno;
  gSignals = gSignals + 1;
  if (gSignals >= 2) {
    // A second Ctrl+C: the default, which ends the program.
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
  }
  const int fd = gPipe.load();
  if (fd >= 0) {
    const char c = 'i';
    [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

struct InterruptWatch::OldHandler {
  struct sigaction action;
};

InterruptWatch::InterruptWatch(std::function<void()> interrupt, double timeoutSeconds)
    : interrupt_(std::move(interrupt)) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  gSignals = 0;
  gPipe.store(pipe_[1]);
  old_ = new OldHandler;
  ::sigaction(SIGINT, nullptr, &old_->action);
  // A program started with SIGINT ignored (a background job, nohup) keeps
  // ignoring it; the time limit still works.
  if (old_->action.sa_handler != SIG_IGN) {
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
  }
  try {
    watcher_ = std::thread([this, timeoutSeconds] { Watch(timeoutSeconds); });
  } catch (...) {
    ::sigaction(SIGINT, &old_->action, nullptr);
    gPipe.store(-1);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    delete old_;
    throw;
  }
}

InterruptWatch::~InterruptWatch() {
  // The former handling first, so that no signal writes into a closing pipe.
  ::sigaction(SIGINT, &old_->action, nullptr);
  gPipe.store(-1);
  const char c = 's';
  while (::write(pipe_[1], &c, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  delete old_;
}

void InterruptWatch::Watch(double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeoutSeconds > 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(timeoutSeconds))
              : Clock::time_point::max();
  for (;;) {
    int wait = -1;  // ms; -1 = until a byte comes
    if (fired_) {
      wait = 50;
    } else if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    pollfd p{pipe_[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      char c = 0;
      if (::read(pipe_[0], &c, 1) == 1 && c == 's') return;
      fired_ = true;
    } else if (ready == 0 && !fired_ && limited && Clock::now() >= deadline) {
      fired_ = true;
    }
    if (fired_) interrupt_();
  }
}

}  // namespace rts::batch
