/*
 * Checks the log writer against real files: a test logs through the engine's Log calls or the
 * component's own methods, calls Flush so the writer catches up, then reads the file back and
 * compares or counts what it holds. The fixture pins the clock to one second, which fixes both the
 * file name and the time stamps, so expected text can be spelled out. The harder tests hold the
 * writer inside a write, make writes fail, or destroy the component without a flush. Calls from
 * worker threads are joined before the flush, so their entries are already accepted when it
 * starts.
 */
#include "core/QelLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/QelDateTime.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
namespace fs = std::filesystem;

namespace {

// Carries no line feed of its own. A framed entry opens with it plus a line feed but closes with
// it bare, so the next entry begins on the same line.
const std::string kDashes(117, '-');

// 2024-03-07 09:05:00 on the local clock.
std::chrono::system_clock::time_point LocalInstant(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  // Years count from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Minus one lets mktime work out daylight saving for the date; a fixed 0 would move summer times
  // by an hour in zones that have it.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Binary mode keeps the bytes as written. A missing file gives the same empty string as an empty
// one, so tests that care check existence separately.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts matches that do not overlap. `what` must not be empty, or the search would never move
// forward.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// True when this process still holds a descriptor open on `path`.
bool ProcessHoldsOpen(const std::string& path) {
  std::error_code ec;
  // The links under /proc/self/fd hold resolved absolute paths, so the wanted path is resolved the
  // same way before comparing. A path that does not exist counts as not held.
  const auto want = fs::canonical(path, ec);
  if (ec) return false;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    // Its own error code, so a descriptor that closes between the listing and the read is skipped
    // without disturbing the loop.
    std::error_code lec;
    const auto target = fs::read_symlink(e.path(), lec);
    if (!lec && target == want) return true;
  }
  return false;
}

class QelLogTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Must come before a log is created, since the file name is taken from this time.
    DateTime::SetFixedNowForTest(LocalInstant(2024, 3, 7, 9, 5, 0));
  }
  void TearDown() override {
    // The engine goes down while the clock is still pinned, so anything that asks for the time
    // during teardown still gets the fixed one.
    EngineTest::TearDown();
    DateTime::SetFixedNowForTest(std::nullopt);
  }

  std::string Persistent() const { return Device::PersistentDataPath(); }
  // Uses the data path in force at the call, so a test that changes the path gets the matching
  // name.
  std::string ExpectedPath() const { return Persistent() + "/Logs/log_2024_3_7_9_5_0.txt"; }

  // The way a game gets its log file: a scene object carries the component.
  QelLog* StartFromScene() {
    E().RegisterScene("Boot", [] { SceneObject::Create("logger")->AddComponent<QelLog>(); });
    E().LoadSceneNow("Boot");
    // May come back null, so callers assert on the result before using it.
    auto log = QelLog::GetInstance();
    return log.Get();
  }
  // Does not flush: without a successful Flush first, the text may lack entries still on their
  // way.
  std::string FileText() { return ReadAll(QelLog::GetInstance()->FilePath()); }
};

TEST_F(QelLogTest, SceneComponentStartsTheWriterOnItsNamedFile) {
  QelLog* log = StartFromScene();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->IsRunning());
  EXPECT_EQ(log->FilePath(), ExpectedPath());  // no leading zeros
  EXPECT_TRUE(fs::is_regular_file(ExpectedPath()));
  EXPECT_EQ(ReadAll(ExpectedPath()), "");
}

