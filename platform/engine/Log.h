// The engine logger: five message types, an on/off switch, a main-thread and an
// any-thread message event, and a console sink. Safe to call from any thread;
// texts are UTF-8 and passed through unchanged.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qel::engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

class Log {
 public:
  using Listener = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

  static void Info(std::string_view message) { Write(LogType::Log, message); }
  static void Warning(std::string_view message) { Write(LogType::Warning, message); }
  static void Error(std::string_view message) { Write(LogType::Error, message); }
  static void Assert(std::string_view message) { Write(LogType::Assert, message); }
  // Logs an exception as type Exception: "<what>".
  static void Exception(const std::exception& e);
  static void Exception(std::string_view message) { Write(LogType::Exception, message); }
  // Logs whatever is in flight (call only inside a catch block).
  static void CurrentException(std::string_view context = {});
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  // When off, messages are dropped entirely: no event fires, nothing is printed.
  static bool Enabled();
  static void SetEnabled(bool on);

  // Main-thread listeners see messages written on the main thread only;
  // threaded listeners see every message, on the writing thread.
  static int AddMainThreadListener(Listener l);
  static int AddThreadedListener(Listener l);
  static void RemoveListener(int id);

  // Console sink (stdout); tests usually turn it off.
  static void SetConsoleOutput(bool on);
  static bool ConsoleOutput();
};

// Captures every message while alive (whatever the on/off switch says is still
// honoured: a disabled logger captures nothing). For tests.
class LogCapture {
 public:
  struct Entry {
    LogType type;
    std::string message;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> Entries() const;
  std::vector<std::string> Messages() const;
  std::vector<std::string> Messages(LogType type) const;
  bool Contains(std::string_view fragment) const;
  bool Contains(LogType type, std::string_view fragment) const;
  int Count(std::string_view fragment) const;
  void Clear();

 private:
  mutable std::mutex _mutex;
  std::vector<Entry> _entries;
  int _id;
};

}  // namespace qel::engine
