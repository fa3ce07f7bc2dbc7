/*
 * Takes a read lock on a table's file, retrying every 10 ms while a writer holds it and raising a
 * busy error when the wait runs out; any other lock failure raises an I/O error at once. A file
 * that cannot be opened or is no regular file is left unlocked, so the reading statement reports
 * it.
 */
#include "tableaccess/TableReadLock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"

namespace rts::dbf {
namespace {

constexpr long long kPollMs = 10;  // between two tries while a writer holds the file

[[noreturn]] void Refuse(const std::string& osPath, const std::string& name, int code, const std::string& reason) {
  RaiseEngineError(code, TableFileText(name, Utf8ToCp1251(osPath)) + reason);
}

}  // namespace

TableReadLock::TableReadLock(const std::string& osPath, const std::string& name, double waitSeconds) {
  platform::File file;
  if (file.OpenToRead(osPath) != 0) return;  // missing or unreadable: the reading statement tells
  platform::FileStatus status;
  if (file.Status(status) != 0 || status.kind != platform::FileKind::Regular) return;
  // A wait of zero or less gives one try only.
  const long long deadline =
      platform::MonotonicMs() + (waitSeconds > 0 ? static_cast<long long>(waitSeconds * 1000.0) : 0);
  while (const int error = file.TryLockRead()) {
    if (error != EAGAIN)
      Refuse(osPath, name, SQLITE_IOERR,
             EngineText("файл нельзя заблокировать для чтения: ") + Utf8ToCp1251(platform::EnglishErrorText(error)));
    if (platform::MonotonicMs() >= deadline) Refuse(osPath, name, SQLITE_BUSY, EngineText(kTableBusyText));
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  file_ = std::move(file);
}

}  // namespace rts::dbf
