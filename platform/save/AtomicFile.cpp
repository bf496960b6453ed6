/*
 * Reads a save file whole into memory and replaces it whole on disk, turning failures into
 * SaveError of kind Io. Reading works directly on a POSIX descriptor, while writing prepares the
 * parent folder and leaves the replacement to the engine.
 */
#include "platform/save/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/engine/AtomicFile.h"
#include "platform/save/SaveError.h"

namespace qel::save {

namespace {

[[noreturn]] void IoFail(const std::string& what, const std::string& path, int err) {
  throw SaveError(SaveErrorKind::Io, "cannot " + what + " \"" + path + "\": " + std::strerror(err));
}
}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only "nothing there" means no file; every other failure must not be
    // mistaken for an empty save, or the next write would drop what is stored.
    if (errno == ENOENT) return std::nullopt;
    IoFail("open", path, errno);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // On Linux a folder opens read-only without error and fails only here, with EISDIR.
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      IoFail("read", path, err);
    }
    // Zero is end of file, so 10000 bytes may arrive as 8192, 1808, 0. An empty file gives an
    // empty vector, not nullopt.
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw SaveError(SaveErrorKind::Io, "cannot create the folder of \"" + path + "\": " + ec.message());
  }
  std::string error;
  // The temporary file sits beside the target, which keeps the rename in one directory.
  if (!engine::ReplaceFileAtomically(path, path + ".tmp",
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     &error))
    throw SaveError(SaveErrorKind::Io, error);
}
}  // namespace qel::save
