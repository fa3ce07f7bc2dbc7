// DbfFile: the records of one dBASE III table file, read and written.
//
// This is the file side of the "dbf" virtual table and knows nothing of SQL
// (nor of values: FieldCodec.h turns them into field bytes and back).  It
// checks the header when it opens the file and whenever the file has
// changed on disk (Refresh), and reads and writes whole records.
//
// Writing.  Every change is made inside a statement.  BeginStatement takes
// the table's advisory write lock, an fcntl lock of this open file (so that
// another query of the same program is another writer, like another
// program), waiting up to two seconds for another writer before it fails
// with "таблица занята другой программой"; it then looks at the file under
// the lock.  Appends wait in memory, deletions until the end of the
// statement; an overwrite is written at once.  The first appends written
// cut off what lay beyond the counted records (a block of a writer that was
// killed before its count).
// EndStatement writes what waits:
//   - outside a transaction at once: the records, 0x1A after them, the
//     record count in the header; FinishStatement then releases the lock;
//   - inside a transaction the appends in large blocks, when 1 MiB or
//     65,536 records have gathered or 250 ms have passed since the last
//     write, each block followed by 0x1A and the true count in the header;
//     the lock is kept until CommitTransaction, which writes the rest and
//     flushes the file to disk (fsync).
// AbortStatement forgets what the failed statement changed, and nothing
// written or waiting before it.  A write that fails (no space, an I/O
// error, the file removed or replaced) leaves a valid file: it is cut back
// to the records the header counts, 0x1A after them; the records that
// waited are lost and the failure is raised.  So at any moment the file is a
// valid table: 0x1A follows whole records, and the header counts them (a
// process killed between a block and its count leaves whole records beyond
// the count, which the next writer cuts off).
//
// A table never grows past the format's limit of 2 GiB (kMaxTableBytes):
// an append that would take it there is refused (TableFullError, naming how
// many records the table can still take) before anything is written, and
// the statement that made it changes nothing.
//
// A table with a field of a type the record code cannot write (Writable in
// FieldCodec.h: a memo, a binary number, ...) is read like any other, and
// every change of it is refused (WriteRefusal names the field).
//
// Every failure is a TableError (EngineError.h) whose text is Windows-1251
// (names and values as stored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Platform.h"
#include "tableaccess/DbfHeader.h"

namespace rts::dbf {

class DbfFile {
 public:
  // Opens the file at `osPath` (UTF-8) and checks its header.  `name` is
  // the table name used in messages.  TableError when the file cannot be
  // opened or is no dBASE table (it is then not left open).
  DbfFile(std::string osPath, std::string name);
  // Records of a transaction that still wait are written; the lock goes.
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  const std::vector<Field>& Fields() const { return fields_; }
  uint32_t RecordLength() const { return recordLength_; }
  // Records in the file plus the appends still waiting.
  uint64_t RecordCount() const { return count_ + appended_; }
  // The records the table can still take before it reaches the format's
  // limit.
  uint64_t Room() const;
  // True while this object holds the write lock.
  bool Locked() const { return locked_; }
  // Changes whenever the field layout read from the file changes.
  unsigned LayoutVersion() const { return layoutVersion_; }
  // Why the table cannot be changed ("table T (PATH): field X (type M)
  // cannot be written ..."), or "" when it can.
  const std::string& WriteRefusal() const { return writeRefusal_; }

  // The records as they are: two equal snapshots of the object saw the same
  // records.  A snapshot changes with every change this object makes or
  // finds (Refresh), and with the open file's size and times, so that a
  // record another program rewrote in place shows too (as the file
  // system's times tell it: a rewrite within the same tick of a clock
  // without fine times goes unseen, as it does for Refresh).  Taken before
  // the records are read, it tells whether what was read still holds.
  struct Snapshot {
    uint64_t generation = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const Snapshot& o) const = default;
  };
  Snapshot Now() const;

  // Looks at the file on disk; when it changed since it was last seen the
  // header is read and checked again.  Returns true when the field layout
  // changed (the SQL side then has to declare the table anew).  Thorough
  // looks the file up by name and compares identity, size and times, so a
  // file replaced under the same name or rewritten in place is seen.  The
  // quick look asks the open file for identity, size and links only: it
  // sees appends, cuts, removal and replacement, but not a rewrite of the
  // same size in place (records are read from disk anyway; only a field
  // renamed in place by another program would go unseen until the next
  // thorough look).  Not while the lock is held: what waits would be lost.
  bool Refresh(bool thorough = true);

