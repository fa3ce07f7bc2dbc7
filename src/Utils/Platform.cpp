// POSIX (Linux) side of Utils/Platform.h.
#include "Utils/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace rts::platform {

namespace {

// Any type not matched here becomes Other.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

// Whole seconds times 10^9 plus the nanoseconds, so two times compare as plain integers.
int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void DescribeState(const struct stat& st, FileState& state) {
  state.device = static_cast<uint64_t>(st.st_dev);
  state.inode = static_cast<uint64_t>(st.st_ino);
  // A negative st_size is stored as 0, since the field is unsigned.
  state.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  state.links = static_cast<uint64_t>(st.st_nlink);
  state.modifiedNs = Nanoseconds(st.st_mtim);
  state.changedNs = Nanoseconds(st.st_ctim);
}

void Describe(const struct stat& st, FileStatus& status) {
  status.kind = KindOf(st.st_mode);
  status.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// 0, or errno after a call that returned -1.
int Result(int rc) { return rc == -1 ? errno : 0; }

}  // namespace

// std::strerror gives the text of the current locale.
std::string ErrorText(int error) { return std::strerror(error); }

std::string EnglishErrorText(int error) {
  // glibc's strerrordesc_np gives the untranslated description, or null for an unknown number.
  const char* text = strerrordesc_np(error);
  return text ? text : "Unknown error " + std::to_string(error);
}

int StatusOf(const std::string& name, FileStatus& status) {
  struct stat st {};
  // On failure errno is returned and status is left as it was.
  if (::stat(name.c_str(), &st) != 0) return errno;
  Describe(st, status);
  return 0;
}

bool IsBrokenLink(const std::string& name) {
  struct stat st {};
  // True only when the name is itself a symbolic link whose target does not exist. Any other
  // failure of the second stat gives false.
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::stat(name.c_str(), &st) != 0 && errno == ENOENT;
}

int StateOf(const std::string& name, FileState& state) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return errno;
  DescribeState(st, state);
  return 0;
}

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  // 0 when sysconf cannot tell.
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

uint64_t AddressSpaceLimit() {
  rlimit limit{};
  // 0 stands both for no limit and for a limit that could not be read.
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t AddressSpaceInUse() {
  // The first number of statm is the virtual size in pages.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  // Any failure to open or read gives 0. strtoull stops at the first blank, so only the first
  // number is read.
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (got <= 0 || pageSize <= 0) return 0;
  return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(pageSize);
}

void AdviseLargePages(void* block, size_t n) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = 4096;
  // from is rounded up and to is rounded down to 4096, so only whole pages inside the block are
  // advised. A block at 0x1000100 of 0x3000 bytes gives 0x1001000 to 0x1003000, two pages.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + n) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)n;
#endif
}

void RunInBackground(std::thread& thread) {
  if (!thread.joinable()) return;
  // SCHED_IDLE and SCHED_OTHER both take priority 0, hence the zeroed sched_param. A failure is
  // not reported.
  const sched_param none{};
  ::pthread_setschedparam(thread.native_handle(), SCHED_IDLE, &none);
}

void RunInForeground(std::thread& thread) {
  if (!thread.joinable()) return;
  const sched_param none{};
  ::pthread_setschedparam(thread.native_handle(), SCHED_OTHER, &none);
}

long long MonotonicMs() {
  // The coarse monotonic clock is cheaper to read but has a resolution of about one timer tick,
  // not one millisecond.
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---------------------------------------------------------------------------
// File

File::~File() { Close(); }

// The moved-from File keeps -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, a self-move would close the descriptor it then keeps.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int File::OpenToRead(const std::string& name) {
  Close();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOCTTY keeps a terminal from
  // becoming the controlling terminal.
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  return fd_ < 0 ? errno : 0;
}

int File::OpenToUpdate(const std::string& name) {
  Close();
  fd_ = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

int File::OpenToAppend(const std::string& name, unsigned permissions) {
  Close();
  // permissions matter only when the file is created.
  fd_ = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(permissions));
  return fd_ < 0 ? errno : 0;
}

int File::Create(const std::string& name, bool exclusive, unsigned permissions) {
  Close();
  // exclusive fails with EEXIST on an existing file; otherwise an existing file is cut to zero.
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC),
               static_cast<mode_t>(permissions));
  return fd_ < 0 ? errno : 0;
}

