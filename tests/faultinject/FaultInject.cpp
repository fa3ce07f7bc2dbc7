// A preload library for tests: makes read, write, fsync or rename fail on
// one chosen file, as a failing disk, a full disk or a broken file system
// would, so that the tool's handling of such failures can be tested on
// real files.  Built by the build only (never installed); tests start a
// program with LD_PRELOAD naming it and the settings below in its
// environment (tests/FaultInjection.h writes them).
//
//   RTS_FAULT_PATH   the fault touches files whose path contains this text
//                    (the path as given to open, or either name of a rename)
//   RTS_FAULT_OP     read | write | fsync | rename | open
//   RTS_FAULT_AFTER  read, write: bytes that go through first (a call that
//                    crosses the mark is cut short at it); fsync, rename,
//                    open: calls that succeed first.  0 when unset.
//   RTS_FAULT_ERRNO  the error: EIO, ENOSPC, EDQUOT, EACCES, EROFS, EFBIG,
//                    EXDEV or a number; EIO when unset
//   RTS_FAULT_TIMES  how many calls fail once the mark is reached; every
//                    later one when unset or 0
//
// Reads count read, pread and readv; writes count write, pwrite and
// writev; fsync counts fsync and fdatasync; rename counts rename and
// renameat(2).  Files opened through stdio's fopen are followed too.  The
// counters are shared by every thread of the process.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { None, Read, Write, Fsync, Rename, Open };

struct Settings {
  const char* path = nullptr;
  Op op = Op::None;
  long long after = 0;
  int error = EIO;
  long long times = 0;  // 0: without end
};

int ErrorNamed(const char* s) {
  static const struct { const char* name; int value; } kNames[] = {
      {"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
      {"EROFS", EROFS}, {"EFBIG", EFBIG},   {"EXDEV", EXDEV},   {"EPERM", EPERM},
  };
  for (const auto& n : kNames)
    if (std::strcmp(n.name, s) == 0) return n.value;
  const int v = std::atoi(s);
  return v > 0 ? v : EIO;
}

Op OpNamed(const char* s) {
  if (!s) return Op::None;
  if (!std::strcmp(s, "read")) return Op::Read;
  if (!std::strcmp(s, "write")) return Op::Write;
  if (!std::strcmp(s, "fsync")) return Op::Fsync;
  if (!std::strcmp(s, "rename")) return Op::Rename;
  if (!std::strcmp(s, "open")) return Op::Open;
  return Op::None;
}

const Settings& TheSettings() {
  static const Settings s = [] {
    Settings r;
    r.path = std::getenv("RTS_FAULT_PATH");
    if (r.path && !*r.path) r.path = nullptr;
    r.op = OpNamed(std::getenv("RTS_FAULT_OP"));
    if (const char* a = std::getenv("RTS_FAULT_AFTER")) r.after = std::atoll(a);
    if (const char* e = std::getenv("RTS_FAULT_ERRNO")) r.error = ErrorNamed(e);
    if (const char* t = std::getenv("RTS_FAULT_TIMES")) r.times = std::atoll(t);
    return r;
  }();
  return s;
}

bool PathMatches(const char* p) {
  const Settings& s = TheSettings();
  return s.path && p && std::strstr(p, s.path) != nullptr;
}

// Invariant: watched[fd] is true exactly while fd is open on a file whose
// path matched when it was opened.
constexpr int kMaxFd = 1 << 16;
std::atomic<bool> watched[kMaxFd];

bool Watched(int fd) { return fd >= 0 && fd < kMaxFd && watched[fd].load(std::memory_order_relaxed); }
void Watch(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFd) watched[fd].store(PathMatches(path), std::memory_order_relaxed);
}

std::atomic<long long> passed{0};  // bytes (read, write) or calls (the others) let through
std::atomic<long long> failed{0};  // calls failed

