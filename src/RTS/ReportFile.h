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

// The text of the failure to read the file `osName` (UTF-8), thrown as
// std::runtime_error.
[[noreturn]] void ReportReadFailure(const std::string& osName, int error);

}  // namespace rts
