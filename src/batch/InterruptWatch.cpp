/*
 * Runs the watch loop on its own thread for the whole life of the watch. The constructor starts
 * the thread, and the destructor wakes it through signal_ and joins it before the members it reads
 * are destroyed. Watch turns each wait result into a change of fired_, and once fired_ is set it
 * calls interrupt_ after every wait of at most 50 ms.
 */
#include "batch/InterruptWatch.h"

#include <algorithm>
#include <chrono>

namespace rts::batch {

InterruptWatch::InterruptWatch(std::function<void()> interrupt, double timeoutSeconds, bool terminateToo)
    : interrupt_(std::move(interrupt)), signal_(terminateToo) {
  watcher_ = std::thread([this, timeoutSeconds] { Watch(timeoutSeconds); });
}

InterruptWatch::~InterruptWatch() {
  signal_.Wake();
  watcher_.join();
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
      // The remaining time is rounded up by 1 ms so the wake-up never comes before the deadline,
      // and capped at 1<<30 to fit in an int. For example, 1500 ms left gives a wait of 1501; a
      // deadline already passed gives 0.
      wait = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    const platform::InterruptSignal::Event event = signal_.Wait(wait);
    // Wake comes from the destructor. A failed wait also ends the loop for good, so interrupt_ is
    // not called again after either.
    if (event == platform::InterruptSignal::Event::Wake || event == platform::InterruptSignal::Event::Failed) return;
    if (event == platform::InterruptSignal::Event::Interrupt) {
      fired_ = true;
    } else if (!fired_ && limited && Clock::now() >= deadline) {
      fired_ = true;
    }
    if (fired_) interrupt_();
  }
}

}  // namespace rts::batch
