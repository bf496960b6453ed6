#include "core/QelLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/QelDateTime.h"
#include "platform/engine/Device.h"

namespace qel {

namespace fs = std::filesystem;
using engine::LogType;

namespace {

// Opens "<folder>/<name>" for writing, created new: a file left there by a
// same-second earlier run is removed first (a link itself, never its target).
// Neither the folder nor the file may be a symbolic link: both are opened
// without following one, so nothing can be swapped in between a check and
// the open. -1 with errno set on failure.
int OpenLogFile(const std::string& folder, const std::string& name) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      errno = ec.value();
      return -1;
    }
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  ::unlinkat(dir, name.c_str(), 0);  // a folder in the way stays, and the open below fails
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  const int err = errno;
  ::close(dir);
  errno = err;
  return fd;
}

std::mutex g_hookMutex;
std::function<void()> g_beforeWrite;

void RunBeforeWriteHook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_beforeWrite;
  }
  if (hook) hook();
}

// Writes all of `text`; the failure's text, or empty on success.
std::string WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

QelLog::QelLog() : _state(std::make_shared<Shared>()) {}

QelLog::~QelLog() { Close(); }

void QelLog::OnDestroyed() { Close(); }

std::string QelLog::FormatNow() {
  const DateTime now = DateTime::Now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", now.Month(), now.Day(), now.Year(), now.Hour(),
                now.Minute(), now.Second());
  return text;
}

void QelLog::AppendEntry(std::string& out, std::string_view now, std::string_view message,
                         std::string_view stackTrace, LogType type) {
  if (type == LogType::Error || type == LogType::Assert || type == LogType::Exception) {
    out += _splitLine;
    out += '\n';
    out += now;
    out += '\t';
    out += message;
    out += '\n';
    out += stackTrace;
    out += '\n';
    out += _splitLine;  // the next entry starts on this line
  } else {
    out += now;
    out += '\t';
    out += message;
    out += '\n';
  }
}

void QelLog::InitOnCreate() {
  const std::string folder = engine::Device::PersistentDataPath() + LogFolder;
  const DateTime start = DateTime::Now();
  const std::string name = "log_" + std::to_string(start.Year()) + "_" + std::to_string(start.Month()) + "_" +
                           std::to_string(start.Day()) + "_" + std::to_string(start.Hour()) + "_" +
                           std::to_string(start.Minute()) + "_" + std::to_string(start.Second()) + ".txt";
  _filePath = folder + "/" + name;

  auto fail = [this](const std::string& why) {
    engine::Log::Error("QelLog: cannot open the log file '" + _filePath + "': " + why);
  };
  const int fd = OpenLogFile(folder, name);
  if (fd < 0) return fail(std::strerror(errno));

  {
    std::lock_guard lock(_state->_locker);
    _state->_fd = fd;
    _state->_runing = true;  // before the thread starts, so its loop finds it set
    _state->_writerAlive = true;
    _state->_mainThreadID = std::this_thread::get_id();
  }
  try {
    _writeFileThread = std::thread([s = _state] { s->WriterLoop(); });
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(_state->_locker);
      _state->_runing = false;
      _state->_writerAlive = false;
      _state->_fd = -1;
    }
    ::close(fd);
    return fail(std::string("no writer thread: ") + e.what());
  }

  // The listeners hold the shared state, not this object.
  _mainListener = engine::Log::AddMainThreadListener(
      [s = _state](const std::string& m, const std::string& st, LogType t) {
        s->Append(m, st, t, Shared::Only::MainThread);
      });
  _otherListener = engine::Log::AddThreadedListener(
      [s = _state](const std::string& m, const std::string& st, LogType t) {
        s->Append(m, st, t, Shared::Only::OtherThreads);
      });
}

void QelLog::HandleMainThreadLog(const std::string& message, const std::string& stackTrace, LogType type) {
  _state->Append(message, stackTrace, type, Shared::Only::MainThread);
}

