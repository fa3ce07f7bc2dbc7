// Failures of the table engine, and the one place where they are made.
//
// Every failure of the engine reaches its callers as EDatabaseError, whose
// message is UTF-8 and whose kind tells what the failure means for the
// action that met it:
//   ValueRefused  a value that does not fit its field (a text longer than
//                 the width, a number with too many digits): only that
//                 record is lost; an export reports it and goes on;
//   FileFailure   the file or the system: no space, an I/O error, the file
//                 removed or no file at all, a table held by another
//                 program: the action stops at once, with one message;
//   Statement     everything else: the statement, its names and
//                 parameters, a file that is no dBASE table.
//
// Inside the engine the record code and the "dbf" module raise
// dbf::TableError: its text is still Windows-1251 bytes (table, field and
// value as stored) and its SQLite result code carries the kind across
// SQLite, which hands a module's failure on as a code and a text.
// RaiseEngineError is the one function that turns a code and a text into
// EDatabaseError: it decides the kind and converts the text to UTF-8, once.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rts {

class EDatabaseError : public std::runtime_error {
 public:
  enum class Kind { Statement, ValueRefused, FileFailure };
  explicit EDatabaseError(const std::string& utf8Message, Kind kind = Kind::Statement)
      : std::runtime_error(utf8Message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  bool ValueRefused() const noexcept { return kind_ == Kind::ValueRefused; }
  bool FileFailure() const noexcept { return kind_ == Kind::FileFailure; }

 private:
  Kind kind_;
};

// Throws the EDatabaseError of SQLite result code `code` (primary or
// extended) with `message` (Windows-1251): SQLITE_CONSTRAINT is a refused
// value; SQLITE_IOERR, SQLITE_FULL, SQLITE_BUSY, SQLITE_CANTOPEN,
// SQLITE_READONLY and SQLITE_PERM are failures of the file or the system;
// every other code is a failure of the statement.
[[noreturn]] void RaiseEngineError(int code, std::string_view message);

// A wording of the engine's own (Russian, as every text the operator
// reads), written in the source as UTF-8: its Windows-1251 bytes, to be
// joined with the names and values of a message as they are stored.
std::string EngineText(std::string_view utf8);

// The engine's reason for a table that another writer holds (UTF-8).
inline constexpr char kTableBusyText[] = "таблица занята другой программой";

// The beginning of the engine's messages about one table's file,
// "таблица NAME (PATH): " (Windows-1251: `name` and `path` as stored).
std::string TableFileText(std::string_view name, std::string_view path);

namespace dbf {

// A failure inside the engine (see above).  Made by the functions below,
// which give each kind its SQLite code.
class TableError : public std::exception {
 public:
  TableError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // The SQLite result code a module method returns for it.
  int code() const noexcept { return code_; }

 private:
  int code_;
  std::string message_;
};

// A value that does not fit its field.
TableError ValueRefusedError(std::string message);
// A failure of the file or the system; `error` is the errno met ("no space"
// and "file too large" give SQLITE_FULL, others SQLITE_IOERR), its text is
// appended to the message.
TableError FileError(std::string message, int error);
// A table that would grow past the format's limit (DbfHeader.h): a failure
// of the file, like a full disk.
TableError TableFullError(std::string message);
// The table is held by another writer.
TableError BusyError(std::string message);
// A file that is no dBASE table, a record that does not exist, and the like.
TableError StatementError(std::string message);

}  // namespace dbf
}  // namespace rts
