// Ctrl+C and a time limit for a long engine call.
//
// While an InterruptWatch lives, SIGINT no longer ends the program.  A
// first Ctrl+C, or the end of the time limit, calls `interrupt` (which
// stops the running statement, e.g. TQuery::Interrupt) from a watcher
// thread, and again every 50 ms until the watch ends, so that a statement
// begun just after is stopped too; Fired() then tells the command to give
// up.  A second Ctrl+C ends the program at once, as SIGINT does by default.
//
// Ctrl+C comes through platform::InterruptSignal; everything else runs on
// the watcher thread.  One watch at a time.  A program started with SIGINT
// ignored (a background job) keeps ignoring it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "Utils/Platform.h"

namespace rts::batch {

class InterruptWatch {
 public:
  // `timeoutSeconds` <= 0: no time limit.  `terminateToo`: SIGTERM is
  // taken like Ctrl+C.  Throws std::system_error when no pipe or thread
  // can be had.
  InterruptWatch(std::function<void()> interrupt, double timeoutSeconds, bool terminateToo = false);
  // Stops the watcher and puts the former SIGINT handling back.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once Ctrl+C came or the time ran out.
  bool Fired() const { return fired_.load(); }

 private:
  void Watch(double timeoutSeconds);

  // Invariant: `watcher_` runs Watch from construction until the destructor
  // wakes it through `signal_`.
  std::function<void()> interrupt_;
  platform::InterruptSignal signal_;
  std::atomic<bool> fired_{false};
  std::thread watcher_;
};

}  // namespace rts::batch