// Error, Assert and Exception entries are framed by dashes and carry their stack; Log and Warning
// entries are one line and drop it.
TEST_F(QelLogTest, EntriesAreFramedByTypeExactly) {
  QelLog* log = StartFromScene();
  ASSERT_NE(log, nullptr);
  // Month and day are padded here, unlike in the file name.
  const std::string now = "03/07/2024 09:05:00";
  struct Case {
    LogType type;
    const char* message;
    const char* stack;
    std::string expected;
  };
  // A framed entry is dashes, line feed, stamp, tab, message, line feed, stack, line feed, dashes.
  // An empty stack keeps its line, so the exception entry has two line feeds in a row after
  // "thrown".
  const std::vector<Case> cases = {
      {LogType::Error, "boom", "at A()\nat B()", kDashes + "\n" + now + "\tboom\nat A()\nat B()\n" + kDashes},
      {LogType::Warning, "careful", "ignored stack", now + "\tcareful\n"},
      {LogType::Log, "hello", "", now + "\thello\n"},
      {LogType::Assert, "not so", "at C()", kDashes + "\n" + now + "\tnot so\nat C()\n" + kDashes},
      {LogType::Exception, "thrown", "", kDashes + "\n" + now + "\tthrown\n\n" + kDashes},
      {LogType::Log, "after the dashes", "", now + "\tafter the dashes\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    Log::Write(c.type, c.message, c.stack);
    // The whole file must equal the joined pieces, which checks the order and the bytes between
    // entries as well.
    expected += c.expected;
  }
  ASSERT_TRUE(log->Flush());
  // The warning after the error begins on the dashes' line.
  EXPECT_EQ(FileText(), expected);
  EXPECT_NE(FileText().find(kDashes + now + "\tcareful\n"), std::string::npos);
}

// The two handlers divide messages by calling thread: one writes only on the main thread, the
// other only off it. A message given to both therefore lands once, while Output writes on either
// side.
TEST_F(QelLogTest, EachMessageIsWrittenOnceWhicheverThreadLogsIt) {
  QelLog* log = QelLog::Inst();
  ASSERT_TRUE(log->IsRunning());
  Log::Info("from-main");
  std::thread([] { Log::Warning("from-worker"); }).join();
  // The handlers themselves: each writes only on its own side of the thread test.
  log->HandleMainThreadLog("main-handler-on-main", "", LogType::Log);
  log->HandleOtherThreadLog("other-handler-on-main", "", LogType::Log);
  std::thread([log] {
    log->HandleMainThreadLog("main-handler-on-worker", "", LogType::Log);
    log->HandleOtherThreadLog("other-handler-on-worker", "", LogType::Log);
    log->Output("output-on-worker", "", LogType::Log);
  }).join();
  log->Output("output-on-main", "", LogType::Log);
  ASSERT_TRUE(log->Flush());
  const std::string text = FileText();
  const std::map<std::string, int> want = {
      {"from-main", 1},           {"from-worker", 1},           {"main-handler-on-main", 1},
      {"other-handler-on-main", 0}, {"main-handler-on-worker", 0}, {"other-handler-on-worker", 1},
      {"output-on-worker", 1},      {"output-on-main", 1},
  };
  // The tab before and the line feed after make the match cover a whole message, not a part of a
  // longer one.
  for (const auto& [what, n] : want) EXPECT_EQ(CountOf(text, "\t" + what + "\n"), n) << what;
}

TEST_F(QelLogTest, ConcurrentLoggersLoseNoEntryAndNeverInterleave) {
  QelLog* log = QelLog::Inst();
  constexpr int kThreads = 4, kPerThread = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        // With 1500 entries a thread this picks i = 0, 100, ... 1400, so 15 are four-line framed
        // blocks. Those would show another thread's text cutting in, which single lines might
        // hide.
        if (i % 100 == 0)
          Log::Write(LogType::Error, "err " + id, "stack-1 " + id + "\nstack-2 " + id);
        else
          Log::Info("msg " + id);
      }
    });
  for (int i = 0; i < 300; ++i) Log::Info("msg main-" + std::to_string(i));
  for (auto& th : threads) th.join();
  ASSERT_TRUE(log->Flush());

  // Walk the entries one by one: each must be whole, and each thread's
  // entries keep their order.
  const std::string text = FileText();
  const std::string stamp = "03/07/2024 09:05:00\t";
  std::map<std::string, int> nextOf;
  int plain = 0, errors = 0;
  // Splits an id at its last dash, so "t2-100" is entry 100 of logger "t2", and checks it against
  // the next number due. A logger not seen before starts at 0, as the map creates its counter
  // zeroed.
  auto take = [&](const std::string& id) {
    const auto dash = id.rfind('-');
    const std::string who = id.substr(0, dash);
    const int n = std::stoi(id.substr(dash + 1));
    EXPECT_EQ(n, nextOf[who]) << "out of order: " << id;
    // Continues from the number found, so one gap is reported once and not again for each later
    // entry.
    nextOf[who] = n + 1;
  };
  std::size_t p = 0;
  // Returns the text up to the next line feed and moves `p` past it. Text that ends without one
  // throws, which ends the walk and fails the test.
  auto line = [&] {
    const auto lf = text.find('\n', p);
    if (lf == std::string::npos) throw std::runtime_error("unterminated line at " + std::to_string(p));
    std::string out = text.substr(p, lf - p);
    p = lf + 1;
    return out;
  };
  while (p < text.size()) {
    // Plain entries begin with the stamp's digit, so dashes at an entry's start can only open a
    // framed block.
    if (text.compare(p, kDashes.size(), kDashes) == 0) {
      p += kDashes.size();
      ASSERT_EQ(line(), "");
      const std::string head = line();
      ASSERT_EQ(head.rfind(stamp + "err ", 0), 0u) << head;
      const std::string id = head.substr(stamp.size() + 4);
      EXPECT_EQ(line(), "stack-1 " + id);
      EXPECT_EQ(line(), "stack-2 " + id);
      // The closing dashes have no line feed, so `p` moves by exactly 117. Two error blocks in a
      // row show 234 dashes, one close and one open, and the fixed step splits them correctly.
      ASSERT_EQ(text.compare(p, kDashes.size(), kDashes), 0) << "no closing separator after " << id;
      p += kDashes.size();
      take(id);
      ++errors;
    } else {
      const std::string entry = line();
      ASSERT_EQ(entry.rfind(stamp + "msg ", 0), 0u) << entry;
      take(entry.substr(stamp.size() + 4));
      ++plain;
    }
  }
  // 4 * 1500 / 100 gives 60 framed entries, and 4 * (1500 - 15) + 300 gives 6240 plain ones.
  EXPECT_EQ(errors, kThreads * kPerThread / 100);
  EXPECT_EQ(plain, kThreads * (kPerThread - kPerThread / 100) + 300);
  // The walk only checks the entries it meets; these totals catch a logger whose last entries are
  // absent.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOf["t" + std::to_string(t)], kPerThread);
  EXPECT_EQ(nextOf["main"], 300);
}

