#include "RTS/ReportFile.h"

#include <cerrno>
#include <stdexcept>

#include "Utils/FileTexts.h"

namespace rts {

namespace {

[[noreturn]] void ReadFailure(const std::string& osName, const std::string& reason) {
  throw std::runtime_error(ReadErrorText(osName, reason));
}

// Refuses what is no regular file.
void RequireRegular(const std::string& osName, platform::FileKind kind) {
  if (kind == platform::FileKind::Directory) ReadFailure(osName, platform::ErrorText(EISDIR));
  if (kind != platform::FileKind::Regular) ReadFailure(osName, kNotRegularFile);
}

}  // namespace

void ReportReadFailure(const std::string& osName, int error) { ReadFailure(osName, platform::ErrorText(error)); }

bool ReportFile::Open(const std::string& osName) {
  platform::FileStatus status;
  if (osName.empty() || platform::StatusOf(osName, status) != 0) return false;
  RequireRegular(osName, status.kind);
  platform::File file;
  if (const int error = file.OpenToRead(osName)) ReportReadFailure(osName, error);
  if (const int error = file.Status(status)) ReportReadFailure(osName, error);
  RequireRegular(osName, status.kind);
  file_ = std::move(file);
  size_ = static_cast<size_t>(status.size);
  return true;
}

}  // namespace rts
