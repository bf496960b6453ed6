#include "core/QelHttpNetClient.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/EngineFixture.h"
#include "support/LoopbackServer.h"
#include "support/ProcessState.h"

using namespace qel;
using qel::engine::LogType;
using qel::testing::LoopbackServer;
using qel::testing::PumpUntil;

namespace {

struct Probe {
  std::optional<std::string> name;
  std::int32_t n = 0;
  bool operator==(const Probe&) const = default;
};

}  // namespace

template <>
struct qel::JsonMap<Probe> {
  static constexpr const char* Name = "Probe";
  static constexpr auto Fields = std::make_tuple(JsonKey("name", &Probe::name), JsonKey("n", &Probe::n));
};

namespace {

const std::string kJson = R"({"name":"qel","n":3})";
// A reply that fits Probe but carries a member nested 20,000 deep.
const std::string kDeepJson =
    R"({"name":"qel","n":3,"extra":)" + std::string(20000, '[') + std::string(20000, ']') + "}";

std::string PngHeader(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xff);
  return s + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

// What one case expects: a value (or null), how many error lines start with
// `logPrefix`, a fragment of the failure text, and whether the call had already
// completed when it returned.
struct Case {
  std::string name;
  std::optional<std::string> path;  // null: a null url; "!..." : the text as the url itself
  std::optional<std::string> expected = std::nullopt;
  const char* failure = nullptr;
  bool completesAtOnce = false;
  double timeout = 0;  // seconds; 0: the service's 5 s
};

class HttpNetClientTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    http::Client::ResetDefaults();
    _server.Reply("/ok", 200, kJson, "application/json");
    _server.Reply("/empty204", 204, "");
    _server.Reply("/empty200", 200, "");
    _server.Reply("/nm", 304, "");
    _server.Reply("/missing", 404, "nope");
    _server.Reply("/broken", 500, "err");
    _server.Reply("/text", 200, "not json");
    _server.Reply("/png", 200, PngHeader(64, 32), "image/png");
    _server.Reply("/jsonnull", 200, "null", "application/json");
    _server.Reply("/deep", 200, kDeepJson, "application/json");
    auto hang = [this](const httplib::Request&, httplib::Response& res) {
      _server.WaitAtGate();
      res.set_content("late", "text/plain");
    };
    _server.Get("/hang", hang);
    _server.Post("/hang", hang);
    for (const char* path : {"/ok", "/empty204", "/nm", "/missing", "/broken", "/text", "/deep"})
      _server.Post(path, [path](const httplib::Request& req, httplib::Response& res) {
        const std::string p = path;
        res.status = p == "/ok" || p == "/text" ? 200 : p == "/empty204" ? 204 : p == "/nm" ? 304 : p == "/missing" ? 404 : 500;
        if (p == "/ok") res.set_content(req.body, "application/json");
        if (p == "/text") res.set_content("not json", "text/plain");
        if (p == "/deep") {
          res.status = 200;
          res.set_content(kDeepJson, "application/json");
        }
      });
    _server.Start();
    _client = QelHttpNetClient::Inst();
  }
  void TearDown() override {
    _server.OpenGate();
    EngineTest::TearDown();
  }

  std::optional<std::string> UrlOf(const Case& c) const {
    if (!c.path) return std::nullopt;
    if ((*c.path)[0] == '!') return c.path->substr(1);
    return _server.Url(*c.path);
  }

  // Error lines, and the ones starting with `prefix`.
  std::vector<std::string> Errors() const { return _log->Messages(LogType::Error); }
  void ExpectOneFailureLine(const Case& c, const std::string& prefix, const std::string& suffix = "") {
    const auto errors = Errors();
    if (!c.failure) {
      EXPECT_TRUE(errors.empty()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
      return;
    }
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << c.name << ": " << errors[0];
    EXPECT_NE(errors[0].find(c.failure), std::string::npos) << c.name << ": " << errors[0];
    if (!suffix.empty()) {
      ASSERT_GE(errors[0].size(), suffix.size());
      EXPECT_EQ(errors[0].substr(errors[0].size() - suffix.size()), suffix) << c.name;
    }
  }
  void Prepare(const Case& c) {
    _log->Clear();
    http::Client::SetDefaultTimeout(c.timeout > 0 ? c.timeout : 5.0);
  }

  LoopbackServer _server;
  QelHttpNetClient* _client = nullptr;
};

