// Copies every engine log message, from any thread, into one text file per run
// under "<persistent folder>/Logs", written by one background thread. Entries go
// in whole, in lock order, never interleaved; destroying the object writes what
// was accepted, ends the thread and closes the file. Re-entrant logging is safe.
// A logging thread never waits for the disk: the writer takes the pending text
// out under the lock and writes it after letting go. Neither the log folder nor
// the file is reached through a symbolic link.
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/QelSingleton.h"
#include "platform/engine/Log.h"

namespace qel {

class QelLog : public QelSingleton<QelLog> {
 public:
  // Appended to the persistent data folder path.
  static inline std::string LogFolder = "/Logs";

  QelLog();
  ~QelLog() override;

  // Engine event handlers: the main-thread one writes only on the thread that
  // started the writer, the any-thread one only on every other thread, so each
  // message lands in the file exactly once.
  void HandleMainThreadLog(const std::string& message, const std::string& stackTrace, engine::LogType type);
  void HandleOtherThreadLog(const std::string& message, const std::string& stackTrace, engine::LogType type);
  // Writes an entry from any thread, whatever the thread.
  void Output(const std::string& message, const std::string& stackTrace, engine::LogType type);
  // Appends the formatted entry and wakes the writer. Ignored while the writer
  // is not running (never started, failed to open, or closed).
  void Log(const std::string& message, const std::string& stackTrace, engine::LogType type);
  // Stops the writer after it has written what was already accepted, then
  // closes the file. Later entries are ignored. Safe to call more than once.
  void Close();

  // Waits until every entry accepted before the call is in the file. False on
  // time-out, when a write failed, when the writer is not running, or when
  // called on the writer thread itself (it would wait for itself). Any thread.
  bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True from a successful start until Close.
  bool IsRunning() const;

  // Runs on the writer thread before each write of a batch, outside the lock
  // (empty: none); for tests that hold the writer at its disk write.
  static void SetBeforeWriteHookForTest(std::function<void()> hook);

  const std::string& FilePath() const { return _filePath; }
  void SetFilePath(std::string path) { _filePath = std::move(path); }

  // "<now>" of an entry: the local date and time as "MM/dd/yyyy HH:mm:ss".
  static std::string FormatNow();
  // One entry exactly as it goes into the file.
  static void AppendEntry(std::string& out, std::string_view now, std::string_view message,
                          std::string_view stackTrace, engine::LogType type);

 protected:
  void InitOnCreate() override;
  void OnDestroyed() override;

 private:
  // What the writer thread and the engine's listeners share. They hold it by
  // shared ownership, so a listener call already in flight when the object
  // goes never reaches freed memory.
  struct Shared {
    std::mutex _locker;                // guards everything below but _fd
    std::condition_variable _pulse;    // an entry arrived, or the writer must stop
    std::condition_variable _drained;  // the writer wrote (or dropped) a batch, or ended
    std::string _messages;             // formatted entries not yet taken by the writer
    int _fd = -1;                      // the writer thread's alone once it runs
    bool _runing = false;
    bool _writerAlive = false;
    bool _lastWriteOk = true;
    std::uint64_t _accepted = 0;  // entries taken into _messages
    std::uint64_t _handled = 0;   // entries written or dropped by the writer
    std::thread::id _mainThreadID;
    std::thread::id _writerThreadID;

    enum class Only { AnyThread, MainThread, OtherThreads };
    void Append(const std::string& message, const std::string& stackTrace, engine::LogType type,
                Only only = Only::AnyThread);
    void WriterLoop();
  };

  static inline const std::string _splitLine = std::string(117, '-');

  std::shared_ptr<Shared> _state;
  std::thread _writeFileThread;
  std::string _filePath;
  int _mainListener = 0;
  int _otherListener = 0;
};

}  // namespace qel
