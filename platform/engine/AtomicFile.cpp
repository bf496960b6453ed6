/*
 * Replaces a file by writing a temporary one, syncing it and renaming it over the target. The
 * whole-buffer functions drive the same writer that streaming callers use: Open, then Write calls,
 * then Commit. While its descriptor is open the writer owns the temporary file, and Abort, which
 * the destructor also calls, goes by that alone. Test hooks share one process-wide slot.
 */
#include "platform/engine/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace qel::engine {

namespace fs = std::filesystem;

namespace {

std::mutex g_hookMutex;
AtomicWriteHook g_hook;
std::atomic<bool> g_hasHook{false};

// The hook is copied under the lock and called outside it, so a hook may install or clear the hook
// without deadlock. One cleared after the flag was read arrives empty and counts as success.
bool RunHook(AtomicWriteStep step, const fs::path& target) {
  if (!g_hasHook.load(std::memory_order_acquire)) return true;
  AtomicWriteHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  return !hook || hook(step, target);
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder;
// the new content is in place either way, and the old one cannot be put back,
// so this is not a failure of the replacement.
void SyncFolderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path DefaultTempPathFor(const fs::path& target) { return fs::path(target.native() + ".tmp~"); }

bool ReplaceFileAtomically(const fs::path& target, std::string_view bytes, std::string* error) {
  return ReplaceFileAtomically(target, DefaultTempPathFor(target), bytes, error);
}

bool ReplaceFileAtomically(const fs::path& target, const fs::path& temp, std::string_view bytes,
                           std::string* error) {
  AtomicFileWriter writer;
  if (!writer.Open(target, temp, error)) return false;
  // Two writes, so a test can stop the process with half of the bytes written.
  const std::size_t half = bytes.size() / 2;
  // Seven bytes go out as 3 and 4; empty input makes two empty writes and still commits an empty
  // file. A failed step has already cleaned up, so the chain just stops.
  return writer.Write(bytes.data(), half, error) &&
         writer.Write(bytes.data() + half, bytes.size() - half, error) && writer.Commit(error);
}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

// Leaves -1 behind, so the moved-from writer's destructor does not remove a temporary file that
// now has another owner.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : _fd(std::exchange(other._fd, -1)),
      _wroteAny(other._wroteAny),
      _target(std::move(other._target)),
      _temp(std::move(other._temp)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    Abort();
    _fd = std::exchange(other._fd, -1);
    _wroteAny = other._wroteAny;
    _target = std::move(other._target);
    _temp = std::move(other._temp);
  }
  return *this;
}

bool AtomicFileWriter::Open(const fs::path& target, std::string* error) {
  return Open(target, DefaultTempPathFor(target), error);
}

bool AtomicFileWriter::Open(const fs::path& target, const fs::path& temp, std::string* error) {
  Abort();
  _target = target;
  _temp = temp;
  _wroteAny = false;
  // A temporary file left by a killed write (or a symlink planted at its name)
  // is removed, not opened: unlink removes a link itself, and the exclusive,
  // no-follow create below refuses anything that reappears in between.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
    return Fail("remove the stale temporary file", temp, errno, error);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, "cannot create the temporary file \"" + temp.string() + "\" for \"" + target.string() +
                        "\": " + std::strerror(errno));
    return false;
  }
  // Set only once the create succeeded: until then Abort does nothing, so a file that reappeared
  // at the temporary name is left alone.
  _fd = fd;
  return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size, std::string* error) {
  if (_fd < 0) {
    SetError(error, "no replacement is open for \"" + _target.string() + "\"");
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // A short write is continued: if 6 of 10 bytes were taken, the next call starts at p + 6 with
    // 4 left.
    const ssize_t n = ::write(_fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("write", _temp, errno, error);
    done += static_cast<std::size_t>(n);
  }
  if (!_wroteAny) {
    _wroteAny = true;
    if (!RunHook(AtomicWriteStep::TempPartlyWritten, _target)) return Fail("write", _temp, EIO, error);
  }
  return true;
}

bool AtomicFileWriter::Commit(std::string* error) {
  if (_fd < 0) {
    SetError(error, "no replacement is open for \"" + _target.string() + "\"");
    return false;
  }
  // The bytes must be on the disk before the rename, or a power cut could leave the target's name
  // on incomplete content.
  if (::fsync(_fd) != 0) return Fail("flush", _temp, errno, error);
  // Given up before close, which must not be repeated even when it fails. Abort no longer acts
  // from here on, so the failure branches below unlink the file themselves.
  const int fd = std::exchange(_fd, -1);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(_temp.c_str());
    SetError(error, "cannot close \"" + _temp.string() + "\": " + std::strerror(err));
    return false;
  }
  int err = 0;
  if (!RunHook(AtomicWriteStep::TempSynced, _target))
    err = EIO;
  else if (::rename(_temp.c_str(), _target.c_str()) != 0)
    err = errno;
  if (err != 0) {
    ::unlink(_temp.c_str());
    SetError(error, "cannot move the new content into \"" + _target.string() + "\": " + std::strerror(err));
    return false;
  }
  SyncFolderOf(_target);
  // The result is ignored because the target already has the new content.
  RunHook(AtomicWriteStep::Renamed, _target);
  return true;
}

void AtomicFileWriter::Abort() {
  if (_fd < 0) return;
  ::close(std::exchange(_fd, -1));
  ::unlink(_temp.c_str());
}

// Takes the error number as a value because Abort's close and unlink may change errno.
bool AtomicFileWriter::Fail(const std::string& what, const fs::path& path, int err, std::string* error) {
  Abort();
  SetError(error, "cannot " + what + " \"" + path.string() + "\": " + std::strerror(err));
  return false;
}

void SetAtomicWriteHookForTest(AtomicWriteHook hook) {
  std::lock_guard lock(g_hookMutex);
  // A reader that sees the flag before the hook is stored waits on the mutex, so it still gets the
  // new hook.
  g_hasHook.store(static_cast<bool>(hook), std::memory_order_release);
  g_hook = std::move(hook);
}

}  // namespace qel::engine
