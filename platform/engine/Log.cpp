/*
 * Sends each message first to the console and then to the registered listeners, on the thread that
 * wrote it. The two switches are atomics read without a lock, while the listener list and the
 * console each have their own mutex. Listeners are called from a copy of the list with neither
 * mutex held. LogCapture is built on this: it registers itself as an any-thread listener and
 * answers queries from what it stored, under a mutex of its own.
 */
#include "platform/engine/Log.h"

#include <atomic>
#include <cstdio>

#include "platform/engine/FailureText.h"
#include "platform/engine/Task.h"

namespace qel::engine {

namespace {
struct ListenerEntry {
  int id;
  bool mainThreadOnly;
  Log::Listener fn;
};
struct LogState {
  std::mutex mutex;
  std::vector<ListenerEntry> listeners;
  int nextId = 1;
  // Separate from the list's mutex, so a slow console does not hold up adding or removing
  // listeners.
  std::mutex consoleMutex;
};
LogState& State() {
  static LogState* s = new LogState();  // outlives every static that might log at exit
  return *s;
}
std::atomic<bool> g_enabled{true};
std::atomic<bool> g_console{true};
int AddListener(Log::Listener l, bool mainOnly) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // Ids count up from 1 and are not handed out again after a removal, so an old id does not come
  // to name a newer listener.
  int id = s.nextId++;
  s.listeners.push_back({id, mainOnly, std::move(l)});
  return id;
}
}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Log";
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  // Listeners take std::string and printf needs a terminating zero, which a string_view does not
  // promise.
  const std::string msg(message);
  const std::string stack(stackTrace);
  if (g_console.load(std::memory_order_relaxed)) {
    auto& s = State();
    std::lock_guard lock(s.consoleMutex);
    if (type == LogType::Log)
      std::fprintf(stdout, "%s\n", msg.c_str());
    else
      std::fprintf(stdout, "[%s] %s\n", LogTypeName(type), msg.c_str());
    // Flushed per message, so the line does not sit in the stdio buffer if the process ends
    // abruptly.
    std::fflush(stdout);
  }
  // The callbacks run on this copy after the lock is released, so a listener may itself log, or
  // add and remove listeners, without locking the same non-recursive mutex twice.
  std::vector<ListenerEntry> copy;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    copy = s.listeners;
  }
  const bool onMain = detail::OnMainThread();
  for (auto& l : copy) {
    // Skipped outright, not queued for the main thread: such a listener never gets this message.
    if (l.mainThreadOnly && !onMain) continue;
    try {
      l.fn(msg, stack, type);
    } catch (...) {
      // A listener must never take the logger down.
    }
  }
}

void Log::Exception(const std::exception& e) { Write(LogType::Exception, e.what()); }

void Log::CurrentException(std::string_view context) {
  // The separator appears only with a context: "Load" and "bad file" give "Load: bad file", while
  // an empty context gives just "bad file".
  std::string prefix = context.empty() ? std::string() : std::string(context) + ": ";
  Write(LogType::Exception, prefix + DescribeCurrentFailure().message.value_or("unknown exception"));
}

bool Log::Enabled() { return g_enabled.load(); }
void Log::SetEnabled(bool on) { g_enabled.store(on); }
int Log::AddMainThreadListener(Listener l) { return AddListener(std::move(l), true); }
int Log::AddThreadedListener(Listener l) { return AddListener(std::move(l), false); }
void Log::RemoveListener(int id) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // An unknown or already removed id matches nothing, and the call has no effect.
  std::erase_if(s.listeners, [id](const ListenerEntry& e) { return e.id == id; });
}
void Log::SetConsoleOutput(bool on) { g_console.store(on); }
bool Log::ConsoleOutput() { return g_console.load(); }

LogCapture::LogCapture() {
  // The callback holds `this`, which is why the class cannot be copied. Any thread may call it, so
  // entries are added under the mutex; the stack trace is not kept.
  _id = Log::AddThreadedListener([this](const std::string& m, const std::string&, LogType t) {
    std::lock_guard lock(_mutex);
    _entries.push_back({t, m});
  });
}
LogCapture::~LogCapture() { Log::RemoveListener(_id); }
// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<LogCapture::Entry> LogCapture::Entries() const {
  std::lock_guard lock(_mutex);
  return _entries;
}
std::vector<std::string> LogCapture::Messages() const {
  std::lock_guard lock(_mutex);
  std::vector<std::string> out;
  for (auto& e : _entries) out.push_back(e.message);
  return out;
}
std::vector<std::string> LogCapture::Messages(LogType type) const {
  std::lock_guard lock(_mutex);
  std::vector<std::string> out;
  for (auto& e : _entries)
    if (e.type == type) out.push_back(e.message);
  return out;
}
// Takes no lock here because Count does; locking in both would lock the same std::mutex twice on
// one thread.
bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }
bool LogCapture::Contains(LogType type, std::string_view fragment) const {
  std::lock_guard lock(_mutex);
  for (auto& e : _entries)
    if (e.type == type && e.message.find(fragment) != std::string::npos) return true;
  return false;
}
// Counts messages, not occurrences: "aa" in the single message "aaaa" counts once. An empty
// fragment matches every message.
int LogCapture::Count(std::string_view fragment) const {
  std::lock_guard lock(_mutex);
  int n = 0;
  for (auto& e : _entries)
    if (e.message.find(fragment) != std::string::npos) ++n;
  return n;
}
void LogCapture::Clear() {
  std::lock_guard lock(_mutex);
  _entries.clear();
}

}  // namespace qel::engine