// Cases every text form shares; the JSON and POST forms add their own.
std::vector<Case> TextCases() {
  return {
      {"200", "/ok", kJson},
      {"204 empty", "/empty204", ""},
      {"200 empty", "/empty200", ""},
      {"304", "/nm", ""},
      {"404", "/missing", std::nullopt, "HTTP 404"},
      {"500", "/broken", std::nullopt, "HTTP 500"},
      {"not json", "/text", "not json"},
      {"malformed url", "!http://bad host/x", std::nullopt, "InvalidUri", true},
      {"malformed user-info", "!http://a b@127.0.0.1/x", std::nullopt, "InvalidUri", true},
      {"null url", std::nullopt, std::nullopt, "url is null", true},
      {"file url", "!file:///etc/passwd", std::nullopt, "UnsupportedScheme", true},
      {"time-out", "/hang", std::nullopt, "Timeout", false, 0.3},
  };
}

TEST_F(HttpNetClientTest, InitOnCreateSetsKeepAliveOffAndFiveSeconds) {
  EXPECT_FALSE(http::Client::DefaultKeepAlive());
  EXPECT_EQ(http::Client::DefaultTimeout(), 5.0);
  auto a = QelHttpNetClient::MakeRequest(_server.Url("/ok"), http::Method::Get);
  auto b = QelHttpNetClient::MakeRequest(_server.Url("/ok"), http::Method::Post);
  EXPECT_FALSE(a->DisableCache());  // GETs may use the client's cache
  EXPECT_TRUE(b->DisableCache());
  EXPECT_FALSE(a->KeepAlive());
}

TEST_F(HttpNetClientTest, GetTextCases) {
  for (const auto& c : TextCases()) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    auto task = _client->GetText(UrlOf(c));
    EXPECT_EQ(task.IsDone(), c.completesAtOnce);
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    ASSERT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_EQ(task.Result(), c.expected);
    ExpectOneFailureLine(c, "反序列化网络数据失败: ");
  }
}

TEST_F(HttpNetClientTest, GetRecordCases) {
  struct RecordCase {
    Case c;
    std::optional<Probe> expected;
  };
  std::vector<RecordCase> cases;
  for (auto c : TextCases()) {
    std::optional<Probe> value;
    if (c.name == "200") value = Probe{"qel", 3};
    if (c.name == "not json") {
      c.failure = "JsonSyntaxError";  // logged like a failed request
      value.reset();
    }
    cases.push_back({c, value});
  }
  cases.push_back({{"json null", "/jsonnull"}, std::nullopt});  // no record, and nothing to log
  cases.push_back({{"nested past the cap", "/deep", std::nullopt, "nested deeper than 512 levels"}, std::nullopt});
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    const auto url = UrlOf(c);
    auto task = _client->Get<Probe>(url);
    EXPECT_EQ(task.IsDone(), c.completesAtOnce);
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    EXPECT_EQ(task.Result(), expected);
    // The URL follows on its own line, after one blank, without its user-info.
    ExpectOneFailureLine(c, "反序列化网络数据失败: ", "\n URL: " + http::RedactUrl(url.value_or("")));
  }
}

TEST_F(HttpNetClientTest, PostRecordCases) {
  struct PostCase {
    Case c;
    Probe sent;
    std::optional<Probe> expected;
  };
  const Probe probe{"qel", 3};
  const Probe unwritable{std::string("bad \xFF text"), 1};  // not UTF-8: the JSON writer refuses it
  const std::vector<PostCase> cases = {
      {{"200 echo", "/ok"}, probe, probe},
      {{"204 empty", "/empty204"}, probe, std::nullopt},
      {{"304", "/nm"}, probe, std::nullopt},
      {{"404", "/missing", std::nullopt, "HTTP 404"}, probe, std::nullopt},
      {{"500", "/broken", std::nullopt, "HTTP 500"}, probe, std::nullopt},
      {{"not json", "/text", std::nullopt, "JsonSyntaxError"}, probe, std::nullopt},
      {{"malformed url", "!http://[::1/x", std::nullopt, "InvalidUri", true}, probe, std::nullopt},
      {{"null url", std::nullopt, std::nullopt, "url is null", true}, probe, std::nullopt},
      {{"file url", "!file:///etc/passwd", std::nullopt, "UnsupportedScheme", true}, probe, std::nullopt},
      {{"unwritable", "/ok", std::nullopt, "JsonError", true}, unwritable, std::nullopt},
      {{"reply nested past the cap", "/deep", std::nullopt, "nested deeper than 512 levels"}, probe, std::nullopt},
  };
  for (const auto& [c, sent, expected] : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    const int before = _server.RequestCount();
    auto task = _client->Post<Probe, Probe>(UrlOf(c), sent);
    EXPECT_EQ(task.IsDone(), c.completesAtOnce);
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    EXPECT_EQ(task.Result(), expected);
    ExpectOneFailureLine(c, "反序列化网络数据失败: ");
    EXPECT_EQ(_server.RequestCount() - before, c.completesAtOnce ? 0 : 1);
  }
  const auto seen = _server.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].body, kJson);
  EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");

  // A value to post nested past the cap is refused before anything is sent.
  Json deep = Json::array();
  for (int i = 0; i < 20000; ++i) deep = Json::array({std::move(deep)});
  Logs().Clear();
  const int before = _server.RequestCount();
  auto task = _client->Post<Json, Probe>(_server.Url("/ok"), std::move(deep));
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result(), std::nullopt);
  ExpectOneFailureLine({"post nested past the cap", "/ok", std::nullopt, "nested deeper than 512 levels"},
                       "反序列化网络数据失败: ");
  EXPECT_EQ(_server.RequestCount(), before);
}

