// Small text files read whole: the settings file and the substitution list.
//
// Only a regular file is read, and only up to kMaxTextFileBytes: a folder, a
// device (/dev/zero), a pipe or an oversized file is refused before its
// contents are taken, so a wrong name can neither hang the program nor fill
// its memory.  A file that cannot be read is never taken as an empty one: a
// caller that did so would later write its empty idea of the file over it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/FileTexts.h"

namespace rts {

constexpr size_t kMaxTextFileBytes = size_t{16} << 20;  // 16 MB

// A file that cannot be read: what() is "Не могу прочитать файл PATH:
// REASON" (UTF-8), reason() the REASON alone, for a caller that tells the
// failure in its own words.
class TextFileError : public std::runtime_error {
 public:
  TextFileError(const std::string& path, std::string reason)
      : std::runtime_error(CannotReadFileText(path, reason)), reason_(std::move(reason)) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

// The whole file `path` (the operating system's name) into `bytes`, the
// bytes as they are.  Returns false, leaving `bytes` empty, when no file of
// that name exists.  Every other failure throws TextFileError with the
// UTF-8 message "Не могу прочитать файл PATH: REASON", REASON being the
// system's text for the error ("Is a directory", "Input/output error"),
// "не обычный файл" or "файл больше 16 МБ".
bool ReadTextFile(const std::string& path, std::string& bytes);

}  // namespace rts
