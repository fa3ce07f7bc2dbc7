// TableReadLock: a table's file held against its writers while it is read.
//
// A writer of a table holds the write lock of its file from its first
// change to its end (DbfFile; an export, from emptying the table to its
// commit).  A reader that must see the table whole (the turnovers, the
// check of the table against the report, the output view's refresh, the
// reading statements of rtsbatch sql) holds the shared lock of the same
// file while it reads: it does not start while a writer holds the table,
// and a writer that comes meanwhile waits for it (two seconds, then
// "таблица занята другой программой"), so no reader ever sees half a table.
// Readers share the lock.
//
// The lock belongs to an open file of its own, like the writer's: a
// statement of this program that writes the table while it is held is a
// writer like any other and is kept out too.  Hold it around reading only.
//
// Taking the lock reads nothing: a query opened after it looks at the file
// anyway (TQuery looks at its files before every statement), so it reads
// the table as the last writer left it.
#pragma once

#include <string>

#include "Utils/Platform.h"

namespace rts::dbf {

class TableReadLock {
 public:
  TableReadLock() = default;
  // Takes the shared lock of the table file `osPath` (UTF-8), the table
  // named `name` (Windows-1251) in messages.  While a writer holds the file
  // the lock is tried again for up to `waitSeconds` (0: not at all).
  // A file that is missing or no regular file is not held (and not opened
  // for long, a pipe never waited on): the statement that reads it tells
  // what is wrong.  EDatabaseError, a failure of the file: "таблица NAME
  // (PATH): таблица занята другой программой" when a writer still holds it
  // after the wait, the system's reason when the lock cannot be had.
  TableReadLock(const std::string& osPath, const std::string& name, double waitSeconds = 0);
  TableReadLock(TableReadLock&&) noexcept = default;
  TableReadLock& operator=(TableReadLock&&) noexcept = default;

  // True when the shared lock is held (the file was there to hold).
  bool Held() const { return file_.IsOpen(); }

 private:
  // Invariant: file_ is closed, or open on a regular file and holding its
  // shared lock; closing it (with the object) gives the lock back.
  platform::File file_;
};

}  // namespace rts::dbf
