/*
 * Checks how the replies of three time services become whole seconds, with one local HTTPS server
 * answering for them all. The fixture points the settings at that server; a test sets the reply
 * with Serve, sends the request with Ask and pumps until the callback has its number. Unusable
 * replies give -1. The last test calls the text parsers directly, without server or engine.
 */
#include "core/QelServerTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/QelSettings.h"
#include "platform/http/HttpClient.h"
#include "support/EngineFixture.h"
#include "support/LoopbackServer.h"
#include "support/ProcessState.h"

using namespace qel;
using qel::engine::LogType;
using qel::testing::LoopbackServer;
using qel::testing::PumpUntil;

namespace {

enum class Service { A, B, C };

// The test settings with the three services' bases and the certificate of the
// loopback server (every service is this one HTTPS server).
void LoadSettings(const std::string& base, const std::string& caFile, bool withBases = true) {
  std::ifstream in(QEL_FIXTURES_DIR "/settings.json");
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str());
  // Without this step the base settings stay as the fixture file has them, which is what the test
  // for a missing base needs.
  if (withBases) {
    j["SERVER_TIME_A_BASE"] = base;
    j["SERVER_TIME_B_BASE"] = base;
    j["SERVER_TIME_C_BASE"] = base;
  }
  j["HTTP_CA_FILE"] = caFile;
  QelSettings::LoadFromText(j.dump(), "server-time test settings");
}

class ServerTimeTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    http::Client::ResetDefaults();
    // Runs on the server's side while the test thread changes the reply, so both go through the
    // mutex.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(_mutex);
      // Service A's path must name the right API in its query; otherwise the reply is a 400, and
      // the wrong request shows up as -1 in the test.
      if (req.path == "/rest/api3.do" && req.get_param_value("api") != "mtop.common.getTimestamp") {
        res.status = 400;
        return;
      }
      res.status = _status;
      if (!_body.empty()) res.set_content(_body, "application/json");
    };
    for (const char* path : {"/rest/api3.do", "/api/server/_stm", "/gettimestamp"}) _server.Get(path, handler);
    _server.Start();
    LoadSettings(_server.BaseUrl(), _server.CaFile());
  }
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Core>();
    EngineTest::TearDown();
  }

  // The reply stays in force until the next call, so set it before asking.
  void Serve(int status, std::string body) {
    std::lock_guard lock(_mutex);
    _status = status;
    _body = std::move(body);
  }
  static void Ask(Service s, QelServerTime::Callback cb) {
    switch (s) {
      case Service::A: QelServerTime::GetTaobaoTimestamp(std::move(cb)); break;
      case Service::B: QelServerTime::GetPinduoduoTimestamp(std::move(cb)); break;
      case Service::C: QelServerTime::GetXiaomiTimestamp(std::move(cb)); break;
    }
  }
  // The one value the callback received.
  std::int32_t AskAndWait(Service s) {
    // A list and not a single value, so that a second call of the callback would be seen.
    std::vector<std::int32_t> got;
    Ask(s, [&](std::int32_t v) { got.push_back(v); });
    EXPECT_TRUE(PumpUntil([&] { return !got.empty(); }));
    // Extra frames after the first answer give a wrong second call the chance to arrive.
    E().StepFrames(2);
    EXPECT_EQ(got.size(), 1u);
    // The value -2 stands apart from the -1 of a failed request, so a callback that never came is
    // not taken for one.
    return got.empty() ? -2 : got[0];
  }

  LoopbackServer _server{true};
  std::mutex _mutex;
  int _status = 200;
  std::string _body;
};

