#include "platform/save/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/save/SaveError.h"

namespace qel::save {

namespace {

std::mutex g_hookMutex;
WriteStepHook g_hook;

void RunHook(WriteStep step, const std::string& path) {
  WriteStepHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) hook(step, path);
}

[[noreturn]] void IoFail(const std::string& what, const std::string& path, int err) {
  throw SaveError(SaveErrorKind::Io, "cannot " + what + " \"" + path + "\": " + std::strerror(err));
}

// Writes all of `data` or fails with errno set.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder;
// the new content is in place either way, so that is not a failure.
void SyncFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      IoFail("read", path, err);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw SaveError(SaveErrorKind::Io, "cannot create the folder of \"" + path + "\": " + ec.message());
  }

  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) IoFail("create the temporary file for", path, errno);
  bool open = true;
  try {
    const std::size_t half = bytes.size() / 2;
    if (!WriteAll(fd, bytes.data(), half)) IoFail("write", tmp, errno);
    RunHook(WriteStep::TempHalfWritten, path);
    if (!WriteAll(fd, bytes.data() + half, bytes.size() - half)) IoFail("write", tmp, errno);
    if (::fsync(fd) != 0) IoFail("flush", tmp, errno);
    open = false;
    if (::close(fd) != 0) IoFail("close", tmp, errno);
    RunHook(WriteStep::TempFlushed, path);
    // One step from old to new: rename replaces the file atomically, so there
    // is no moment without a whole save file at `path`.
    if (::rename(tmp.c_str(), path.c_str()) != 0) IoFail("move the new content into", path, errno);
  } catch (...) {
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  SyncFolderOf(path);
  RunHook(WriteStep::Renamed, path);
}

void SetWriteStepHookForTest(WriteStepHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

}  // namespace qel::save
