// A table held by a writer of another program, for the tests of its readers:
// the write lock of the whole file that the engine's writers take (an open
// file description lock, as DbfFile takes it), held until Release or the
// end of the object, also from another thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace rts::testing {

class HeldTable {
 public:
  explicit HeldTable(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &l) != 0) throw std::runtime_error("cannot hold " + file.string());
  }
  ~HeldTable() {
    if (releaser_.joinable()) releaser_.join();
    Release();
  }
  HeldTable(const HeldTable&) = delete;
  HeldTable& operator=(const HeldTable&) = delete;

  void Release() {
    if (const int fd = fd_.exchange(-1); fd >= 0) ::close(fd);
  }
  // Lets the table go `after` from now, on a thread of its own.
  void ReleaseAfter(std::chrono::milliseconds after) {
    releaser_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      Release();
    });
  }

 private:
  std::atomic<int> fd_;
  std::thread releaser_;
};

}  // namespace rts::testing