TEST_F(HttpNetClientTest, DownloadImageCases) {
  const std::vector<Case> cases = {
      {"png", "/png", "64x32"},
      {"404", "/missing", std::nullopt, "HTTP 404"},
      {"not an image", "/text", std::nullopt, "Decode"},
      {"empty", "/empty200", std::nullopt, "Decode"},
      {"malformed url", "!not a url", std::nullopt, "InvalidUri", true},
      {"null url", std::nullopt, std::nullopt, "url is null", true},
      {"file url", "!file:///etc/passwd", std::nullopt, "UnsupportedScheme", true},
      {"time-out", "/hang", std::nullopt, "Timeout", false, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    auto task = _client->DownloadImage(UrlOf(c));
    EXPECT_EQ(task.IsDone(), c.completesAtOnce);
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    const auto tex = task.Result();
    if (c.expected)
      EXPECT_EQ(std::to_string(tex->Width()) + "x" + std::to_string(tex->Height()), *c.expected);
    else
      EXPECT_FALSE(tex);
    ExpectOneFailureLine(c, "EXCEPTION: ");

    // The callback form: the same result, no second log line.
    _log->Clear();
    int calls = 0;
    engine::Ref<engine::Texture> got;
    _client->DownloadImageAsync(UrlOf(c), [&](const engine::Ref<engine::Texture>& t) {
      ++calls;
      got = t;
    });
    EXPECT_EQ(calls, c.completesAtOnce ? 1 : 0);
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(static_cast<bool>(got), c.expected.has_value());
    ExpectOneFailureLine(c, "EXCEPTION: ");
  }
}

TEST_F(HttpNetClientTest, DownloadImageAsyncDoesNotCallAThrowingCallbackAgain) {
  int calls = 0;
  _client->DownloadImageAsync(_server.Url("/png"), [&](const engine::Ref<engine::Texture>& t) {
    ++calls;
    EXPECT_TRUE(t);
    throw std::runtime_error("image handler broke");
  });
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  E().StepFrames(2);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Errors().empty());
  const auto unhandled = _log->Messages(LogType::Exception);
  ASSERT_EQ(unhandled.size(), 1u);
  EXPECT_NE(unhandled[0].find("image handler broke"), std::string::npos);
}

// The three text callback forms share their cases: GET twice, POST once.
enum class Form { GetText, GetJson, PostJson };

class CallbackForms : public HttpNetClientTest, public ::testing::WithParamInterface<Form> {
 protected:
  void Call(const std::optional<std::string>& url, QelHttpNetClient::TextCallback cb,
            std::optional<std::string> body = kJson) {
    switch (GetParam()) {
      case Form::GetText: _client->GetTextAsync(url, std::move(cb)); break;
      case Form::GetJson: _client->GetJsonAsync(url, std::move(cb)); break;
      case Form::PostJson: _client->PostJsonAsync(url, std::move(body), std::move(cb)); break;
    }
  }
};

TEST_P(CallbackForms, Cases) {
  auto cases = TextCases();
  // POST "/ok" echoes the body, which is the same JSON text; there is no POST "/empty200".
  if (GetParam() == Form::PostJson) std::erase_if(cases, [](const Case& c) { return c.name == "200 empty"; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    std::vector<std::optional<std::string>> calls;
    Call(UrlOf(c), [&](const std::optional<std::string>& text) { calls.push_back(text); });
    EXPECT_EQ(calls.size(), c.completesAtOnce ? 1u : 0u);
    ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); }));
    E().StepFrames(2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.expected);
    ExpectOneFailureLine(c, "EXCEPTION: ");
  }
}

