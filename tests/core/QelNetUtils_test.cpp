/*
 * Checks a GET that retries, against a local server. Run starts the call, pumps until the task
 * ends and returns its result, and the server's request count and the captured log lines then show
 * how many tries were made and how they ended. Non-empty text ends the tries at once, while a
 * failure or an empty reply uses up another one.
 */
#include "core/QelNetUtils.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/http/HttpClient.h"
#include "support/EngineFixture.h"
#include "support/LoopbackServer.h"
#include "support/ProcessState.h"

using namespace qel;
using qel::engine::LogType;
using qel::testing::LoopbackServer;
using qel::testing::PumpUntil;

namespace {

class NetUtilsTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    http::Client::ResetDefaults();
    // "/flaky" fails `_failures` times, then answers "payload".
    _server.Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
      // With `_failures` at 1 the first request reads 1 and fails, and the second reads 0 and
      // succeeds. The count goes on below zero, so a test sets it afresh.
      if (_failures-- > 0) {
        res.status = 500;
        return;
      }
      res.set_content("payload", "text/plain");
    });
    _server.Reply("/empty", 200, "");
    _server.Start();
  }
  std::optional<std::string> Run(const std::optional<std::string>& url, int tryCount, bool* atOnce = nullptr) {
    auto task = QelNetUtils::Get(url, tryCount);
    // Read before any pumping, so true means the task had already finished when Get returned.
    if (atOnce) *atOnce = task.IsDone();
    EXPECT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    // Running out of tries is still a normal completion; the missing value alone tells of the
    // failure.
    EXPECT_TRUE(task.IsCompletedSuccessfully());
    return task.Result();
  }
  // The request and failure lines, in order, as "I:<text>" or "E:<text>".
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& e : _log->Entries())
      if (e.type == LogType::Log || e.type == LogType::Error)
        out.push_back((e.type == LogType::Error ? "E:" : "I:") + e.message);
    return out;
  }

  LoopbackServer _server;
  std::atomic<int> _failures{0};
};

TEST_F(NetUtilsTest, BadArgumentsMakeNoRequest) {
  const std::string url = _server.Url("/flaky");
  // A null URL and an empty one give the same line, with nothing before the comma.
  const std::vector<std::tuple<std::optional<std::string>, int, std::string>> cases = {
      {url, 0, url + ", tryCount: 0"},
      {url, -3, url + ", tryCount: -3"},
      {std::string(), 2, ", tryCount: 2"},
      {std::nullopt, 2, ", tryCount: 2"},
  };
  for (const auto& [u, tries, tail] : cases) {
    _log->Clear();
    bool atOnce = false;
    EXPECT_EQ(Run(u, tries, &atOnce), std::nullopt);
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"E:URL is null or tryCount < 1; URL: " + tail}));
  }
  EXPECT_EQ(_server.RequestCount(), 0);
}

// Tries are numbered from 1 in both kinds of line.
TEST_F(NetUtilsTest, AFailureThenASuccessStopsAtTheSuccess) {
  _failures = 1;
  const std::string url = _server.Url("/flaky");
  EXPECT_EQ(Run(url, 3), "payload");
  EXPECT_EQ(_server.RequestCount(), 2);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "I:GET 网络请求: " + url + ", tryCount: 3, now: 1",
                         "E:Net Get Request Failed: " + url + ", ReqIndex: 1",
                         "I:GET 网络请求: " + url + ", tryCount: 3, now: 2",
                     }));
}

TEST_F(NetUtilsTest, AttemptCountsAndWhatIsLeftAtTheEnd) {
  struct Case {
    const char* name;
    std::string url;
    int tries, failures;
    std::optional<std::string> expected;
    int requests, requestLines, failureLines;
  };
  // An empty 200 reply is retried but is no failure: three requests, no failure line, and an empty
  // string at the end instead of nullopt. A URL that cannot be requested still logs both lines for
  // each try, though the server sees nothing.
  const std::vector<Case> cases = {
      {"every reply empty", _server.Url("/empty"), 3, 0, "", 3, 3, 0},
      {"malformed url", "http://bad host/", 2, 0, std::nullopt, 0, 2, 2},
      {"refused scheme", "file:///etc/passwd", 2, 0, std::nullopt, 0, 2, 2},
      {"one try only", _server.Url("/flaky"), 1, 5, std::nullopt, 1, 1, 1},
      {"every try fails", _server.Url("/flaky"), 3, 5, std::nullopt, 3, 3, 3},
      {"first try good", _server.Url("/flaky"), 4, 0, "payload", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _log->Clear();
    _failures = c.failures;
    // The server's count runs on through the table, so each case compares the difference.
    const int before = _server.RequestCount();
    EXPECT_EQ(Run(c.url, c.tries), c.expected);
    EXPECT_EQ(_server.RequestCount() - before, c.requests);
    int requestLines = 0, failureLines = 0;
    for (const auto& line : Lines()) {
      requestLines += line.rfind("I:GET 网络请求: ", 0) == 0;
      failureLines += line.rfind("E:Net Get Request Failed: ", 0) == 0;
    }
    EXPECT_EQ(requestLines, c.requestLines);
    EXPECT_EQ(failureLines, c.failureLines);
    // The sum leaves no room for an info or error line of another kind.
    EXPECT_EQ(static_cast<int>(Lines().size()), c.requestLines + c.failureLines);
  }
}

}  // namespace