TEST_F(QelLogTest, DestroyingTheObjectStopsTheWriterAfterWritingWhatWasAccepted) {
  QelLog* log = StartFromScene();
  ASSERT_NE(log, nullptr);
  // The component is still questioned after the engine reset, through this handle and not through
  // the raw pointer.
  auto kept = QelLog::GetInstance();
  const std::string path = log->FilePath();
  ASSERT_TRUE(log->Flush());  // the writer now waits for entries
  EXPECT_TRUE(ProcessHoldsOpen(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log::Info("last words " + std::to_string(t) + "/" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  Log::Info("final main line");
  E().Reset();  // destroys every object, the log's too, with no flush first

  EXPECT_FALSE(kept->IsRunning());
  EXPECT_FALSE(ProcessHoldsOpen(path));
  const std::string text = ReadAll(path);
  // Three threads with 200 entries each, accepted before the reset and never flushed by the test.
  EXPECT_EQ(CountOf(text, "\tlast words "), 600);
  EXPECT_EQ(CountOf(text, "\tfinal main line\n"), 1);

  // From here on entries are dropped: the file must stay byte for byte what it was at the close.
  Log::Info("after close");
  kept->Output("after close by output", "", LogType::Log);
  EXPECT_FALSE(kept->Flush(std::chrono::milliseconds(0)));
  kept->Close();  // a second close is harmless
  EXPECT_EQ(ReadAll(path), text);
}

// The pinned clock gives both logs the same file name, as two starts within one second would.
TEST_F(QelLogTest, SameSecondRestartReplacesTheFileWithoutFollowingALink) {
  const std::string outside = (_dir.Path() / "outside.txt").string();
  std::ofstream(outside) << "keep me";
  fs::create_directories(Persistent() + "/Logs");
  // The link has to be in place before the log starts, because it sits exactly where the log will
  // create its file.
  fs::create_symlink(outside, ExpectedPath());

  QelLog* first = QelLog::Inst();
  ASSERT_TRUE(first->IsRunning());
  EXPECT_EQ(ReadAll(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(ExpectedPath()));
  Log::Info("first run");
  ASSERT_TRUE(first->Flush());
  // The first log must be gone before the next Inst call, which then makes a new component.
  E().DestroyImmediate(first->GetSceneObject());

  QelLog* second = QelLog::Inst();
  ASSERT_NE(second, first);
  ASSERT_TRUE(second->IsRunning());
  EXPECT_EQ(second->FilePath(), ExpectedPath());
  Log::Info("second run");
  ASSERT_TRUE(second->Flush());
  const std::string text = ReadAll(ExpectedPath());
  // Searched without the leading tab so that any remnant counts: the second start replaces the
  // file and does not append.
  EXPECT_EQ(CountOf(text, "first run"), 0);
  EXPECT_EQ(CountOf(text, "\tsecond run\n"), 1);
}

TEST_F(QelLogTest, LoggingFromInsideAListenerNeitherDeadlocksNorDuplicates) {
  QelLog* log = QelLog::Inst();
  // Another listener answers "ping" with a log line of its own and a flush,
  // both from inside the engine's listener call, on whatever thread logged.
  const int id = Log::AddThreadedListener([log](const std::string& m, const std::string&, LogType) {
    // The prefix test also ends the recursion: the answer starts with "pong ", so this listener
    // ignores its own line. "ping main" loses five characters and becomes "pong main".
    if (m.rfind("ping ", 0) == 0) {
      Log::Warning("pong " + m.substr(5));
      log->Flush();
    }
  });
  Log::Info("ping main");
  std::thread([] { Log::Info("ping worker"); }).join();
  Log::RemoveListener(id);
  ASSERT_TRUE(log->Flush());
  const std::string text = FileText();
  for (const char* what : {"ping main", "pong main", "ping worker", "pong worker"})
    EXPECT_EQ(CountOf(text, std::string("\t") + what + "\n"), 1) << what;
}

TEST_F(QelLogTest, UnopenableFileIsALoggedErrorAndNothingRuns) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // Each preparation blocks the open differently: a parent that cannot be a folder, a folder where
  // the file belongs, and a log folder that is only a link.
  const std::vector<Case> cases = {
      {"folder under a plain file",
       [this] {
         const std::string blocker = (_dir.Path() / "blocker").string();
         std::ofstream(blocker) << "x";
         Device::SetPersistentDataPath(blocker + "/persistent");
       }},
      {"a folder holds the file's name",
       [this] { fs::create_directories(ExpectedPath() + "/inside"); }},
      // Whoever planted the link would get the log written where they chose.
      {"the log folder is a symbolic link",
       [this] {
         fs::create_directories(_dir.Path() / "elsewhere");
         fs::create_directories(Persistent());
         fs::create_symlink(_dir.Path() / "elsewhere", Persistent() + "/Logs");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the case before: its component, the data path the first case moves, and its leftovers
    // on disk. Removing the tree deletes a link itself and not what it points to, so "elsewhere"
    // lasts until the final check.
    E().Reset();
    Device::SetPersistentDataPath((_dir.Path() / "persistent").string());
    fs::remove_all(_dir.Path() / "persistent");
    Logs().Clear();
    c.prepare();
    QelLog* log = QelLog::Inst();
    // A failed open still yields a component that knows its file path; it just does not run, and
    // entries given to it vanish quietly.
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(Logs().Contains(LogType::Error, "QelLog: cannot open the log file '" + log->FilePath() + "'"));
    EXPECT_FALSE(log->IsRunning());
    Log::Info("goes nowhere");
    log->Output("nor this", "", LogType::Error);
    EXPECT_FALSE(log->Flush(std::chrono::milliseconds(0)));
    E().DestroyImmediate(log->GetSceneObject());  // closing a writer that never ran
  }
  EXPECT_TRUE(fs::is_empty(_dir.Path() / "elsewhere"));
}

// A logging thread does not wait for the disk: with the writer held inside its
// write, the main thread goes on logging, and every entry still lands in
// order once the write ends.
TEST_F(QelLogTest, LoggingGoesOnWhileTheWriterIsAtTheDisk) {
  std::mutex m;
  std::condition_variable cv;
  bool inWrite = false, released = false, timedOut = false;
  // Installed before the log exists so that it catches the very first write. The wait gives up the
  // mutex, which lets the main thread take it to see `inWrite` and later set `released`.
  QelLog::SetBeforeWriteHookForTest([&] {
    std::unique_lock lock(m);
    if (inWrite) return;  // hold the first write only
    inWrite = true;
    cv.notify_all();
    // Ends early once the main thread has logged; a logger stuck behind this
    // write would make it run out.
    timedOut = !cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
  });
  QelLog* log = QelLog::Inst();
  Log::Info("first");
  {
    std::unique_lock lock(m);
    // Only once the writer is known to be held do the next entries prove anything about logging
    // during a write.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inWrite; }));
  }
  for (int i = 0; i < 100; ++i) Log::Info("during " + std::to_string(i));
  std::thread([] { Log::Write(LogType::Error, "from a worker", "stack"); }).join();
  {
    // The flag changes under the mutex, so the held writer cannot check it, miss the notification
    // and then sleep.
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(log->Flush());
  // The hook refers to locals of this test, so it is taken out before they go, and after the flush
  // has seen the writes through.
  QelLog::SetBeforeWriteHookForTest({});
  EXPECT_FALSE(timedOut);
  std::string expected = "03/07/2024 09:05:00\tfirst\n";
  for (int i = 0; i < 100; ++i) expected += "03/07/2024 09:05:00\tduring " + std::to_string(i) + "\n";
  expected += kDashes + "\n03/07/2024 09:05:00\tfrom a worker\nstack\n" + kDashes;
  EXPECT_EQ(FileText(), expected);
}

// Makes every write past the file's current size fail, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default this signal ends the process. Ignored, a write past the limit fails with an error
    // the writer can handle.
    _oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &_old);
    rlimit lim = _old;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again. The limit holds for the whole process, so the scope should stay short.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() { Lift(); }
  void Lift() {
    // Lets an early Lift be followed by the destructor without restoring twice.
    if (_lifted) return;
    _lifted = true;
    ::setrlimit(RLIMIT_FSIZE, &_old);
    ::signal(SIGXFSZ, _oldHandler);
  }

 private:
  rlimit _old{};
  void (*_oldHandler)(int) = nullptr;
  bool _lifted = false;
};

TEST_F(QelLogTest, FailedWritesAreReportedOnceDroppedAndWritingResumes) {
  QelLog* log = QelLog::Inst();
  Log::Info("before the failure");
  ASSERT_TRUE(log->Flush());
  // Taken after the flush, so it is the final size so far; as the limit, it leaves no room for
  // even one more byte.
  const auto size = fs::file_size(log->FilePath());
  {
    FileSizeLimit full(size);
    for (int i = 0; i < 50; ++i) Log::Info("dropped " + std::to_string(i));
    std::thread([] { Log::Write(LogType::Error, "dropped from a worker", "stack"); }).join();
    // Still inside the limit's scope: it makes the writer try the 51 entries while writes fail.
    // Lifting the limit sooner could let some of them reach the file.
    EXPECT_FALSE(log->Flush());
  }
  Log::Info("after the failure");
  ASSERT_TRUE(log->Flush());
  EXPECT_TRUE(log->IsRunning());
  const std::string text = FileText();
  EXPECT_EQ(text.rfind(std::string("03/07/2024 09:05:00\tbefore the failure\n"), 0), 0u);
  EXPECT_EQ(CountOf(text, "\tdropped"), 0);
  EXPECT_EQ(CountOf(text, "\tafter the failure\n"), 1);
  // One report for the whole run of failures, looked up in the captured engine log and not in the
  // file.
  EXPECT_EQ(Logs().Count("QelLog: writing the log file failed"), 1);
}

}  // namespace
