/*
 * Turns an SQLite result code and a Windows-1251 text into the EDatabaseError callers see, and
 * builds the engine's own TableError values, each with the SQLite code that KindOf later maps back
 * to its kind. RaiseEngineError converts the text to UTF-8, while EngineText and TableFileText go
 * the other way so the engine's wording joins stored bytes unconverted.
 */
#include "tableaccess/EngineError.h"

#include "Utils/Platform.h"
#include "Utils/Text1251.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace rts {

namespace {

EDatabaseError::Kind KindOf(int code) {
  // Masking keeps the primary code of an extended one: SQLITE_CONSTRAINT_NOTNULL is 1299, and 1299
  // & 0xff is 19, SQLITE_CONSTRAINT, so it is a refused value.
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
      return EDatabaseError::Kind::ValueRefused;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return EDatabaseError::Kind::FileFailure;
    default:
      return EDatabaseError::Kind::Statement;
  }
}

}  // namespace

void RaiseEngineError(int code, std::string_view message) {
  throw EDatabaseError(Cp1251ToUtf8(message), KindOf(code));
}

std::string EngineText(std::string_view utf8) { return Utf8ToCp1251(utf8); }

std::string TableFileText(std::string_view name, std::string_view path) {
  std::string text = EngineText("таблица ");
  text += name;
  text += " (";
  text += path;
  text += "): ";
  return text;
}

namespace dbf {

TableError ValueRefusedError(std::string message) { return TableError(SQLITE_CONSTRAINT, std::move(message)); }

TableError FileError(std::string message, int error) {
  // Both SQLITE_FULL and SQLITE_IOERR give FileFailure in KindOf, so the choice shows only in
  // code().
  const bool full = error == ENOSPC || error == EFBIG || error == EDQUOT;
  // The C library's own English text, whatever the locale: the message is
  // Windows-1251, and a translated text would be in the locale's encoding.
  if (error != 0) message += ": " + platform::EnglishErrorText(error);
  return TableError(full ? SQLITE_FULL : SQLITE_IOERR, std::move(message));
}

TableError TableFullError(std::string message) { return TableError(SQLITE_FULL, std::move(message)); }

TableError BusyError(std::string message) { return TableError(SQLITE_BUSY, std::move(message)); }

TableError StatementError(std::string message) { return TableError(SQLITE_ERROR, std::move(message)); }

}  // namespace dbf
}  // namespace rts
