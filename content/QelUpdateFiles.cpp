/*
 * Implements whole-file writes as a temporary file that is filled, flushed and renamed over its
 * target, plus the folder and hash helpers around them. WriteAllBytes and CopyFile share WriteTemp
 * and Commit and differ only in where the bytes come from. The rename alone is not yet durable, so
 * a caller that needs it to survive power loss must call SyncDirectory on the folder afterwards.
 */
#include "content/QelUpdateFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <system_error>

namespace qel {

namespace fs = std::filesystem;

namespace {

QelUpdateFiles::WriteHook& TheHook() {
  static QelUpdateFiles::WriteHook hook;
  return hook;
}

void Notify(const std::string& target, const std::string& temp, WriteStage stage) {
  if (auto& hook = TheHook()) hook(WritePoint{target, temp, stage});
}

[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
  throw fs::filesystem_error(what, fs::path(path), std::error_code(err, std::generic_category()));
}

// Owns one descriptor and closes it on scope exit. Release gives up ownership and leaves -1, so
// the destructor then does nothing.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

void WriteFully(int fd, std::string_view bytes, const std::string& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop continues from where it stopped; a call
    // interrupted by a signal is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Writes and flushes the temporary file; on a real error it is removed again.
template <class Fill>
void WriteTemp(const std::string& temp, Fill&& fill) {
  Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) Fail("open", temp, errno);
  try {
    fill(out.fd);
    // Must precede the rename: otherwise a crash could leave the target name on a file whose data
    // never reached storage.
    if (::fdatasync(out.fd) != 0) Fail("fdatasync", temp, errno);
    // Closed by hand because close can report an error that the destructor would drop. Releasing
    // first prevents a second close when this one fails.
    if (::close(out.Release()) != 0) Fail("close", temp, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void Commit(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved at once, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    Fail("rename", target, err);
  }
}

}  // namespace

void QelUpdateFiles::SetWriteHookForTest(WriteHook hook) { TheHook() = std::move(hook); }

bool QelUpdateFiles::FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool QelUpdateFiles::DirectoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string QelUpdateFiles::ReadAllBytes(const std::string& path) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) Fail("open", path, errno);
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", path, errno);
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

void QelUpdateFiles::WriteAllBytes(const std::string& path, std::string_view bytes) {
  const std::string temp = TempPathFor(path);
  Notify(path, temp, WriteStage::Begin);
  WriteTemp(temp, [&](int fd) { WriteFully(fd, bytes, temp); });
  // Called outside the clean-up in WriteTemp and Commit, so a hook that throws here leaves the
  // temporary file behind, as a crash would. The next write to the same target truncates it.
  Notify(path, temp, WriteStage::TempWritten);
  Commit(temp, path);
  Notify(path, temp, WriteStage::Committed);
}

void QelUpdateFiles::CopyFile(const std::string& source, const std::string& target) {
  const std::string temp = TempPathFor(target);
  Notify(target, temp, WriteStage::Begin);
  // Opened before the temporary file, so a missing source leaves nothing to clean up.
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) Fail("open", source, errno);
  WriteTemp(temp, [&](int fd) {
    char buf[256 * 1024];
    for (;;) {
      const ssize_t n = ::read(in.fd, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("read", source, errno);
      }
      WriteFully(fd, std::string_view(buf, static_cast<std::size_t>(n)), temp);
    }
  });
  Notify(target, temp, WriteStage::TempWritten);
  Commit(temp, target);
  Notify(target, temp, WriteStage::Committed);
}

void QelUpdateFiles::SyncDirectory(const std::string& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) Fail("open", dir, errno);
  // EINVAL is tolerated because some file systems do not support syncing a directory.
  if (::fsync(d.fd) != 0 && errno != EINVAL) Fail("fsync", dir, errno);
}

void QelUpdateFiles::CreateDirectories(const std::string& path) { fs::create_directories(path); }

void QelUpdateFiles::DeleteDirectory(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present and is
  // removed.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  fs::remove_all(path);
}

std::string QelUpdateFiles::MD5OfBytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0x3f becomes "3" and then "f". The 16 digest bytes fill 32
    // characters.
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace qel
