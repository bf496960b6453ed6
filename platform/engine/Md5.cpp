/*
 * Computes MD5 digests as hex text through OpenSSL's EVP interface, from a block of memory, from a
 * file read in chunks, or from a running stream. Each path ends in HexOf, which turns the raw
 * digest into text. Contexts and file descriptors sit in small owners, so an early return releases
 * them. A stream needs a successful Restart before its first Add, because its constructor only
 * allocates the context.
 */
#include "platform/engine/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qel::engine {

namespace {

// The high half of a byte comes first: 0xAF fills its two places with 'a' and then 'f'.
std::string HexOf(const unsigned char* digest, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * std::size_t(len), '0');
  for (unsigned i = 0; i < len; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

struct CtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1) return std::nullopt;
  return HexOf(digest, len);
}

std::optional<std::string> Md5HexOfFile(const std::string& path, std::string& error) {
  // Large reads keep the hash, not the system calls, the limiting cost.
  constexpr std::size_t kBufferSize = 1 << 20;
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return std::nullopt;
  }
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    error = "MD5 is not available";
    return std::nullopt;
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferSize]);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.get(), kBufferSize);
    // Zero means end of file. A short read is no special case, since only the n bytes received are
    // hashed.
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before it delivered data, so repeating it neither loses nor
      // doubles bytes.
      if (errno == EINTR) continue;
      error = "cannot read \"" + path + "\": " + std::strerror(errno);
      return std::nullopt;
    }
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1) {
      error = "MD5 update failed";
      return std::nullopt;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An MD5 digest is 16 bytes, which HexOf turns into 32 digits.
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 16) {
    error = "MD5 final failed";
    return std::nullopt;
  }
  return HexOf(digest, len);
}

struct Md5Stream::State {
  Ctx ctx{EVP_MD_CTX_new()};
};

Md5Stream::Md5Stream() : _state(std::make_unique<State>()) {}
Md5Stream::~Md5Stream() = default;

// Selects MD5 and drops what was added before; the same context is reused.
bool Md5Stream::Restart() { return _state->ctx && EVP_DigestInit_ex(_state->ctx.get(), EVP_md5(), nullptr) == 1; }

bool Md5Stream::Add(std::string_view bytes) {
  return _state->ctx && EVP_DigestUpdate(_state->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Md5Stream::Hex() const {
  // The digest is read from a copy, so the running one goes on.
  Ctx copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends a context, so only the copy is finalised.
  if (!copy || !_state->ctx || EVP_MD_CTX_copy_ex(copy.get(), _state->ctx.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &len) != 1)
    return std::nullopt;
  return HexOf(digest, len);
}

}  // namespace qel::engine
