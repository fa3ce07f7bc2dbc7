// What the tool says of a file that failed it (UTF-8): one shape, "WHAT
// PATH: REASON", so that every message names the file and the reason the
// same way.  PATH is given as the operator reads it (UTF-8); REASON is the
// system's text for the error (ErrorText) or one of the tool's own below.
#pragma once

#include <string>
#include <string_view>

namespace rts {

// "WHAT PATH: REASON"; without WHAT, "PATH: REASON".
std::string FileFailureText(std::string_view what, std::string_view path, std::string_view reason);

// "Не могу прочитать файл PATH: REASON": a small text file (the settings
// file, the substitution list, the journal) that cannot be read.
std::string CannotReadFileText(std::string_view path, std::string_view reason);
// "Ошибка чтения файла PATH: REASON": a report that cannot be read.
std::string ReadErrorText(std::string_view path, std::string_view reason);
// "Файл PATH не создан: REASON" (without ": REASON" when `reason` is
// empty): a new table that could not be made.
std::string NotCreatedText(std::string_view path, std::string_view reason);

// The reason for a name that names something other than a regular file.
inline constexpr char kNotRegularFile[] = "не обычный файл";

}  // namespace rts
