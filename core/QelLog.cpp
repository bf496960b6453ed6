#include "core/QelLog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "core/QelDateTime.h"
#include "platform/engine/Device.h"

namespace qel {

namespace fs = std::filesystem;
using engine::LogType;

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
  std::error_code ec;
  // A same-second earlier run left this name; a link is removed, not followed.
  const auto existing = fs::symlink_status(_filePath, ec);
  if (fs::exists(existing) && !fs::is_directory(existing) && !fs::remove(_filePath, ec) && ec)
    return fail(ec.message());
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
  }
  std::unique_ptr<engine::FileStream> file;
  try {
    // Unbuffered: every write goes straight to the file.
    file = std::make_unique<engine::FileStream>(_filePath, engine::FileMode::Create, engine::FileAccess::Write,
                                                engine::FileShare::Read, 0, false);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  {
    std::lock_guard lock(_state->_locker);
    _state->_writer = std::move(file);
    _state->_runing = true;  // before the thread starts, so its loop finds it set
    _state->_writerAlive = true;
    _state->_mainThreadID = std::this_thread::get_id();
  }
  try {
    _writeFileThread = std::thread([s = _state] { s->WriterLoop(); });
  } catch (const std::exception& e) {
    std::unique_ptr<engine::FileStream> unused;
    {
      std::lock_guard lock(_state->_locker);
      _state->_runing = false;
      _state->_writerAlive = false;
      unused = std::move(_state->_writer);
    }
    unused.reset();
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
  for (;;) {
    _pulse.wait(lock, [this] { return !_messages.empty() || !_runing; });
    // After a stop, what was accepted before it is still written.
    if (_messages.empty()) break;
    std::string failure;
    try {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(_messages.data());
      const std::span<const std::uint8_t> all(bytes, _messages.size());
      for (std::size_t done = 0; done < all.size();) {
        const int part = static_cast<int>(std::min<std::size_t>(all.size() - done, INT_MAX / 2));
        _writer->Write(all.subspan(done), 0, part);
        done += static_cast<std::size_t>(part);
      }
      _writer->Flush();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Emptied, not replaced: the storage is reused. A failed batch is dropped.
    _messages.clear();
    _handled = _accepted;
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
  std::unique_ptr<engine::FileStream> file = std::move(_writer);
  _writerAlive = false;
  _drained.notify_all();
  lock.unlock();
  if (file) {
    try {
      file->Close();
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("QelLog: closing the log file failed: ") + e.what());
    }
  }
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
