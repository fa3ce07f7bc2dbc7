#include "Utils/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "Utils/Platform.h"

namespace rts {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) { throw TextFileError(path, reason); }

}  // namespace

bool ReadTextFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Opening does not wait for a writer of a pipe; the file type is looked
  // at before anything is read.
  platform::File file;
  if (const int error = file.OpenToRead(path)) {
    if (error == ENOENT) return false;
    Refuse(path, platform::ErrorText(error));
  }
  platform::FileStatus st;
  if (const int error = file.Status(st)) Refuse(path, platform::ErrorText(error));
  if (st.kind == platform::FileKind::Directory) Refuse(path, platform::ErrorText(EISDIR));
  if (st.kind != platform::FileKind::Regular) Refuse(path, kNotRegularFile);
  const auto tooLarge = [&path, &bytes] {
    bytes.clear();
    Refuse(path, "файл больше 16 МБ");
  };
  if (st.size > kMaxTextFileBytes) tooLarge();
  // The size stated may be wrong (files of /proc state 0): read to the end,
  // but never past the limit.
  bytes.resize(static_cast<size_t>(st.size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > kMaxTextFileBytes) tooLarge();
      bytes.resize(std::min(bytes.size() * 2 + 4096, kMaxTextFileBytes + 1));
    }
    size_t n = 0;
    if (const int error = file.Read(bytes.data() + done, bytes.size() - done, n)) {
      bytes.clear();
      Refuse(path, platform::ErrorText(error));
    }
    if (n == 0) break;
    done += n;
  }
  if (done > kMaxTextFileBytes) tooLarge();
  bytes.resize(done);
  return true;
}

}  // namespace rts
