// AppendingDigest: the size and SHA-256 of a table file taken while a
// writer appends records to it, so that the digest costs no pass of its
// own after the writer is done.
//
// SHA-256 reads the bytes in order and the header comes first, yet the
// header's count and date change until the last record.  So the digest is
// taken of the header the writer will leave: the one found when following
// begins, with the count `appends` records higher and today's date (the
// date a writer puts there).  A thread hashes the records the header
// already counts (DbfFile writes a block of records before the count that
// takes them in, so a counted record is whole) while the writer goes on;
// Finish hashes what is left and then compares the header on disk with the
// one hashed.  When they differ (a record was refused, the day changed, the
// file was replaced or failed to read) there is no digest and the caller
// reads the file again.
//
// Contract: between Follow and Finish the writer only appends (it neither
// rewrites nor deletes counted records), as an export does under its write
// lock.  Files are named by the operating system's names (UTF-8).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Utils/Platform.h"
#include "Utils/Sha256.h"

namespace rts::dbf {

class AppendingDigest {
 public:
  // Opens the table at `osPath` and reads its header as it is now (the
  // writer has not appended yet).  A file that cannot be read or is no
  // table leaves the object without a digest (Finish gives none).
  explicit AppendingDigest(const std::string& osPath);
  // Stops the thread; the digest is dropped.
  ~AppendingDigest();
  AppendingDigest(const AppendingDigest&) = delete;
  AppendingDigest& operator=(const AppendingDigest&) = delete;

  // Starts hashing on a thread of its own, expecting the writer to append
  // `appends` records.  Called once.
  void Follow(uint64_t appends);
  // Once the writer is done: the file's size and digest, or nullopt when
  // the file is not the table predicted (see above).
  std::optional<FileDigest> Finish();

 private:
  // Invariant: while thread_ runs it alone touches sha_, hashed_ and
  // failed_; the object's other members do not change after Follow.
  // predicted_ is the header as the writer will leave it; records below
  // hashed_ (and the header) are in sha_.
  void Run();
  bool HashCounted();
  bool HashRecords(uint64_t upTo);
  bool ReadHeader(std::string& bytes) const;

  std::string path_;
  platform::File file_;
  platform::FileState opened_;
  uint32_t headerLength_ = 0, recordLength_ = 0;
  uint64_t expected_ = 0;  // the records the header will count
  std::string predicted_;
  bool usable_ = false;

  Sha256 sha_;
  uint64_t hashed_ = 0;
  bool failed_ = false;
  std::string buffer_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace rts::dbf
