// SHA-256 through libcrypto: of bytes at once, of bytes given piece by
// piece (a reader hashing what it reads), and of a regular file.
//
// Digests are 64 lower-case hexadecimal digits.  A libcrypto that cannot
// give SHA-256 is a std::runtime_error (Russian text); nothing else fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rts {

// An incremental digest: Update with the bytes in order, then HexDigest
// once.  Invariant: context_ is a live SHA-256 context until HexDigest has
// been taken; after it, Update and HexDigest are not called again.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, size_t n);
  std::string HexDigest();

 private:
  struct Context;
  Context* context_;
  bool finished_ = false;
};

// The SHA-256 of bytes.
std::string Sha256Hex(std::string_view bytes);

// Size and SHA-256 of a regular file (the operating system's name); empty
// when there is no such file, it is no regular file (a FIFO is never
// opened for long) or it cannot be read.
struct FileDigest {
  uint64_t size = 0;
  std::string sha256;
};
std::optional<FileDigest> DigestFile(const std::string& osPath);

}  // namespace rts
