// A plain report as the trade table holds it: the file mapped whole for
// reading (platform::FileMapping), so that the table's rows point into the
// report's bytes instead of a copy of them, with the file's state when it
// was mapped and the SHA-256 of the bytes read.
//
// Sound while the file changes: the mapping is private and guarded, so a
// report cut short, rewritten or removed while it is shown never ends the
// program.  A removed or renamed report keeps its bytes (the open file
// holds them).  A report cut short or rewritten in place is told by
// Changed (a page found gone, or the open file's size or times moved), and
// whoever shows or uses the rows asks it first: the window then says the
// file changed instead of showing what was never read, and rtsbatch fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RTS/ReportFile.h"
#include "Utils/Platform.h"
#include "Utils/Sha256.h"

namespace rts {

// Invariant: mapping_ holds the first state_.size bytes of file_ as they
// were when mapped; hasher_ runs at most once, and digest_ is only read
// after it has been joined.
class ReportSource {
 public:
  // Maps the open report `file` (named `osName`), taking it over.  A
  // failure is thrown as ReportReadFailure's text, and `file` is then
  // left open for reading it otherwise.
  static std::shared_ptr<ReportSource> Map(ReportFile&& file, const std::string& osName);
  ~ReportSource();
  ReportSource(const ReportSource&) = delete;
  ReportSource& operator=(const ReportSource&) = delete;

  const char* data() const { return mapping_.data(); }
  size_t size() const { return mapping_.size(); }
  const std::string& osName() const { return osName_; }

  // Whether the bytes may no longer be the file's as read (one look at the
  // open file's state: cheap enough for every paint).
  bool Changed() const;

  // Starts taking the SHA-256 of the bytes on a thread of its own, in file
  // order (once; later calls do nothing).
  void StartDigest() const;
  // Size and SHA-256 of the report as read, when `osPath` still names that
  // very file unchanged; otherwise (or when no digest was started) nothing,
  // and the caller reads the file itself.  Waits for the digest.
  std::optional<FileDigest> DigestOf(const std::string& osPath) const;

 private:
  ReportSource() = default;
  void Hash() const;

  platform::File file_;
  platform::FileMapping mapping_;
  platform::FileState state_;
  std::string osName_;
  mutable std::mutex digestMutex_;
  mutable std::thread hasher_;
  mutable std::atomic<bool> stopHashing_{false};
  mutable std::string digest_;  // empty until hashed (and when stopped)
};

}  // namespace rts
