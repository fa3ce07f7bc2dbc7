/*
 * Wraps a libcrypto EVP digest context in Sha256, keeping libcrypto's types out of the header.
 * Sha256Hex and DigestFile each build one, feed it bytes through Update in order, then take
 * HexDigest once.
 */
#include "Utils/Sha256.h"

#include <openssl/evp.h>

#include <cassert>
#include <stdexcept>
#include <vector>

#include "Utils/Platform.h"

namespace rts {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(new Context) {
  context_->md = EVP_MD_CTX_new();
  // A constructor that throws runs no destructor, so the context and Context made so far are freed
  // here before the throw.
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->md);
    delete context_;
    throw std::runtime_error("SHA-256 недоступен");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

void Sha256::Update(const void* bytes, size_t n) {
  assert(!finished_);
  if (EVP_DigestUpdate(context_->md, bytes, n) != 1) throw std::runtime_error("SHA-256: ошибка");
}

std::string Sha256::HexDigest() {
  assert(!finished_);
  finished_ = true;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_->md, md, &n) != 1) throw std::runtime_error("SHA-256: ошибка");
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  // Each of the n digest bytes (32 for SHA-256) gives two digits, high nibble first: 0xA5 gives
  // "a5", so the digest is 64 characters.
  for (unsigned int i = 0; i < n; ++i) {
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 d;
  d.Update(bytes.data(), bytes.size());
  return d.HexDigest();
}

std::optional<FileDigest> DigestFile(const std::string& osPath) {
  platform::File file;
  platform::FileStatus st;
  // The status is checked only after opening, which never waits, so a FIFO or device is turned
  // away before any read.
  if (file.OpenToRead(osPath) != 0 || file.Status(st) != 0 || st.kind != platform::FileKind::Regular)
    return std::nullopt;
  Sha256 d;
  std::vector<char> buf(size_t{1} << 20);
  FileDigest out;
  for (;;) {
    size_t n = 0;
    // Reads in 1 MiB pieces until a read returns 0 bytes; any failed read discards the partial
    // digest and size.
    if (file.Read(buf.data(), buf.size(), n) != 0) return std::nullopt;
    if (n == 0) break;
    d.Update(buf.data(), n);
    out.size += n;
  }
  out.sha256 = d.HexDigest();
  return out;
}

}  // namespace rts