void QelLog::HandleOtherThreadLog(const std::string& message, const std::string& stackTrace, LogType type) {
  _state->Append(message, stackTrace, type, Shared::Only::OtherThreads);
}

void QelLog::Output(const std::string& message, const std::string& stackTrace, LogType type) {
  _state->Append(message, stackTrace, type);
}

void QelLog::Log(const std::string& message, const std::string& stackTrace, LogType type) {
  _state->Append(message, stackTrace, type);
}

void QelLog::Shared::Append(const std::string& message, const std::string& stackTrace, LogType type, Only only) {
  std::lock_guard lock(_locker);
  // Nothing is taken in that could never be written, so the buffer stays bounded.
  if (!_runing) return;
  const bool onMain = std::this_thread::get_id() == _mainThreadID;
  if ((only == Only::MainThread && !onMain) || (only == Only::OtherThreads && onMain)) return;
  AppendEntry(_messages, FormatNow(), message, stackTrace, type);
  ++_accepted;
  _pulse.notify_one();
}

void QelLog::Shared::WriterLoop() {
  std::unique_lock lock(_locker);
  _writerThreadID = std::this_thread::get_id();
  std::string batch;  // swapped with _messages, so both keep their storage
  for (;;) {
    _pulse.wait(lock, [this] { return !_messages.empty() || !_runing; });
    // After a stop, what was accepted before it is still written.
    if (_messages.empty()) break;
    batch.swap(_messages);
    const std::uint64_t batchEnd = _accepted;
    // The disk is slow or stuck at times; loggers append to the other buffer
    // meanwhile. Only this thread writes, so batches keep their order.
    lock.unlock();
    RunBeforeWriteHook();
    const std::string failure = WriteAll(_fd, batch);
    batch.clear();
    lock.lock();
    _handled = batchEnd;  // a failed batch is dropped
    // One report per run of failures: the report is itself an entry, and
    // reporting each failed write would feed the loop forever.
    const bool report = !failure.empty() && _lastWriteOk;
    _lastWriteOk = failure.empty();
    _drained.notify_all();
    if (report) {
      // Never log while holding the lock: the report comes back to Append.
      lock.unlock();
      engine::Log::Error("QelLog: writing the log file failed, entries are dropped until a write succeeds: " +
                         failure);
      lock.lock();
    }
  }
  const int fd = std::exchange(_fd, -1);
  _writerAlive = false;
  _drained.notify_all();
  lock.unlock();
  if (fd >= 0 && ::close(fd) != 0)
    engine::Log::Error(std::string("QelLog: closing the log file failed: ") + std::strerror(errno));
}

void QelLog::SetBeforeWriteHookForTest(std::function<void()> hook) {
  std::lock_guard lock(g_hookMutex);
  g_beforeWrite = std::move(hook);
}

bool QelLog::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_state->_locker);
  if (!_state->_runing || std::this_thread::get_id() == _state->_writerThreadID) return false;
  const std::uint64_t target = _state->_accepted;
  const bool reached = _state->_drained.wait_for(
      lock, timeout, [&] { return _state->_handled >= target || !_state->_writerAlive; });
  return reached && _state->_handled >= target && _state->_lastWriteOk;
}

bool QelLog::IsRunning() const {
  std::lock_guard lock(_state->_locker);
  return _state->_runing;
}

void QelLog::Close() {
  if (_mainListener) engine::Log::RemoveListener(std::exchange(_mainListener, 0));
  if (_otherListener) engine::Log::RemoveListener(std::exchange(_otherListener, 0));
  {
    std::lock_guard lock(_state->_locker);
    _state->_runing = false;
    _state->_pulse.notify_all();
  }
  if (!_writeFileThread.joinable()) return;
  // The writer writes what is left, closes the file and ends.
  if (std::this_thread::get_id() == _writeFileThread.get_id())
    _writeFileThread.detach();  // called from the writer itself: it ends once this call returns
  else
    _writeFileThread.join();
}

}  // namespace qel