TEST_F(ServerTimeTest, RepliesOfTheThreeServices) {
  struct Case {
    const char* name;
    Service service;
    int status;
    std::string body;
    std::int32_t expected;
    // One line for a failed request, for text that is not JSON, or for a field of the wrong type.
    // A missing or null field, an empty body, or text the number parse refuses gives -1 without a
    // line.
    int errorLines;
  };
  // For A and B the text must be exactly 13 characters, blanks and sign included, and is parsed
  // whole before the division by 1000. So a blank, 70000000099 and a tab make 13 and give
  // 70000000; cutting off the last three characters first would give 700000000. Results must fit
  // 32 bits: 2147483647999 still passes, 2147483648000 does not. C has no length rule and no
  // division, but needs exactly one equals sign.
  const std::vector<Case> cases = {
      // Service A: {"data":{"t":"<ms>"}}; the fraction of a second is cut, not rounded.
      {"A 13 digits", Service::A, 200, R"({"api":"mtop.common.getTimestamp","v":"*","ret":["SUCCESS::ok"],"data":{"t":"1700000000999"}})", 1700000000, 0},
      {"A last 32-bit second", Service::A, 200, R"({"data":{"t":"2147483647999"}})", 2147483647, 0},
      {"A past 32 bits", Service::A, 200, R"({"data":{"t":"2147483648000"}})", -1, 0},
      {"A 12 digits", Service::A, 200, R"({"data":{"t":"170000000099"}})", -1, 0},
      {"A 14 digits", Service::A, 200, R"({"data":{"t":"17000000009990"}})", -1, 0},
      {"A 13 not digits", Service::A, 200, R"({"data":{"t":"17000000x0999"}})", -1, 0},
      // Read by the standard integer parse: a sign and surrounding blanks count.
      {"A plus sign", Service::A, 200, R"({"data":{"t":"+700000000999"}})", 700000000, 0},
      {"A minus sign", Service::A, 200, R"({"data":{"t":"-000001000999"}})", -1000, 0},
      {"A blanks around", Service::A, 200, R"({"data":{"t":" 70000000099\t"}})", 70000000, 0},
      {"A blank then sign", Service::A, 200, R"({"data":{"t":" -70000000099"}})", -70000000, 0},
      {"A blank inside", Service::A, 200, R"({"data":{"t":"7000000 00999"}})", -1, 0},
      {"A sign after blank digits", Service::A, 200, R"({"data":{"t":"70000000099 -"}})", -1, 0},
      {"A two signs", Service::A, 200, R"({"data":{"t":"+-70000000099"}})", -1, 0},
      {"A only blanks", Service::A, 200, R"({"data":{"t":"             "}})", -1, 0},
      {"A t empty", Service::A, 200, R"({"data":{"t":""}})", -1, 0},
      {"A t null", Service::A, 200, R"({"data":{"t":null}})", -1, 0},
      {"A data missing", Service::A, 200, R"({"ret":["FAIL"]})", -1, 0},
      {"A data not an object", Service::A, 200, R"({"data":"t"})", -1, 1},
      {"A t a number", Service::A, 200, R"({"data":{"t":1700000000999}})", -1, 1},
      {"A not json", Service::A, 200, "<html>busy</html>", -1, 1},
      {"A empty body", Service::A, 200, "", -1, 0},
      {"A status 500", Service::A, 500, R"({"data":{"t":"1700000000999"}})", -1, 1},
      // Service B: {"server_time":"<ms>"}.
      {"B 13 digits", Service::B, 200, R"({"server_time":"1700000000999","other":1})", 1700000000, 0},
      {"B missing", Service::B, 200, R"({"time":"1700000000999"})", -1, 0},
      {"B 13 not digits", Service::B, 200, R"({"server_time":"abcdefghijklm"})", -1, 0},
      {"B blanks and sign", Service::B, 200, R"({"server_time":"  +1700000000"})", 1700000, 0},
      {"B a number", Service::B, 200, R"({"server_time":1700000000999})", -1, 1},
      {"B past 32 bits", Service::B, 200, R"({"server_time":"9999999999999"})", -1, 0},
      {"B status 404", Service::B, 404, "", -1, 1},
      // Service C: "name=seconds", the seconds as they are.
      {"C name=seconds", Service::C, 200, "t=1700000000", 1700000000, 0},
      {"C blanks around", Service::C, 200, "t= 1700000000 \r\n", 1700000000, 0},
      {"C first piece ignored", Service::C, 200, "=42", 42, 0},
      {"C no =", Service::C, 200, "1700000000", -1, 0},
      {"C two =", Service::C, 200, "t=1=2", -1, 0},
      {"C nothing after =", Service::C, 200, "t=", -1, 0},
      {"C not a number", Service::C, 200, "t=12ab", -1, 0},
      {"C past 32 bits", Service::C, 200, "t=2147483648", -1, 0},
      {"C empty", Service::C, 200, "", -1, 0},
      {"C status 500", Service::C, 500, "t=1700000000", -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _log->Clear();
    Serve(c.status, c.body);
    EXPECT_EQ(AskAndWait(c.service), c.expected);
    const auto errors = _log->Messages(LogType::Error);
    EXPECT_EQ(static_cast<int>(errors.size()), c.errorLines);
    for (const auto& e : errors) {
      EXPECT_EQ(e.rfind("反序列化网络数据失败: ", 0), 0u) << e;
      // Services A and B go through the record form, which names the URL.
      EXPECT_EQ(e.find("\n URL: ") != std::string::npos, c.service != Service::C) << e;
    }
  }
  // One request for each case, the failing ones included: nothing is retried here.
  EXPECT_EQ(_server.RequestCount(), static_cast<int>(cases.size()));
}

TEST_F(ServerTimeTest, FailuresGiveMinusOne) {
  for (Service s : {Service::A, Service::B, Service::C}) {
    SCOPED_TRACE(static_cast<int>(s));
    // Unreachable: a port nobody listens on any more.
    int closedPort = 0;
    {
      // The inner scope ends the server and leaves its port number behind.
      LoopbackServer gone;
      gone.Start();
      closedPort = gone.Port();
    }
    LoadSettings("https://127.0.0.1:" + std::to_string(closedPort), _server.CaFile());
    _log->Clear();
    EXPECT_EQ(AskAndWait(s), -1);
    EXPECT_EQ(_log->Messages(LogType::Error).size(), 1u);

    // No base configured: one line naming the setting, no request.
    LoadSettings("", _server.CaFile(), false);
    _log->Clear();
    // Compared again at the end of the round, so it covers both the missing base and the refused
    // certificate.
    const int before = _server.RequestCount();
    std::vector<std::int32_t> got;
    Ask(s, [&](std::int32_t v) { got.push_back(v); });
    // Nothing is pumped between the call and this check, so the -1 arrives inside the call itself.
    EXPECT_EQ(got, std::vector<std::int32_t>{-1});
    ASSERT_EQ(_log->Messages(LogType::Error).size(), 1u);
    EXPECT_NE(_log->Messages(LogType::Error)[0].find("_BASE"), std::string::npos);

    // The certificate not trusted: a failed request like any other.
    LoadSettings(_server.BaseUrl(), "");
    _log->Clear();
    // A reply that would give service C the value 1, so an answer that got through would not look
    // like the failure.
    Serve(200, "t=1");
    EXPECT_EQ(AskAndWait(s), -1);
    EXPECT_EQ(_log->Messages(LogType::Error).size(), 1u);
    // The TLS handshake fails before any HTTP request is sent, so the server counts none.
    EXPECT_EQ(_server.RequestCount(), before);
    LoadSettings(_server.BaseUrl(), _server.CaFile());
  }
}

TEST_F(ServerTimeTest, ANullCallbackStillAsksAndAThrowingOneIsNotCalledAgain) {
  // One body serves both services, as each reads its own key and ignores the other.
  Serve(200, R"({"data":{"t":"1700000000000"},"server_time":"1700000000000"})");
  for (Service s : {Service::A, Service::B}) Ask(s, nullptr);
  // With no callback to wait for, the end is told by both requests having arrived and none being
  // in flight.
  ASSERT_TRUE(PumpUntil([&] { return _server.RequestCount() == 2 && http::Client::InFlight() == 0; }));
  E().StepFrames(2);
  EXPECT_TRUE(_log->Messages(LogType::Error).empty());

  int calls = 0;
  // The throw must not be treated as a failed request, which would call the callback a second time
  // with -1. It ends up in the log as one unhandled exception instead.
  Ask(Service::A, [&](std::int32_t) {
    ++calls;
    throw std::runtime_error("time handler broke");
  });
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  E().StepFrames(3);
  EXPECT_EQ(calls, 1);
  const auto unhandled = _log->Messages(LogType::Exception);
  ASSERT_EQ(unhandled.size(), 1u);
  EXPECT_NE(unhandled[0].find("time handler broke"), std::string::npos);
}

TEST_F(ServerTimeTest, CallsInFlightTogetherEachGetTheirOwnAnswer) {
  Serve(200, R"({"data":{"t":"1600000000500"},"server_time":"1500000000500"})");
  std::vector<std::pair<char, std::int32_t>> got;
  // The three calls are made before any pumping, so they overlap. A and B get different seconds,
  // so a swapped answer would show.
  Ask(Service::A, [&](std::int32_t v) { got.emplace_back('A', v); });
  Ask(Service::B, [&](std::int32_t v) { got.emplace_back('B', v); });
  Ask(Service::A, [&](std::int32_t v) { got.emplace_back('a', v); });
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
  // The order of arrival is not fixed. Sorting by character puts the capitals first: A, B, then a.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<char, std::int32_t>>{{'A', 1600000000}, {'B', 1500000000}, {'a', 1600000000}}));
}

TEST(ServerTimeRules, TextRules) {
  // Zero is a proper result, distinct from the -1 of a refused text.
  EXPECT_EQ(QelServerTime::SecondsFromMillisText("0000000000000"), 0);
  EXPECT_EQ(QelServerTime::SecondsFromMillisText("0000000001999"), 1);
  EXPECT_EQ(QelServerTime::SecondsFromMillisText("-999999999999"), -999999999);
  // -1999 / 1000 cut toward zero is -1, the same number that marks a failure, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(QelServerTime::SecondsFromMillisText("-000000001999"), -1) << "cut toward zero";
  // Four blank characters and nine digits make the 13; carriage return, line feed, vertical tab
  // and form feed all count as blanks.
  EXPECT_EQ(QelServerTime::SecondsFromMillisText("\r\n\v\f000005000"), 5);
  EXPECT_EQ(QelServerTime::SecondsFromMillisText(" 1700000000999"), -1) << "14 characters";
  EXPECT_EQ(QelServerTime::SecondsFromNameValueText("x=-5"), -5);
  // The largest value that fits; one more is refused in the table above.
  EXPECT_EQ(QelServerTime::SecondsFromNameValueText("x=2147483647"), 2147483647);
}

}  // namespace