// How many of `want` bytes (or 1 call) may go through now; -1 when the call
// fails (errno set).
long long Allow(long long want) {
  const Settings& s = TheSettings();
  const long long before = passed.fetch_add(want);
  if (before + want <= s.after) return want;
  if (before < s.after) {  // the call crosses the mark: cut it short there
    passed.fetch_sub(before + want - s.after);
    return s.after - before;
  }
  passed.fetch_sub(want);
  if (s.times > 0 && failed.fetch_add(1) >= s.times) return want;
  errno = s.error;
  return -1;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// The next definition of the function this is called in, looked up once.
#define REAL(type, name) ([] { static const auto f = Real<type>(name); return f; }())

// A transfer of `n` bytes on fd for `op`: the bytes that may go through
// (n when the fd is not watched), 0 for an empty transfer, -1 to fail.
long long Gate(Op op, int fd, size_t n) {
  if (TheSettings().op != op || !Watched(fd) || n == 0) return static_cast<long long>(n);
  return Allow(static_cast<long long>(n));
}

bool CallFails(Op op, bool matches) {
  if (TheSettings().op != op || !matches) return false;
  return Allow(1) < 0;
}

size_t IovBytes(const struct iovec* iov, int n) {
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += iov[i].iov_len;
  return total;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (CallFails(Op::Open, PathMatches(path))) return -1;
  const int fd = REAL(int (*)(const char*, int, ...), "open")(path, flags, mode);
  Watch(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (CallFails(Op::Open, PathMatches(path))) return -1;
  const int fd = REAL(int (*)(const char*, int, ...), "open64")(path, flags, mode);
  Watch(fd, path);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (CallFails(Op::Open, PathMatches(path))) return -1;
  const int fd = REAL(int (*)(int, const char*, int, ...), "openat")(dir, path, flags, mode);
  Watch(fd, path);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (CallFails(Op::Open, PathMatches(path))) return -1;
  const int fd = REAL(int (*)(int, const char*, int, ...), "openat64")(dir, path, flags, mode);
  Watch(fd, path);
  return fd;
}

FILE* fopen(const char* path, const char* mode) {
  if (CallFails(Op::Open, PathMatches(path))) return nullptr;
  FILE* f = REAL(FILE* (*)(const char*, const char*), "fopen")(path, mode);
  if (f) Watch(fileno(f), path);
  return f;
}

FILE* fopen64(const char* path, const char* mode) {
  if (CallFails(Op::Open, PathMatches(path))) return nullptr;
  FILE* f = REAL(FILE* (*)(const char*, const char*), "fopen64")(path, mode);
  if (f) Watch(fileno(f), path);
  return f;
}

int close(int fd) {
  if (fd >= 0 && fd < kMaxFd) watched[fd].store(false, std::memory_order_relaxed);
  return REAL(int (*)(int), "close")(fd);
}

ssize_t read(int fd, void* buf, size_t n) {
  const long long k = Gate(Op::Read, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, void*, size_t), "read")(fd, buf, static_cast<size_t>(k));
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  const long long k = Gate(Op::Read, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, void*, size_t, off_t), "pread")(fd, buf, static_cast<size_t>(k), at);
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  const long long k = Gate(Op::Read, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, void*, size_t, off64_t), "pread64")(fd, buf, static_cast<size_t>(k), at);
}

ssize_t readv(int fd, const struct iovec* iov, int n) {
  const size_t want = IovBytes(iov, n);
  const long long k = Gate(Op::Read, fd, want);
  if (k < 0) return -1;
  if (static_cast<size_t>(k) < want) return REAL(ssize_t (*)(int, void*, size_t), "read")(fd, iov[0].iov_base, std::min(static_cast<size_t>(k), iov[0].iov_len));
  return REAL(ssize_t (*)(int, const struct iovec*, int), "readv")(fd, iov, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  const long long k = Gate(Op::Write, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, const void*, size_t), "write")(fd, buf, static_cast<size_t>(k));
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  const long long k = Gate(Op::Write, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, const void*, size_t, off_t), "pwrite")(fd, buf, static_cast<size_t>(k), at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  const long long k = Gate(Op::Write, fd, n);
  if (k < 0) return -1;
  return REAL(ssize_t (*)(int, const void*, size_t, off64_t), "pwrite64")(fd, buf, static_cast<size_t>(k), at);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
  const size_t want = IovBytes(iov, n);
  const long long k = Gate(Op::Write, fd, want);
  if (k < 0) return -1;
  if (static_cast<size_t>(k) < want) return REAL(ssize_t (*)(int, const void*, size_t), "write")(fd, iov[0].iov_base, std::min(static_cast<size_t>(k), iov[0].iov_len));
  return REAL(ssize_t (*)(int, const struct iovec*, int), "writev")(fd, iov, n);
}

int fsync(int fd) {
  if (CallFails(Op::Fsync, Watched(fd))) return -1;
  return REAL(int (*)(int), "fsync")(fd);
}

int fdatasync(int fd) {
  if (CallFails(Op::Fsync, Watched(fd))) return -1;
  return REAL(int (*)(int), "fdatasync")(fd);
}

int rename(const char* from, const char* to) {
  if (CallFails(Op::Rename, PathMatches(from) || PathMatches(to))) return -1;
  return REAL(int (*)(const char*, const char*), "rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (CallFails(Op::Rename, PathMatches(from) || PathMatches(to))) return -1;
  return REAL(int (*)(int, const char*, int, const char*), "renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (CallFails(Op::Rename, PathMatches(from) || PathMatches(to))) return -1;
  return REAL(int (*)(int, const char*, int, const char*, unsigned), "renameat2")(fromDir, from, toDir, to, flags);
}

}  // extern "C"