TEST_P(CallbackForms, NullCallbackStillSends) {
  const int before = _server.RequestCount();
  Call(_server.Url("/ok"), nullptr);
  Call(_server.Url("/missing"), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return _server.RequestCount() == before + 2 && http::Client::InFlight() == 0; }));
  E().StepFrames(2);
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("EXCEPTION: ", 0), 0u);
}

TEST_P(CallbackForms, AThrowingCallbackIsCalledAgainWithNull) {
  std::vector<std::optional<std::string>> calls;
  Call(_server.Url("/ok"), [&](const std::optional<std::string>& text) {
    calls.push_back(text);
    if (text) throw std::runtime_error("handler broke");
  });
  ASSERT_TRUE(PumpUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[0], kJson);
  EXPECT_EQ(calls[1], std::nullopt);
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "EXCEPTION: std::runtime_error: handler broke");
  EXPECT_TRUE(_log->Messages(LogType::Exception).empty());
}

TEST_P(CallbackForms, WhatTheNullCallThrowsGoesToTheUnhandledFailurePath) {
  // After a reply the callback is called twice (text, then null); after a
  // failure before sending only once, with null, inside the call.
  for (bool early : {false, true}) {
    SCOPED_TRACE(early);
    _log->Clear();
    const int expectedCalls = early ? 1 : 2;
    int calls = 0;
    Call(early ? std::optional<std::string>("not a url") : _server.Url("/ok"), [&](const std::optional<std::string>&) {
      ++calls;
      throw std::runtime_error("always broken " + std::to_string(calls));
    });
    EXPECT_EQ(calls, early ? 1 : 0);
    ASSERT_TRUE(PumpUntil([&] { return calls == expectedCalls; }));
    E().StepFrames(2);
    EXPECT_EQ(calls, expectedCalls);
    EXPECT_EQ(Errors().size(), 1u);
    const auto unhandled = _log->Messages(LogType::Exception);
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_NE(unhandled[0].find("always broken " + std::to_string(expectedCalls)), std::string::npos) << unhandled[0];
  }
}

TEST_P(CallbackForms, RepliesArriveInTheOrderTheyComplete) {
  // "/hang" answers once "/ok" has been handled.
  std::vector<std::string> order;
  Call(_server.Url("/hang"), [&](const std::optional<std::string>& t) { order.push_back(t.value_or("null")); });
  Call(_server.Url("/ok"), [&](const std::optional<std::string>& t) {
    order.push_back(t.value_or("null"));
    _server.OpenGate();
  });
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{kJson, "late"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, CallbackForms, ::testing::Values(Form::GetText, Form::GetJson, Form::PostJson),
                         [](const auto& info) {
                           switch (info.param) {
                             case Form::GetText: return std::string("GetTextAsync");
                             case Form::GetJson: return std::string("GetJsonAsync");
                             case Form::PostJson: return std::string("PostJsonAsync");
                           }
                           return std::string("?");
                         });

TEST_F(HttpNetClientTest, PostJsonAsyncSendsTheTextByteForByteAndRefusesANullOne) {
  const std::string body = "not json at all \xE4\xB8\xAD {";
  std::optional<std::string> got;
  bool called = false;
  _client->PostJsonAsync(_server.Url("/ok"), body, [&](const std::optional<std::string>& t) {
    got = t;
    called = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return called; }));
  EXPECT_EQ(got, body);
  ASSERT_EQ(_server.Requests().size(), 1u);
  EXPECT_EQ(_server.Requests()[0].body, body);
  EXPECT_EQ(_server.Requests()[0].headers.find("Content-Type")->second, "application/json");

  called = false;
  got = "unset";
  _client->PostJsonAsync(_server.Url("/ok"), std::nullopt, [&](const std::optional<std::string>& t) {
    got = t;
    called = true;
  });
  EXPECT_TRUE(called);  // before the call returned
  EXPECT_EQ(got, std::nullopt);
  E().StepFrames(3);
  EXPECT_EQ(_server.Requests().size(), 1u);  // nothing sent
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "EXCEPTION: std::invalid_argument: jsonStr is null");
}

TEST_F(HttpNetClientTest, LoggedAddressesCarryNoUserInfo) {
  const std::string url = "http://agent:hunter2@127.0.0.1:" + std::to_string(_server.Port()) + "/missing";
  auto task = _client->Get<Probe>(url);
  ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("hunter2"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("\n URL: http://127.0.0.1:"), std::string::npos) << errors[0];
}

}  // namespace