  // Copies up to `n` whole records from record `first` into `out`
  // (n * RecordLength() bytes), the waiting appends included; returns how
  // many were copied.
  uint64_t Read(uint64_t first, uint64_t n, char* out);

  // The numbers (0-based) of the records flagged deleted among the
  // RecordCount() records, in order: one pass over the file in large
  // blocks, for the rows of a whole table (every other record is one).
  // TableError when the file is cut while it is read.
  std::vector<uint64_t> DeletedRecords();

  // A blank record (flag byte ' ', every field blanks).
  std::string BlankRecord() const;

  // ---- writing (see above); Append, NewRecord, Overwrite and Delete
  // throw the WriteRefusal of a table that cannot be written ----
  // Takes the lock unless it is held; `transaction`: the lock stays until
  // CommitTransaction.  The file is looked at under the lock: a changed
  // field layout shows in LayoutVersion (the caller must then abort the
  // statement and declare the table anew).  `writeBack` (in a transaction):
  // the blocks written start on their way to the disk every 8 MiB, so that
  // the commit's flush waits only for the last of them; for a writer on a
  // thread of its own, which then does that work instead of its caller.
  void BeginStatement(bool transaction, bool writeBack = false);
  void Append(const char* record);  // RecordLength() bytes, flag included
  // A new record of blanks at the end of what waits, to be filled in
  // place; DropNewRecord takes it back (a value of it was refused).
  char* NewRecord();
  void DropNewRecord();
  void Overwrite(uint64_t index, const char* record);  // index 0-based
  void Delete(uint64_t index);
  void EndStatement();
  void FinishStatement();
  void AbortStatement();
  void CommitTransaction();

 private:
  // Invariant: fields_, headerLength_, recordLength_ and count_ are those of
  // the header on disk as last read or written; the file holds count_ whole
  // records after the header.  appendBuf_ holds appended_ records that are
  // not on disk yet, the first statementStart_ of them from statements that
  // ended; they exist only while locked_.  deleted_ is empty or holds a bit
  // for each of the count_ records, set for those the running statement
  // deleted (a bit a record, whatever the order of the deletions, so that
  // emptying a table of millions costs a few hundred kilobytes).  seen_ is the file's state after our last look or
  // write (its size kept true by our writes).
  std::string Where() const;
  void OpenFile();
  void LoadHeader();
  void CheckWritable() const;
  void CheckRoom() const;
  void Lock();
  void Unlock();
  void LookUnderLock();
  void ApplyDeletions();
  bool DeletedByStatement(uint64_t index) const;
  void WriteAppends();
  void StartWriteBack(uint64_t from);
  void WriteDateAndCount();
  void CheckStillThere();
  void RestoreEnd(uint64_t end);
  void DropWaiting();
  // Asserts the invariant of the records waiting to be written.
  void CheckWaiting() const;
  void WriteAt(uint64_t offset, const char* data, size_t size);
  void RememberState();
  void ReadHead(std::string& bytes) const;
  void Changed() { ++generation_; }

  std::string path_, name_;
  platform::File file_;
  unsigned opens_ = 0;  // counts the opens of the file, so that a new one shows
  int openError_ = 0;  // why the file could not be opened for writing; 0 when it could
  platform::FileState seen_;
  std::vector<Field> fields_;
  uint32_t headerLength_ = 0, recordLength_ = 0;
  uint64_t count_ = 0;  // records the header counts
  unsigned layoutVersion_ = 0;
  uint64_t generation_ = 0;  // counts the changes of the records made or found
  std::string writeRefusal_;  // of fields_

  bool locked_ = false;
  bool transaction_ = false;
  bool written_ = false;   // something was written under this lock
  long long lastWrite_ = 0;  // monotonic milliseconds of the last block written
  bool writeBack_ = false;  // a transaction's blocks are sent on to the disk as they are written
  uint64_t writeBackFrom_ = 0;  // with writeBack_: where the bytes not yet sent to the disk start
  std::string appendBuf_;
  uint64_t appended_ = 0;
  uint64_t statementStart_ = 0;
  std::vector<uint64_t> deleted_;  // bits, 64 records a word
  long long dateTime_ = -1;              // the second date_ was taken at
  std::array<uint8_t, 3> date_{};        // YY MM DD of the last update
};

// The records the table file at `osPath` (UTF-8) holds and the most it can
// hold, from its header alone (nothing is written); nullopt when it is no
// dBASE table or cannot be read.
struct TableRoom {
  uint64_t records = 0;  // deleted ones included
  uint64_t most = 0;
};
std::optional<TableRoom> RoomOfTable(const std::string& osPath);

}  // namespace rts::dbf
