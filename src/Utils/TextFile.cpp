#include "Utils/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace rts {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) { throw TextFileError(path, reason); }

// Closes the descriptor whatever way the reading ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool ReadTextFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Non-blocking, so that opening a pipe does not wait for a writer; the
  // file type is looked at before anything is read.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    Refuse(path, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) Refuse(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) Refuse(path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) Refuse(path, kNotRegularFile);
  const auto tooLarge = [&path, &bytes] {
    bytes.clear();
    Refuse(path, "файл больше 16 МБ");
  };
  if (st.st_size > static_cast<off_t>(kMaxTextFileBytes)) tooLarge();
  // The size stated may be wrong (files of /proc state 0): read to the end,
  // but never past the limit.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > kMaxTextFileBytes) tooLarge();
      bytes.resize(std::min(bytes.size() * 2 + 4096, kMaxTextFileBytes + 1));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      bytes.clear();
      Refuse(path, std::strerror(error));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > kMaxTextFileBytes) tooLarge();
  bytes.resize(done);
  return true;
}

}  // namespace rts
