/*
 * Does the update flow's blocking file work on plain paths and reports a local failure as false
 * plus a text in `why`. The center is StreamWriter, which feeds each piece to a running MD5 and to
 * an atomic writer under one mutex; its calls go Open, Append as often as needed, then Commit or
 * Abort. WriteAllBytes and CopyFile are built on it, so they pass the same checks and test hook.
 * That hook is the one state shared between writers.
 */
#include "content/update/QelUpdateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace qel {

namespace fs = std::filesystem;

namespace {

// The hook is read and replaced without a lock, so a test has to set it before a write starts on
// another thread.
QelUpdateFiles::WriteHook& TheHook() {
  static QelUpdateFiles::WriteHook hook;
  return hook;
}

// No hook means success, and `why` is then left alone. Only exceptions derived from std::exception
// become a failed write; others pass through to the caller.
bool Notify(const std::string& target, const std::string& temp, WriteStage stage, std::string& why) {
  auto& hook = TheHook();
  if (!hook) return true;
  // The test hook ends a write by throwing; the write fails with its text.
  try {
    hook(WritePoint{target, temp, stage});
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

// The words the file system's own exception carries.
bool Fail(std::string& why, const char* what, const std::string& path, std::error_code ec) {
  // The exception is built only for its text and never thrown. The result is always false, so
  // callers can write `return Fail(...)`.
  why = fs::filesystem_error(what, fs::path(path), ec).what();
  return false;
}

// Takes errno by value: it is copied at the call, before the Fd destructor's close can change it.
bool Fail(std::string& why, const char* what, const std::string& path, int err) {
  return Fail(why, what, path, std::error_code(err, std::generic_category()));
}

// Closes its descriptor on every way out of a function; -1 means it holds none. Keep it a local
// and do not copy it, since each copy would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};


// The tail must be a proper part of the name: "a~tmp" matches "~tmp", but "~tmp" alone does not.
// The size test also keeps the subtraction from wrapping on short names.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

void QelUpdateFiles::SetWriteHookForTest(WriteHook hook) { TheHook() = std::move(hook); }

std::string QelUpdateFiles::TempPathFor(const std::string& target) {
  return engine::DefaultTempPathFor(target).string();
}

// Finds the current suffix by asking for the temporary name of "x" and dropping that first
// character. This holds as long as the engine only appends to the name.
bool QelUpdateFiles::IsTemporaryName(std::string_view fileName) {
  const std::string mine = engine::DefaultTempPathFor("x").string().substr(1);
  return EndsWith(fileName, mine) || EndsWith(fileName, "~tmp");
}

// With the error code overload a path that is missing or cannot be examined gives false instead of
// an exception. A link is followed to its target.
bool QelUpdateFiles::FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool QelUpdateFiles::DirectoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Reads until read() returns 0, so no size is needed up front. An empty file gives an empty
// string, which differs from the nothing of a failure.
std::optional<std::string> QelUpdateFiles::ReadAllBytes(const std::string& path, std::string& why) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    Fail(why, "open", path, errno);
    return std::nullopt;
  }
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal can interrupt the call before any byte arrives; that is no error, so the read is
      // repeated.
      if (errno == EINTR) continue;
      Fail(why, "read", path, errno);
      return std::nullopt;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

// ---- Streamed replacement ----

QelUpdateFiles::StreamWriter::StreamWriter() = default;
QelUpdateFiles::StreamWriter::~StreamWriter() = default;

// The hook runs before anything is created, and the digest restarts so that it covers this write
// alone. The target is stored first because later error texts name it.
bool QelUpdateFiles::StreamWriter::Open(const std::string& target, std::string& why) {
  std::lock_guard lock(_mutex);
  _target = target;
  if (!Notify(target, TempPathFor(target), WriteStage::Begin, why)) return false;
  if (!_digest.Restart()) throw std::runtime_error("MD5 is not available");
  // The flow creates no folder but the bundle root: a missing folder is a failure.
  const std::string folder = fs::path(target).parent_path().string();
  // With an error code a missing folder comes back as a status, not as an exception, and the same
  // status then serves to word the reason.
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (!fs::is_directory(status)) {
    why = "cannot write \"" + target + "\": \"" + folder + "\" " +
          (fs::exists(status) ? "is not a folder" : "does not exist") + " (" +
          std::strerror(fs::exists(status) ? ENOTDIR : ENOENT) + ")";
    return false;
  }
  return _file.Open(target, TempPathFor(target), &why);
}

// The digest takes the piece before the file does. After a failed write it may therefore cover
// bytes the file lacks, so the MD5 counts only if every Append returned true.
bool QelUpdateFiles::StreamWriter::Append(std::string_view bytes, std::string& error) {
  std::lock_guard lock(_mutex);
  if (!_file.IsOpen()) {
    error = "no write is open for \"" + _target + "\"";
    return false;
  }
  if (!_digest.Add(bytes)) {
    error = "MD5 is not available";
    _file.Abort();
    return false;
  }
  return _file.Write(bytes.data(), bytes.size(), &error);
}

// Commit does not look at the digest. A caller that expects a certain MD5 has to compare it here
// before committing.
std::string QelUpdateFiles::StreamWriter::Md5() {
  std::lock_guard lock(_mutex);
  auto hex = _digest.Hex();
  if (!hex) throw std::runtime_error("MD5 is not available");
  return *hex;
}

bool QelUpdateFiles::StreamWriter::Commit(std::string& why) {
  std::lock_guard lock(_mutex);
  // Taken before the commit because the hook's last stage still reports this name after the file
  // is finished.
  const std::string temp = _file.TempPath().string();
  if (!_file.IsOpen()) {
    why = "no write is open for \"" + _target + "\"";
    return false;
  }
  // If the hook fails here the target is untouched, and the temporary file goes with Abort or the
  // writer's destruction.
  if (!Notify(_target, temp, WriteStage::TempWritten, why)) return false;
  if (!_file.Commit(&why)) return false;
  // A failure at this stage returns false although the target has already been replaced, so false
  // alone does not prove that the old file is still there.
  return Notify(_target, temp, WriteStage::Committed, why);
}

// Waits for an Append running on another thread, because both take the same lock.
void QelUpdateFiles::StreamWriter::Abort() {
  std::lock_guard lock(_mutex);
  _file.Abort();
}

// ---- Whole-file replacements ----

bool QelUpdateFiles::WriteAllBytes(const std::string& path, std::string_view bytes, std::string& why) {
  // The chain stops at the first failure, and leaving the function then destroys the uncommitted
  // writer, which keeps the old target.
  StreamWriter w;
  return w.Open(path, why) && w.Append(bytes, why) && w.Commit(why);
}

// The source is opened first, so a missing source fails before any write on the target begins.
bool QelUpdateFiles::CopyFile(const std::string& source, const std::string& target, std::string& why) {
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return Fail(why, "open", source, errno);
  StreamWriter w;
  if (!w.Open(target, why)) return false;
  std::unique_ptr<char[]> buf(new char[256 * 1024]);
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.get(), 256 * 1024);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(why, "read", source, errno);
    }
    if (!w.Append(std::string_view(buf.get(), static_cast<std::size_t>(n)), why)) return false;
  }
  return w.Commit(why);
}