int File::Status(FileStatus& status) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  Describe(st, status);
  return 0;
}

int File::State(FileState& state) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  DescribeState(st, state);
  return 0;
}

int File::QuickState(FileState& state) const {
  struct statx x {};
  // An empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. Only inode, size
  // and link count are asked for, and the times stay 0 from the reset below.
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_NLINK, &x) != 0) return errno;
  state = FileState{};
  state.device = ::makedev(x.stx_dev_major, x.stx_dev_minor);
  state.inode = x.stx_ino;
  state.size = x.stx_size;
  state.links = x.stx_nlink;
  return 0;
}

int File::Read(void* buffer, size_t n, size_t& got) {
  got = 0;
  // One read, retried only on EINTR: got may be less than n, and 0 means the end of the file.
  for (;;) {
    const ssize_t r = ::read(fd_, buffer, n);
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// lseek returns the new offset, so only a result of 0 counts as success.
int File::Rewind() const { return ::lseek(fd_, 0, SEEK_SET) == 0 ? 0 : errno; }

void File::AdviseSequential() const {
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

int File::ReadAt(void* buffer, size_t n, uint64_t offset, size_t& got) const {
  got = 0;
  for (;;) {
    // pread leaves the file offset alone, which lets ReadAt be const.
    const ssize_t r = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int File::Write(const void* buffer, size_t n, size_t* written) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  int error = 0;
  while (done < n) {
    // Loops until every byte is written. On an error, written still reports how many bytes went
    // out.
    const ssize_t w = ::write(fd_, bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (written) *written = done;
  return error;
}

int File::WriteAt(const void* buffer, size_t n, uint64_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
    if (w <= 0) return w < 0 ? errno : EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int File::Truncate(uint64_t size) { return Result(::ftruncate(fd_, static_cast<off_t>(size))); }

namespace {

// An open-file-description lock of the whole file, of `type`, never waited for.
int TryLockWhole(int fd, short type) {
  struct flock l {};
  // l_start and l_len stay 0, which covers the whole file, including anything past its current
  // end. OFD locks belong to the open file description, so two File objects on one file in one
  // process conflict.
  l.l_type = type;
  l.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    if (errno == EINTR) continue;
    // EACCES is mapped to EAGAIN, so callers see a single code for a lock held elsewhere.
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

}  // namespace

int File::TryLockWrite() { return TryLockWhole(fd_, F_WRLCK); }

int File::TryLockRead() { return TryLockWhole(fd_, F_RDLCK); }

void File::UnlockWrite() {
  struct flock l {};
  // F_UNLCK over the whole file releases either kind of lock, so this undoes TryLockRead as well.
  // A failure is ignored.
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  ::fcntl(fd_, F_OFD_SETLK, &l);
}

int File::LockExclusive() {
  // flock waits for the lock. On Linux flock locks and fcntl OFD locks are separate, so this does
  // not meet TryLockWrite's lock.
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int File::Sync() { return Result(::fsync(fd_)); }

// Starts writing the range back without waiting for it, so unlike Sync it promises nothing about
// durability.
void File::StartWriteBack(uint64_t offset, uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

int File::Close() {
  if (fd_ < 0) return 0;
  const int rc = Result(::close(std::exchange(fd_, -1)));
  return rc == EINTR ? 0 : rc;  // the descriptor is gone either way
}

// The guard of file mappings against a file cut short (see FileMapping).
// Slots hold the ranges mapped; the handler only reads them, and replaces
// the faulting page with zeros by one system call.
namespace {

struct GuardSlot {
  // A begin of 0 marks a free slot.
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> faulted{false};
};
constexpr int kGuardSlots = 64;
// At most 64 mappings are guarded at once; Map answers ENOMEM when every slot is taken.
GuardSlot gGuardSlots[kGuardSlots];
std::mutex gGuardMutex;  // taking and giving back slots, installing the handler
bool gGuardInstalled = false;
struct sigaction gFormerBusAction;
// InstallGuard replaces this with the system's page size.
uintptr_t gPageSize = 4096;

// Whether the fault at `at` lies in a guarded mapping, whose page is then
// replaced by zeros.
bool ReplaceGuardedPage(uintptr_t at) {
  for (GuardSlot& slot : gGuardSlots) {
    // The handler only loads atomics and takes no lock, so it can run at any point in a mapping
    // thread.
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
    // An anonymous page mapped with MAP_FIXED over the faulting one reads as zeros. faulted
    // records that some of what was read was not the file.
    if (::mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) return false;
    slot.faulted.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  // errno is kept because mmap in the handler may change it for the interrupted code.
  const int savedErrno = errno;
  const bool handled = ReplaceGuardedPage(reinterpret_cast<uintptr_t>(info->si_addr));
  errno = savedErrno;
  if (handled) return;  // the read is tried again and finds zeros
  if ((gFormerBusAction.sa_flags & SA_SIGINFO) && gFormerBusAction.sa_sigaction) {
    gFormerBusAction.sa_sigaction(signal, info, context);
    return;
  }
  // A former SIG_IGN or SIG_DFL is not called. The default is put back so the repeated access ends
  // the program.
  if (gFormerBusAction.sa_handler != SIG_DFL && gFormerBusAction.sa_handler != SIG_IGN) {
    gFormerBusAction.sa_handler(signal);
    return;
  }
  // The default: the faulting access comes again and ends the program.
  ::signal(SIGBUS, SIG_DFL);
}

// Called with gGuardMutex held.
void InstallGuard() {
  if (gGuardInstalled) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) gPageSize = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER leaves SIGBUS unblocked inside the handler, so a fault there, or the repeated
  // access after SIG_DFL, is delivered at once.
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &gFormerBusAction);
  gGuardInstalled = true;
}

}  // namespace

FileMapping::~FileMapping() {
  if (!data_) return;
  {
    std::lock_guard<std::mutex> lock(gGuardMutex);
    // The slot is freed before munmap, so the address range, once reused by a later mapping, is
    // not taken for guarded until that mapping's Map fills a slot.
    gGuardSlots[slot_].begin.store(0, std::memory_order_release);
    gGuardSlots[slot_].end.store(0, std::memory_order_release);
  }
  ::munmap(const_cast<char*>(data_), size_);
}

int FileMapping::Map(const File& file, size_t size) {
  assert(!data_);
  if (size == 0) return 0;
  std::lock_guard<std::mutex> lock(gGuardMutex);
  InstallGuard();
  // The search for a free slot runs under gGuardMutex, so two Map calls cannot take the same slot.
  int slot = 0;
  while (slot < kGuardSlots && gGuardSlots[slot].begin.load(std::memory_order_relaxed) != 0) ++slot;
  if (slot == kGuardSlots) return ENOMEM;
  // Populated at once: the reader walks every page, and one call that maps
  // them all costs far less than a fault per page.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Descriptor(), 0);
  if (p == MAP_FAILED) return errno;
  GuardSlot& s = gGuardSlots[slot];
  s.faulted.store(false, std::memory_order_relaxed);
  // end is stored before begin, both with release. The handler loads begin first, so a slot it
  // sees as taken always has its end.
  s.end.store(reinterpret_cast<uintptr_t>(p) + size, std::memory_order_release);
  s.begin.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
  data_ = static_cast<const char*>(p);
  size_ = size;
  slot_ = slot;
  return 0;
}

bool FileMapping::Faulted() const {
  // faulted is only meaningful while the mapping holds its slot.
  return data_ && gGuardSlots[slot_].faulted.load(std::memory_order_acquire);
}

void FileMapping::AdviseSequential() const {
  if (data_) ::madvise(const_cast<char*>(data_), size_, MADV_SEQUENTIAL);
}


int RenameFile(const std::string& from, const std::string& to) { return Result(::rename(from.c_str(), to.c_str())); }

int RemoveFile(const std::string& name) { return Result(::unlink(name.c_str())); }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string UserName() {
  char buf[4096];
  // The passwd entry comes first, then the USER variable, then the numeric user id as a last
  // resort.
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return std::to_string(::geteuid());
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // localtime_r fills the caller's tm instead of shared static storage.
  localtime_r(&t, &tm);
  return tm;
}

int WriteStandardOutput(const void* data, size_t n) {
  // SIGPIPE held back for the call, and one of this write taken back, so
  // that a closed pipe comes back as EPIPE.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const char* bytes = static_cast<const char*>(data);
  int error = 0;
  while (n > 0) {
    const ssize_t r = ::write(STDOUT_FILENO, bytes, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write of zero bytes is reported as EIO, so the loop ends.
      error = r < 0 ? errno : EIO;
      break;
    }
    bytes += r;
    n -= static_cast<size_t>(r);
  }
  // A SIGPIPE this write left pending is taken with a zero timeout, so restoring the mask does not
  // deliver it. This happens only when SIGPIPE was not already blocked, since a pending signal the
  // caller had blocked is not this write's.
  if (error == EPIPE) {
    sigset_t pending;
    const timespec none{};
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 && !sigismember(&old, SIGPIPE))
      ::sigtimedwait(&pipe, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return error;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Ends the process as if killed by SIGPIPE: the default action is restored and the signal
// unblocked and raised. If that returns, _exit gives 128 plus the signal number, the status a
// shell reports for such a death.
void EndByBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  winsize ws{};
  // 80 when the stream is not a terminal or reports no width.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// ---------------------------------------------------------------------------
// InterruptSignal: the handler only writes one byte into a pipe
// (async-signal-safe); the waiting thread reads it.

namespace {

// The write end of the pipe of the live InterruptSignal; -1 when none.
std::atomic<int> gPipe{-1};
// Counts signals since the live InterruptSignal was made.
volatile sig_atomic_t gSignals = 0;

void OnSigint(int sig) {
  const int saved = errno;
  gSignals = gSignals + 1;
  // The handler runs with its own signal blocked, so the raised signal waits until the handler
  // returns and then ends the program by the default action.
  if (gSignals >= 2) {
    // A second signal: the default, which ends the program.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  const int fd = gPipe.load();
  if (fd >= 0) {
    const char c = 'i';
    // The byte 'i' tells Wait it was an interrupt, not a Wake. A failed write is ignored.
    [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

struct InterruptSignal::OldHandler {
  struct sigaction action;
};

namespace {

// Puts OnSigint in place for `sig`, keeping the former handling in `old`;
// a signal the program was started ignoring stays ignored.
void TakeSignal(int sig, struct sigaction& old) {
  ::sigaction(sig, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = OnSigint;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART makes system calls interrupted elsewhere resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

InterruptSignal::InterruptSignal(bool terminateToo) {
  // gPipe and gSignals are process-wide, so only one InterruptSignal may live at a time.
  assert(gPipe.load() < 0 && "one InterruptSignal at a time");
  if (::pipe2(pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // The count is reset so that each InterruptSignal needs two signals of its own before the
  // default action.
  gSignals = 0;
  gPipe.store(pipe_[1]);
  old_ = new OldHandler;
  TakeSignal(SIGINT, old_->action);
  if (terminateToo) {
    oldTerm_ = new OldHandler;
    TakeSignal(SIGTERM, oldTerm_->action);
  }
}

InterruptSignal::~InterruptSignal() {
  // The former handling first, so that no signal writes into a closing pipe.
  ::sigaction(SIGINT, &old_->action, nullptr);
  if (oldTerm_) ::sigaction(SIGTERM, &oldTerm_->action, nullptr);
  // Cleared only after the former handlers are back, so OnSigint never writes into a closed
  // descriptor.
  gPipe.store(-1);
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  delete old_;
  delete oldTerm_;
}

InterruptSignal::Event InterruptSignal::Wait(int milliseconds) {
  pollfd p{pipe_[0], POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds);
  // EINTR counts as no event, so the caller simply waits again.
  if (ready < 0) return errno == EINTR ? Event::None : Event::Failed;
  if (ready == 0) return Event::None;
  char c = 0;
  // One byte per call: 'w' from Wake is a wake, and any other byte, the handler's 'i', is an
  // interrupt. Several pending bytes give several events.
  return ::read(pipe_[0], &c, 1) == 1 && c == 'w' ? Event::Wake : Event::Interrupt;
}

void InterruptSignal::Wake() {
  const char c = 'w';
  // Wake writes into the same pipe Wait watches, and is retried only on EINTR.
  while (::write(pipe_[1], &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace rts::platform
