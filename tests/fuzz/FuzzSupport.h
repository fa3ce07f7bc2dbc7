// What the fuzz targets share: a presenter that keeps the message calls
// quiet, an input as a file that lives in memory only, a scratch folder for
// the units that need a folder, and the cutting of an input into parts.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "UtilMess/ShowMessDlg.h"
#include "tests/ScratchDir.h"

namespace rts::fuzz {

// Counts the messages instead of showing them; "OK" and "Да" to everything.
// Installed once for the life of the program (the first call of Quiet()).
class SilentPresenter : public MessagePresenter {
 public:
  int Present(const Message&) override {
    ++shown;
    return 1;
  }
  size_t shown = 0;
};

inline SilentPresenter& Quiet() {
  static SilentPresenter presenter;
  static const bool installed = (SetMessagePresenter(&presenter), true);
  (void)installed;
  return presenter;
}

// The bytes of an input as a file with a name but no place on disk (a
// memfd, named "/proc/self/fd/N"): nothing is left behind, even by a crash.
// Invariant: fd_ is an open memfd holding the bytes given.
class MemFile {
 public:
  MemFile(const uint8_t* data, size_t size) : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) {
        ::close(fd_);
        throw std::runtime_error("memfd write failed");
      }
      done += static_cast<size_t>(n);
    }
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // The bytes the file holds now.
  std::string Contents() const {
    std::string bytes;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n <= 0) return bytes;
      bytes.append(buf, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// One scratch folder per program, under $TMPDIR (scripts/fuzz points that
// at a scratch folder of its own in /dev/shm), removed when the program
// ends.  Targets remove what they write into it after each input.
inline const testing::ScratchDir& Scratch() {
  static const testing::ScratchDir dir("rts_fuzz");
  return dir;
}

// The file descriptors the program has open: a target compares them before
// and after an input, so that a descriptor left open by a refused input
// (which would end a long-running program) is a failure.
inline size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `text` between the separators `sep` (an empty text has
// one empty part).
inline std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? text.npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

}  // namespace rts::fuzz
