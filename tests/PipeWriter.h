// A writer that keeps offering bytes to a named pipe (FIFO) until a reader
// opens it or the writer goes.  A program that opened the pipe to read it
// would wait for a writer forever; with this one it gets the bytes instead,
// so a test of "a pipe is never opened" fails rather than hangs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace rts::testing {

class PipeWriter {
 public:
  PipeWriter(std::string path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)), thread_([this] { Offer(); }) {}
  ~PipeWriter() {
    stop_ = true;
    thread_.join();
  }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // True once a reader took the bytes.
  bool Taken() const { return taken_; }

 private:
  void Offer() {
    while (!stop_) {
      // Without a reader the open fails at once (ENXIO) instead of waiting.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        taken_ = ::write(fd, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size());
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  const std::string path_, bytes_;
  std::atomic<bool> stop_{false}, taken_{false};
  std::thread thread_;
};

}  // namespace rts::testing
