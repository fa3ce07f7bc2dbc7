#include "RTS/ReportSource.h"

#include <algorithm>
#include <system_error>

namespace rts {

namespace {

// The state parts that tell a change of the data.
bool SameData(const platform::FileState& a, const platform::FileState& b) {
  return a.SameFile(b) && a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

constexpr size_t kHashStep = 4 << 20;  // bytes hashed between looks at a stop

}  // namespace

std::shared_ptr<ReportSource> ReportSource::Map(ReportFile&& file, const std::string& osName) {
  std::shared_ptr<ReportSource> source(new ReportSource);
  source->osName_ = osName;
  if (const int error = file.file().State(source->state_)) ReportReadFailure(osName, error);
  if (const int error = source->mapping_.Map(file.file(), static_cast<size_t>(source->state_.size)))
    ReportReadFailure(osName, error);
  source->file_ = std::move(file).TakeFile();
  source->mapping_.AdviseSequential();
  return source;
}

ReportSource::~ReportSource() {
  stopHashing_ = true;
  platform::RunInForeground(hasher_);
  if (hasher_.joinable()) hasher_.join();
}

bool ReportSource::Changed() const {
  if (mapping_.Faulted()) return true;
  platform::FileState now;
  return file_.State(now) != 0 || !SameData(now, state_);
}

void ReportSource::Hash() const {
  Sha256 sha;
  for (size_t at = 0; at < size(); at += kHashStep) {
    if (stopHashing_) return;
    sha.Update(data() + at, std::min(kHashStep, size() - at));
  }
  digest_ = sha.HexDigest();
}

void ReportSource::StartDigest() const {
  std::lock_guard<std::mutex> lock(digestMutex_);
  if (hasher_.joinable() || !digest_.empty()) return;
  try {
    hasher_ = std::thread([this] {
      try {
        Hash();
      } catch (...) {
        digest_.clear();  // no digest: the journal reads the file itself
      }
    });
    platform::RunInBackground(hasher_);  // the marking and the grid come first
  } catch (const std::system_error&) {
    // No thread to be had: the journal reads the file itself.
  }
}

std::optional<FileDigest> ReportSource::DigestOf(const std::string& osPath) const {
  {
    std::lock_guard<std::mutex> lock(digestMutex_);
    platform::RunInForeground(hasher_);
    if (hasher_.joinable()) hasher_.join();
  }
  platform::FileState named;
  if (digest_.empty() || Changed() || platform::StateOf(osPath, named) != 0 || !SameData(named, state_))
    return std::nullopt;
  return FileDigest{state_.size, digest_};
}

}  // namespace rts
