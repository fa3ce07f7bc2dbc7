// The report file, open for reading: a regular file, read at offsets (from
// several threads at once) up to its size as it was opened.  Names are the
// operating system's (OsFileName); texts of failures are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Utils/Platform.h"

namespace rts {

// Invariant: size() is the size the file had when Open succeeded; nothing
// is open before.
class ReportFile {
 public:
  // Opens the file `osName`.  False when no file can be found under that
  // name (then nothing is open).  What is no regular file is refused before
  // it is opened, so that a pipe or a device never holds the program up
  // waiting for a writer or an end: std::runtime_error "Ошибка чтения файла
  // PATH: не обычный файл" (for a folder the system's reason, "Is a
  // directory").  The file is opened without waiting and looked at again,
  // so one swapped for a pipe meanwhile is refused too.  A file that cannot
  // be opened: the same message with the system's reason.
  bool Open(const std::string& osName);
  size_t size() const { return size_; }

  // Reads up to `n` bytes from `offset`: 0, or the error number.
  int ReadAt(void* buffer, size_t n, uint64_t offset, size_t& got) const {
    return file_.ReadAt(buffer, n, offset, got);
  }
  // See platform::File.
  void AdviseSequential() const { file_.AdviseSequential(); }
  const platform::File& file() const { return file_; }
  // Hands the open file over (to a ReportSource); nothing is open after.
  platform::File TakeFile() && {
    size_ = 0;
    return std::move(file_);
  }

 private:
  platform::File file_;
  size_t size_ = 0;
};

// How much memory the trades of one report may take: a packed report
// states no size to be trusted (35 MB of gzip may unpack to 10 GB), so its
// reading is stopped, with a message, before its table outgrows the
// machine's memory or the process's address space (RLIMIT_AS), rather than
// when an allocation fails or the system runs out.
// Invariant: physical_ and limit_ are the machine's memory and the address
// space limit (0: unknown, none) as they were when the bound was made.
class ReportMemoryBound {
 public:
  // For the report `osName` of `fileSize` bytes on disk.
  ReportMemoryBound(std::string osName, size_t fileSize);
  // The most a table may reserve at once now: a quarter of the room left,
  // so that it can still grow by half as much again.
  size_t ReserveRoom() const;
  // Throws std::runtime_error (UTF-8, naming the report, the bytes read and
  // unpacked, what the trades hold and what memory allows) when a table
  // holding `tableBytes` after `unpackedBytes` of the report could not
  // take its next growth.
  void Check(size_t unpackedBytes, size_t tableBytes) const;

 private:
  // The bytes a table holding `tableBytes` may still grow by (SIZE_MAX:
  // no bound known).
  size_t Room(size_t tableBytes) const;

  std::string name_;
  size_t fileSize_;
  uint64_t physical_, limit_;
};

// The text of the failure to read the file `osName` (UTF-8), thrown as
// std::runtime_error.
[[noreturn]] void ReportReadFailure(const std::string& osName, int error);

}  // namespace rts
