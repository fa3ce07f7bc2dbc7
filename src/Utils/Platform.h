// The operating system, behind a plain interface: the one file of the tool
// that calls it directly for files, signals, the terminal and the user, so
// that a port to another desktop system rewrites Platform.cpp and nothing
// else.  (Paths and folders go through std::filesystem elsewhere.)
//
// Names are the system's own (UTF-8 on this platform: see OsFileName).
// Failures are given back as error numbers (the errno values: ENOENT for a
// name that names nothing, EISDIR, ...), 0 for success; ErrorText tells an
// error number in the system's words.  Calls interrupted by a signal are
// retried inside, never given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

namespace rts::platform {

// The system's text for an error number ("No such file or directory").
std::string ErrorText(int error);
// The C library's own English text for it, whatever the locale (for the
// engine's messages, which are Windows-1251 and must not take a text in
// the locale's encoding).
std::string EnglishErrorText(int error);

// What a name names.
enum class FileKind { Regular, Directory, Device, Pipe, Socket, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;  // in bytes, for a regular file
};

// The status of what `name` names, links followed: 0, or the error number
// (ENOENT when it names nothing).
int StatusOf(const std::string& name, FileStatus& status);
// Whether `name` is a symbolic link to nothing (a broken link).
bool IsBrokenLink(const std::string& name);

// What tells whether a file changed: which file it is (device and number
// on it), its size and links, and the times of the last change of its data
// and of its status, in nanoseconds.
struct FileState {
  uint64_t device = 0, inode = 0;
  uint64_t size = 0, links = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool SameFile(const FileState& o) const { return device == o.device && inode == o.inode; }
};

// The state of the file `name`, links followed: 0, or the error number.
int StateOf(const std::string& name, FileState& state);

// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t PhysicalMemory();
// The limit of the process's address space (RLIMIT_AS, as `ulimit -v` sets
// it) in bytes; 0 when there is none.
uint64_t AddressSpaceLimit();
// The address space the process holds now (its virtual size) in bytes; 0
// when it cannot be told.
uint64_t AddressSpaceInUse();

// Asks the system to back the whole pages of [block, block + n) with large
// pages (a hint: nothing happens where it has none).
void AdviseLargePages(void* block, size_t n);

// Background work (a digest, say) runs only on a processor that would
// otherwise be idle, so that it never slows the work the operator waits
// for; once someone waits for it, it takes its turn like any other thread.
// Hints: nothing happens where the system has no such thing.
void RunInBackground(std::thread& thread);
void RunInForeground(std::thread& thread);

// A coarse monotonic clock in milliseconds (cheap to ask; a few
// milliseconds' resolution), for deadlines and waits.
long long MonotonicMs();

// An open file, closed when the object goes (or by Close); moved, never
// copied.
// Invariant: fd_ is -1 or a descriptor this object alone closes.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // Opens for reading.  Opening never waits (a pipe without a writer, a
  // device) and never makes the file the program's terminal, so that the
  // caller can look at the status before reading anything.
  int OpenToRead(const std::string& name);
  // Opens for reading and writing in place (no append, nothing made);
  // may wait like any open.
  int OpenToUpdate(const std::string& name);
  // Opens for reading and appending, made with `permissions` (0600, ...)
  // when missing; never waits either.
  int OpenToAppend(const std::string& name, unsigned permissions);
  // Makes the file `name` with `permissions`: `exclusive`, only when no
  // file of that name exists (EEXIST then); otherwise one that exists is
  // emptied.  Open for writing.
  int Create(const std::string& name, bool exclusive, unsigned permissions);

  int Status(FileStatus& status) const;
  int State(FileState& state) const;
  // The state without the times (their fields left 0): asking for those
  // makes some systems stamp every following write with a fine new time,
  // which is dear for a file written a record at a time.
  int QuickState(FileState& state) const;
  // Reads up to `n` bytes at the current position; `got` 0 at the end.
  int Read(void* buffer, size_t n, size_t& got);
  // Reads up to `n` bytes from `offset`, leaving the position alone (safe
  // from several threads at once).
  int ReadAt(void* buffer, size_t n, uint64_t offset, size_t& got) const;
  // Moves the position to the start of the file.
  int Rewind() const;
  // Tells the system that the file will be read from start to end, so that
  // it reads ahead (a hint: nothing happens where it has none).
  void AdviseSequential() const;
  // The descriptor, for a library that reads the file itself (libarchive);
  // -1 when the file is not open.  Still this object's to close.
  int Descriptor() const { return fd_; }
  // Writes all `n` bytes (an append goes whole to the end, in one write
  // when it can); `written` tells how many went before a failure.
  int Write(const void* buffer, size_t n, size_t* written = nullptr);
  // Writes all `n` bytes at `offset`, leaving the position alone (EIO when
  // the system writes nothing).
  int WriteAt(const void* buffer, size_t n, uint64_t offset);
  // Cuts (or extends) the file to `size` bytes.
  int Truncate(uint64_t size);
  // Tries the write lock of the whole file, which writers of the tables
  // take and nobody else: it belongs to this open file, so that two opens
  // of one file in the same program exclude each other as two programs
  // do.  0 when taken; EAGAIN when another holds it (never waits); else the
  // error.  UnlockWrite gives it back (closing the file does too).
  int TryLockWrite();
  // Tries the shared lock of the whole file, which readers of a table take
  // so that no writer changes it while they read (readers share it; a
  // writer's lock excludes it): the same owner and answers as TryLockWrite.
  int TryLockRead();
  // Gives back the lock this open file holds, write or shared.
  void UnlockWrite();
  // Waits for the exclusive lock of the whole file, held until the file is
  // closed, against other programs taking it the same way.
  int LockExclusive();
  // Puts the file's data on the disk.
  int Sync();
  // Starts putting the bytes [offset, offset + length) on the disk without
  // waiting for them, so that a Sync later has less left to wait for.  A
  // hint: nothing happens where the system has no such thing, and a failure
  // is left for Sync to meet.
  void StartWriteBack(uint64_t offset, uint64_t length);
  // Closes it: 0, or the error closing met (a write that failed late).
  int Close();