// Makes a best effort in this one folder, without descending: an iteration error ends the loop and
// what was removed so far is returned. It must not run during a write, whose live temporary file
// would match too.
std::vector<std::string> QelUpdateFiles::RemoveLeftoverTemps(const std::string& dir) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryName(name)) continue;
    // Each entry has its own error codes, so one that fails is skipped without ending the loop
    // through `ec`. The status is that of a link itself, and folders stay even when their name
    // matches.
    std::error_code typeEc;
    const auto status = it->symlink_status(typeEc);
    if (typeEc || fs::is_directory(status)) continue;
    std::error_code rmEc;
    if (fs::remove(it->path(), rmEc)) removed.push_back(it->path().string());
  }
  return removed;
}

bool QelUpdateFiles::CreateDirectories(const std::string& path, std::string& why) {
  std::error_code ec;
  // The return value is false when the folder already exists, so only the error code tells a
  // failure.
  fs::create_directories(path, ec);
  return !ec || Fail(why, "cannot create directories", path, ec);
}

bool QelUpdateFiles::DeleteDirectory(const std::string& path, std::string& why) {
  // "Bundles/" names the folder; without the slash a file or a link in its
  // place is seen (and removed) as what it is.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::error_code ec;
  // The link itself is examined, so a link to nowhere still counts as present and is removed.
  if (!fs::exists(fs::symlink_status(p, ec))) return true;
  fs::remove_all(p, ec);
  return !ec || Fail(why, "cannot remove all", p, ec);
}

std::string QelUpdateFiles::MD5OfBytes(std::string_view bytes) {
  auto hex = engine::Md5Hex(bytes);
  if (!hex) throw std::runtime_error("MD5 is not available");
  return *hex;
}

}  // namespace qel