 private:
  int fd_ = -1;
};

// A whole regular file mapped into memory to be read, private to this
// program (what it writes into the pages is never the file's).  Reading it
// is reading the file without a copy: the pages are the system's cache.
//
// A mapped file that another program cuts short would make reading a page
// past its new end fatal (SIGBUS).  While any mapping lives a handler guards
// them: such a page is replaced by one of zeros, the mapping is marked
// Faulted, and the program goes on.  Whoever shows or uses the bytes asks
// Faulted (and compares the file's state) before trusting them; the bytes
// of a faulted mapping are not the file's.  A fault anywhere else takes the
// handling the program had before.
// Invariant: data_ is null (size_ 0) or a mapping of size_ bytes that this
// object alone unmaps, registered with the guard under slot_.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps the first `size` bytes of `file` (open to read); size 0 maps
  // nothing and succeeds.  0, or the error number (ENOMEM when the guard
  // has no room for another mapping).
  int Map(const File& file, size_t size);
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether a page was found gone and replaced by zeros (any thread).
  bool Faulted() const;
  // Tells the system that the mapping will be read from start to end.
  void AdviseSequential() const;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;
};

// Renames `from` to `to`, replacing a file `to` at once.
int RenameFile(const std::string& from, const std::string& to);
// Removes the file `name`.
int RemoveFile(const std::string& name);

// The number of this process (a name of its own for a file it makes).
unsigned long ProcessId();

// The name of the user the program runs as (else $USER, else the user's
// number).
std::string UserName();

// `t` in the local time zone.
std::tm LocalTime(std::time_t t);

// Writes all `n` bytes of `data` to the standard output descriptor
// (retrying short writes and interruptions): 0, or the error number (EPIPE
// for a closed pipe: SIGPIPE is ignored for the call, so the caller decides).
int WriteStandardOutput(const void* data, size_t n);
// Whether standard output is a terminal.
bool StandardOutputIsTerminal();
// Ends the program as a closed pipe ends the tools of a shell: by SIGPIPE
// with its default action, or with status 141 where that signal is blocked.
[[noreturn]] void EndByBrokenPipe();

// Whether `stream` writes to a terminal, and its width in columns (80 when
// it cannot be told).
bool IsTerminal(std::FILE* stream);
int TerminalColumns(std::FILE* stream);

// Ctrl+C (SIGINT), and SIGTERM when asked, as an event to wait for.  While
// an InterruptSignal lives, those signals no longer end the program: each
// one wakes Wait; a second one ends the program at once, as the signal
// does by default.  A program started with a signal ignored (a background
// job) keeps ignoring it.  One at a time.
// Invariant: pipe_ is open from construction to destruction; the signal
// handler writes one byte into pipe_[1] for each Ctrl+C, Wake another.
class InterruptSignal {
 public:
  // `terminateToo`: SIGTERM is taken like Ctrl+C.  Throws
  // std::system_error when the system gives no pipe.
  explicit InterruptSignal(bool terminateToo = false);
  // Puts the former handling of the signals back.
  ~InterruptSignal();
  InterruptSignal(const InterruptSignal&) = delete;
  InterruptSignal& operator=(const InterruptSignal&) = delete;

  enum class Event { None, Interrupt, Wake, Failed };
  // Waits up to `milliseconds` (-1: without end) for a Ctrl+C or a Wake;
  // None when the time ran out first, Failed when waiting failed.
  Event Wait(int milliseconds);
  // Wakes a Wait of another thread (safe from any thread).
  void Wake();

 private:
  int pipe_[2] = {-1, -1};
  struct OldHandler;
  OldHandler* old_ = nullptr;  // of SIGINT
  OldHandler* oldTerm_ = nullptr;  // of SIGTERM, when taken
};

}  // namespace rts::platform
