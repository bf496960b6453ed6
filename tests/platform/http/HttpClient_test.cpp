#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/EngineFixture.h"
#include "support/LoopbackServer.h"

using namespace qel;
using namespace qel::http;
using qel::testing::LoopbackServer;
using qel::testing::PumpUntil;

namespace {

class HttpClientTest : public qel::testing::EngineTest {
 protected:

  static std::shared_ptr<Request> Fetch(const std::string& url, Method m = Method::Get) {
    auto r = Request::Create(url, m);
    r->Send();
    EXPECT_TRUE(PumpUntil([&] { return r->IsDone(); })) << url;
    return r;
  }

  static HttpErrorKind KindOf(const std::exception_ptr& e) {
    if (!e) {
      ADD_FAILURE() << "no failure";
      return HttpErrorKind::Aborted;
    }
    try {
      std::rethrow_exception(e);
    } catch (const HttpError& h) {
      return h.Kind();
    } catch (...) {
      ADD_FAILURE() << "not an HttpError";
    }
    return HttpErrorKind::Aborted;
  }
  static std::string TextOf(const std::exception_ptr& e) {
    if (!e) return {};
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      return x.what();
    }
  }
};

std::string PngHeader(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xff);
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string("\0\0\0\0", 4);  // CRC, not checked
  return s;
}

TEST_F(HttpClientTest, StatusesFollowTheSuccessRuleAndKeepTheBody) {
  struct Case {
    int status;
    std::string body;
    bool success;
  };
  const std::vector<Case> cases = {
      {200, "hello", true}, {201, "made", true},     {204, "", true},         {299, "edge", true},
      {304, "", true},      {300, "many", false},    {404, "missing", false}, {500, "broken", false},
      {503, "", false},
  };
  LoopbackServer server;
  for (const auto& c : cases) server.Reply("/s" + std::to_string(c.status), c.status, c.body);
  server.Start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto r = Request::Create(server.Url("/s" + std::to_string(c.status)), Method::Get);
    auto task = r->GetAsStringAsync();
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    EXPECT_EQ(r->State(), RequestState::Finished);
    EXPECT_TRUE(r->HasResponse());
    EXPECT_EQ(r->StatusCode(), c.status);
    EXPECT_EQ(r->IsSuccess(), c.success);
    EXPECT_EQ(r->Data(), c.body);
    EXPECT_EQ(r->DownloadedBytes(), static_cast<std::int64_t>(c.body.size()));
    if (c.success) {
      EXPECT_EQ(task.Result(), c.body);
      EXPECT_FALSE(r->Error());
    } else {
      EXPECT_TRUE(task.IsFaulted());
      EXPECT_EQ(KindOf(task.Error()), HttpErrorKind::Status);
      EXPECT_NE(TextOf(task.Error()).find("HTTP " + std::to_string(c.status)), std::string::npos);
    }
  }
}

TEST_F(HttpClientTest, CompletesOnTheMainThreadInsideAFrameNotInsideSend) {
  LoopbackServer server;
  server.Reply("/x", 200, "ok");
  server.Start();
  auto r = Request::Create(server.Url("/x"), Method::Get);
  std::uint64_t frameSeen = 0;
  bool onMain = false;
  auto task = r->GetAsStringAsync();
  task.Then([&](const engine::Task<std::string>&) {
    frameSeen = E().FrameCount();
    onMain = E().IsMainThread();
  });
  EXPECT_FALSE(task.IsDone());
  EXPECT_EQ(r->State(), RequestState::InFlight);
  EXPECT_EQ(Client::InFlight(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
  EXPECT_GE(frameSeen, 1u);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(Client::InFlight(), 0u);
}

TEST_F(HttpClientTest, PostSendsTheRawBodyAndHeadersUnchanged) {
  LoopbackServer server;
  server.Post("/p", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  server.Start();
  const std::string body = std::string("{\"a\":\"\xE4\xB8\xAD\"}\0tail", 17) + std::string(5000, 'z');

  auto r = Request::Create(server.Url("/p"), Method::Post);
  r->SetRawData(body);
  r->AddHeader("Content-Type", "application/json");
  r->AddHeader("X-Tag", "tagged");
  auto plain = Request::Create(server.Url("/p"), Method::Post);
  plain->SetRawData("no type");
  auto empty = Request::Create(server.Url("/p"), Method::Post);
  for (auto& q : {r, plain, empty}) q->Send();
  ASSERT_TRUE(PumpUntil([&] { return r->IsDone() && plain->IsDone() && empty->IsDone(); }));

  EXPECT_EQ(r->Data(), body);
  EXPECT_EQ(plain->Data(), "no type");
  EXPECT_TRUE(empty->IsSuccess());
  EXPECT_EQ(empty->Data(), "");
  for (const auto& seen : server.Requests()) {
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers.count("Expect"), 0u);
    if (seen.body == body) {
      EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
      ASSERT_EQ(seen.headers.count("X-Tag"), 1u);
      EXPECT_EQ(seen.headers.find("X-Tag")->second, "tagged");
    } else {
      // No content type of the transfer library's own.
      EXPECT_EQ(seen.headers.count("Content-Type"), 0u) << seen.body;
    }
  }
}

TEST_F(HttpClientTest, KeepAliveOffClosesEveryConnectionAndOnReusesIt) {
  LoopbackServer server;
  server.Reply("/k", 200, "k");
  server.Start();
  for (bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive);
    Client::SetDefaultKeepAlive(keepAlive);
    const int before = server.RequestCount();
    auto a = Fetch(server.Url("/k"));
    auto b = Fetch(server.Url("/k"));
    ASSERT_TRUE(a->IsSuccess() && b->IsSuccess());
    const auto seen = server.Requests();
    ASSERT_EQ(static_cast<int>(seen.size()), before + 2);
    const auto& first = seen[before];
    const auto& second = seen[before + 1];
    if (keepAlive) {
      EXPECT_EQ(first.remotePort, second.remotePort);
    } else {
      EXPECT_NE(first.remotePort, second.remotePort);
      EXPECT_EQ(first.headers.find("Connection")->second, "close");
    }
  }
}

TEST_F(HttpClientTest, DefaultsAreReadWhenARequestIsCreated) {
  Client::SetDefaultKeepAlive(false);
  Client::SetDefaultTimeout(5);
  Client::SetMaxBodyBytes(100);
  auto r = Request::Create("http://127.0.0.1:9/", Method::Get);
  Client::SetDefaultKeepAlive(true);
  Client::SetDefaultTimeout(60);
  Client::SetMaxBodyBytes(1000);
  EXPECT_FALSE(r->KeepAlive());
  EXPECT_EQ(r->Timeout(), 5);
  EXPECT_EQ(r->MaxBodyBytes(), 100);
  EXPECT_FALSE(r->DisableCache());
  r->SetDisableCache(true);
  EXPECT_TRUE(r->DisableCache());
  EXPECT_EQ(Request::Create("http://127.0.0.1:9/", Method::Get)->Timeout(), 60);
}

TEST_F(HttpClientTest, OptionsAreFixedOnceSentAndBadHeadersAreRefused) {
  auto r = Request::Create("http://127.0.0.1:9/", Method::Get);
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "one\r\nX-Injected: 1"}, {"Bad Name", "v"}, {"", "v"}, {"X:Y", "v"}, {"X-B", "a\nb"}}) {
    try {
      r->AddHeader(name, value);
      ADD_FAILURE() << name;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.Kind(), HttpErrorKind::InvalidHeader);
    }
  }
  r->Abort();
  EXPECT_EQ(r->State(), RequestState::Aborted);
  EXPECT_THROW(r->SetTimeout(1), std::logic_error);
  EXPECT_THROW(r->AddHeader("X-C", "v"), std::logic_error);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpokenAlsoAfterARedirect) {
  LoopbackServer server;
  server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
  server.Get("/to-target", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
  server.Reply("/target", 200, "arrived");
  server.Start();

  for (const char* refused : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "dict://127.0.0.1/"}) {
    try {
      Request::Create(refused, Method::Get);
      ADD_FAILURE() << refused;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.Kind(), HttpErrorKind::UnsupportedScheme) << refused;
    }
  }
  auto ok = Fetch(server.Url("/to-target"));
  EXPECT_TRUE(ok->IsSuccess());
  EXPECT_EQ(ok->Data(), "arrived");
  for (const char* path : {"/to-file", "/to-ftp"}) {
    auto r = Fetch(server.Url(path));
    EXPECT_EQ(r->State(), RequestState::Error) << path;
    EXPECT_FALSE(r->HasResponse());
    EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::UnsupportedScheme) << path;
  }
}

TEST_F(HttpClientTest, WhatCameOverHttpsIsNeverRedirectedToPlainHttp) {
  LoopbackServer plain, secure(true);
  plain.Reply("/version.json", 200, "in the clear");
  plain.Get("/up", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(secure.Url("/target"));
  });
  secure.Reply("/target", 200, "arrived");
  secure.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.Url("/version.json"));
  });
  secure.Get("/down-upper", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("HTTP://127.0.0.1:" + std::to_string(plain.Port()) + "/version.json", 301);
  });
  secure.Get("/via-secure", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/down", 307); });
  secure.Get("/relative", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
  // http -> https -> http: what came over TLS stays there.
  plain.Get("/up-then-down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(secure.Url("/down"));
  });
  plain.Start();
  secure.Start();
  Client::SetCaFile(secure.CaFile());

  struct Case {
    std::string url;
    bool followed;
  };
  const Case cases[] = {
      {secure.Url("/down"), false},
      {secure.Url("/down-upper"), false},
      {secure.Url("/via-secure"), false},  // https -> https -> http
      {plain.Url("/up-then-down"), false},
      {secure.Url("/relative"), true},
      {plain.Url("/up"), true},  // http up to https is fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = Fetch(c.url);
    if (c.followed) {
      EXPECT_TRUE(r->IsSuccess()) << TextOf(r->Error());
      EXPECT_EQ(r->Data(), "arrived");
    } else {
      EXPECT_EQ(r->State(), RequestState::Error);
      EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::InsecureRedirect);
      EXPECT_NE(TextOf(r->Error()).find("https to plain http"), std::string::npos) << TextOf(r->Error());
    }
  }
  EXPECT_EQ(plain.RequestCount("/version.json"), 0);
}

TEST_F(HttpClientTest, AddressesTheTransportWouldRefuseFailBeforeAnythingIsSent) {
  for (const char* text : {"http://a b@127.0.0.1:9/x", "http://[::1::]:9/x", "http://[:]:9/x", "http://a@b@127.0.0.1:9/x"}) {
    try {
      Request::Create(text, Method::Get);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.Kind(), HttpErrorKind::InvalidUri) << text;
    }
  }
  EXPECT_EQ(Client::InFlight(), 0u);
}

TEST_F(HttpClientTest, HttpsTrustsOnlyTheConfiguredCertificate) {
  LoopbackServer server(true), stranger(true);
  server.Reply("/t", 200, "secure");
  stranger.Reply("/t", 200, "secure");
  server.Start();
  stranger.Start();

  Client::SetCaFile(server.CaFile());
  auto trusted = Fetch(server.Url("/t"));
  EXPECT_TRUE(trusted->IsSuccess()) << TextOf(trusted->Error());
  EXPECT_EQ(trusted->Data(), "secure");

  auto other = Fetch(stranger.Url("/t"));
  EXPECT_EQ(other->State(), RequestState::Error);
  EXPECT_EQ(KindOf(other->Error()), HttpErrorKind::Transport);

  Client::SetCaFile("");  // the system's store does not know a certificate made here
  auto untrusted = Fetch(server.Url("/t"));
  EXPECT_EQ(untrusted->State(), RequestState::Error);
  EXPECT_EQ(stranger.RequestCount(), 0);
  EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(HttpClientTest, TheTimeOutBoundsTheWholeRequest) {
  LoopbackServer server;
  server.Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
    server.WaitAtGate();
    res.set_content("late", "text/plain");
  });
  server.Start();
  Client::SetDefaultTimeout(0.3);
  auto r = Fetch(server.Url("/hang"));
  EXPECT_EQ(r->State(), RequestState::TimedOut);
  EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::Timeout);
  EXPECT_EQ(r->StatusCode(), 0);
}

// A body sent in `chunks` pieces, `gap` apart; with stallAfter >= 0 the server
// goes silent after that many pieces until the test ends.
void SlowBody(LoopbackServer& server, const std::string& path, int chunks, std::chrono::milliseconds gap,
              int stallAfter = -1) {
  server.Get(path, [&server, chunks, gap, stallAfter](const httplib::Request&, httplib::Response& res) {
    auto sent = std::make_shared<int>(0);
    res.set_chunked_content_provider("text/plain", [&server, chunks, gap, stallAfter, sent](std::size_t, httplib::DataSink& sink) {
      if (*sent == stallAfter) server.WaitAtGate();
      if (*sent == chunks) {
        sink.done();
        return true;
      }
      if (*sent > 0) std::this_thread::sleep_for(gap);
      ++*sent;
      sink.write("0123456789", 10);
      return true;
    });
  });
}

TEST_F(HttpClientTest, TheLowSpeedLimitEndsATrickleButNotASteadyTransfer) {
  LoopbackServer server;
  // Far from the limit on either side, so a loaded machine cannot tip either case.
  SlowBody(server, "/steady", 200, std::chrono::milliseconds(5));     // ~2,000 bytes/s for 1 s
  SlowBody(server, "/trickle", 1000, std::chrono::milliseconds(500));  // 20 bytes/s, for minutes
  server.Start();
  Client::SetDefaultTimeout(60);  // the whole-request cap stays out of the way
  struct Case {
    const char* path;
    bool completes;
  };
  for (const Case c : {Case{"/steady", true}, Case{"/trickle", false}}) {
    SCOPED_TRACE(c.path);
    auto r = Request::Create(server.Url(c.path), Method::Get);
    r->SetLowSpeedLimit(100, 2);
    r->Send();
    ASSERT_TRUE(PumpUntil([&] { return r->IsDone(); }));
    if (c.completes) {
      EXPECT_EQ(r->State(), RequestState::Finished) << TextOf(r->Error());
      EXPECT_EQ(r->DownloadedBytes(), 2000);
    } else {
      EXPECT_EQ(r->State(), RequestState::TimedOut);
      EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::Timeout);
      // The transport's own words come with the failure.
      EXPECT_NE(TextOf(r->Error()).find("too slow"), std::string::npos) << TextOf(r->Error());
      EXPECT_LT(r->DownloadedBytes(), 1000);
    }
  }
  server.OpenGate();
}

TEST_F(HttpClientTest, ABodySinkTakesSuccessfulBodiesAndCanRefuseThem) {
  LoopbackServer server;
  const std::string big(300 * 1024, 'b');
  server.Reply("/big", 200, big);
  server.Reply("/missing", 404, "no such bundle");
  server.Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
    auto sent = std::make_shared<int>(0);
    res.set_chunked_content_provider("application/octet-stream", [sent](std::size_t, httplib::DataSink& sink) {
      if (*sent == 64) {
        sink.done();
        return true;
      }
      ++*sent;
      const std::string piece(4096, 's');
      return sink.write(piece.data(), piece.size());
    });
  });
  server.Start();

  struct Case {
    const char* path;
    std::int64_t cap;
    std::int64_t refuseAfter;  // -1: the sink takes everything
    RequestState state;
    std::size_t sunk;          // bytes the sink got
    std::string inMemory;      // what stays in the request
    HttpErrorKind kind;
  };
  const Case cases[] = {
      {"/big", Client::kDefaultMaxBodyBytes, -1, RequestState::Finished, big.size(), "", HttpErrorKind::Aborted},
      {"/streamed", Client::kDefaultMaxBodyBytes, -1, RequestState::Finished, 64 * 4096, "", HttpErrorKind::Aborted},
      {"/missing", Client::kDefaultMaxBodyBytes, -1, RequestState::Finished, 0, "no such bundle",
       HttpErrorKind::Status},
      // No length announced: the cap still holds while streaming.
      {"/streamed", 100 * 1024, -1, RequestState::Error, 100 * 1024, "", HttpErrorKind::BodyTooLarge},
      {"/big", Client::kDefaultMaxBodyBytes, 1, RequestState::Error, 0, "", HttpErrorKind::LocalWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
    auto r = Request::Create(server.Url(c.path), Method::Get);
    r->SetMaxBodyBytes(c.cap);
    auto sunk = std::make_shared<std::string>();
    auto calls = std::make_shared<int>(0);
    const std::int64_t refuseAfter = c.refuseAfter;
    r->SetBodySink([sunk, calls, refuseAfter](std::string_view chunk, std::string& error) {
      if (refuseAfter >= 0 && ++*calls > refuseAfter) {
        error = "cannot write /tmp/x: No space left on device";
        return false;
      }
      sunk->append(chunk);
      return true;
    });
    r->Send();
    ASSERT_TRUE(PumpUntil([&] { return r->IsDone(); }));
    EXPECT_EQ(r->State(), c.state) << TextOf(r->Error());
    if (c.refuseAfter >= 0) {
      EXPECT_EQ(KindOf(r->Error()), c.kind);
      EXPECT_NE(TextOf(r->Error()).find("No space left on device"), std::string::npos) << TextOf(r->Error());
      EXPECT_LE(sunk->size(), big.size());
    } else {
      if (c.state != RequestState::Finished || c.kind == HttpErrorKind::Status) {
        EXPECT_EQ(KindOf(r->Error()), c.kind);
      }
      if (c.kind != HttpErrorKind::BodyTooLarge) {
        EXPECT_EQ(sunk->size(), c.sunk);
      }
      EXPECT_LE(sunk->size(), static_cast<std::size_t>(c.cap));
    }
    EXPECT_EQ(r->Data(), c.inMemory);
    if (c.path == std::string("/big") && c.state == RequestState::Finished) {
      EXPECT_EQ(*sunk, big);
    }
  }
}

TEST_F(HttpClientTest, StallModeLetsAProgressingTransferRunPastTheTimeOut) {
  LoopbackServer server;
  SlowBody(server, "/slow", 16, std::chrono::milliseconds(40));
  SlowBody(server, "/stall", 16, std::chrono::milliseconds(40), 2);
  server.Start();
  Client::SetDefaultTimeout(0.25);

  auto stallMode = [&](const char* path) {
    auto r = Request::Create(server.Url(path), Method::Get);
    r->SetTimeoutMode(TimeoutMode::Stall);
    r->Send();
    EXPECT_TRUE(PumpUntil([&] { return r->IsDone(); }));
    return r;
  };
  auto progressing = stallMode("/slow");  // about 0.6 s in all, never 0.25 s without a byte
  EXPECT_EQ(progressing->State(), RequestState::Finished);
  EXPECT_EQ(progressing->DownloadedBytes(), 160);

  auto whole = Fetch(server.Url("/slow"));
  EXPECT_EQ(whole->State(), RequestState::TimedOut);

  auto stalled = stallMode("/stall");
  EXPECT_EQ(stalled->State(), RequestState::TimedOut);
  EXPECT_EQ(KindOf(stalled->Error()), HttpErrorKind::Timeout);
  EXPECT_EQ(stalled->DownloadedBytes(), 20);  // bytes received so far are kept
}

TEST_F(HttpClientTest, BodiesOverTheCapFail) {
  LoopbackServer server;
  server.Reply("/exact", 200, std::string(1000, 'a'));
  server.Reply("/over", 200, std::string(1001, 'a'));
  SlowBody(server, "/chunked", 300, std::chrono::milliseconds(0));  // 3000 bytes, no length announced
  server.Start();
  Client::SetMaxBodyBytes(1000);
  EXPECT_TRUE(Fetch(server.Url("/exact"))->IsSuccess());
  for (const char* path : {"/over", "/chunked"}) {
    auto r = Fetch(server.Url(path));
    EXPECT_EQ(r->State(), RequestState::Error) << path;
    EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::BodyTooLarge) << path;
    EXPECT_LE(r->DownloadedBytes(), 1000);
  }
}

TEST_F(HttpClientTest, HandingTheBodyBackInFlightDoesNotLiftTheCap) {
  LoopbackServer server;
  SlowBody(server, "/gated", 100, std::chrono::milliseconds(0), 50);  // 500 bytes, a pause, 500 more
  server.Start();
  Client::SetMaxBodyBytes(800);
  auto r = Request::Create(server.Url("/gated"), Method::Get);
  r->Send();
  ASSERT_TRUE(PumpUntil([&] { return r->DownloadedBytes() == 500 || r->IsDone(); }));
  r->ReleaseBody();
  server.OpenGate();
  ASSERT_TRUE(PumpUntil([&] { return r->IsDone(); }));
  EXPECT_EQ(r->State(), RequestState::Error);
  EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::BodyTooLarge);
  EXPECT_LE(r->DownloadedBytes(), 800);
}

TEST_F(HttpClientTest, TheBodyCanBeReadAsBytesOrTextAndHandedBack) {
  LoopbackServer server;
  const std::string bytes = std::string("ok \xE4\xB8\xAD \xFF end\0", 13);
  server.Reply("/b", 200, bytes, "application/octet-stream");
  server.Start();
  auto r = Fetch(server.Url("/b"));
  EXPECT_EQ(r->Data(), bytes);
  EXPECT_EQ(r->Text(), std::string("ok \xE4\xB8\xAD \xEF\xBF\xBD end\0", 15));
  EXPECT_EQ(r->ResponseHeader("content-type").value_or(""), "application/octet-stream");
  r->ReleaseBody();
  EXPECT_TRUE(r->Data().empty());
  EXPECT_EQ(r->DownloadedBytes(), 13);
  EXPECT_TRUE(r->IsSuccess());
}

// A request nobody holds hands its body to the text rather than copying it;
// whoever can still look (the holder of the request, a second reader, another
// handle of the task) must see exactly what a copy would have given.
TEST_F(HttpClientTest, TheTextIsTheSameWhetherOrNotAnyoneKeepsTheRequest) {
  LoopbackServer server;
  const std::string valid = "plain \xE4\xB8\xAD text", invalid = std::string("bad \xFF\0 end", 10);
  server.Reply("/valid", 200, valid, "text/plain");
  server.Reply("/invalid", 200, invalid, "application/octet-stream");
  server.Reply("/missing", 404, valid, "text/plain");
  server.Start();
  struct Case {
    const char* path;
    bool keepRequest, secondReader, secondHandle;
  };
  const Case cases[] = {
      {"/valid", false, false, false}, {"/valid", true, false, false},  {"/valid", false, true, false},
      {"/valid", false, false, true},  {"/invalid", false, false, false}, {"/invalid", true, true, true},
      {"/missing", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.keepRequest ? " kept" : "") + (c.secondReader ? " two readers" : "") +
                 (c.secondHandle ? " two handles" : ""));
    const std::string& body = std::string(c.path) == "/invalid" ? invalid : valid;
    auto request = Request::Create(server.Url(c.path), Method::Get);
    auto task = request->GetAsStringAsync();
    engine::Task<std::string> second = c.secondReader ? request->GetAsStringAsync() : engine::Task<std::string>();
    std::weak_ptr<Request> watch = request;
    if (!c.keepRequest) request.reset();
    ASSERT_TRUE(PumpUntil([&] { return task.IsDone(); }));
    if (std::string(c.path) == "/missing") {
      EXPECT_EQ(KindOf(task.Error()), HttpErrorKind::Status);
      EXPECT_THROW((void)std::move(task).Result(), HttpError);
      continue;
    }
    EXPECT_EQ(watch.expired(), !c.keepRequest);
    auto other = c.secondHandle ? task : engine::Task<std::string>();
    EXPECT_EQ(std::move(task).Result(), DecodeUtf8(body));
    if (c.secondHandle) {
      EXPECT_EQ(other.Result(), DecodeUtf8(body));
      EXPECT_EQ(std::move(other).Result(), DecodeUtf8(body));  // now the last handle
    }
    if (c.secondReader) {
      EXPECT_EQ(second.Result(), DecodeUtf8(body));
    }
    if (c.keepRequest) {
      EXPECT_EQ(request->Data(), body);
      EXPECT_EQ(request->Text(), DecodeUtf8(body));
    }
  }
}

TEST_F(HttpClientTest, TexturesAreImagesWithTheirSize) {
  LoopbackServer server;
  server.Reply("/i.png", 200, PngHeader(640, 480), "image/png");
  server.Reply("/i.txt", 200, "not an image");
  server.Reply("/gone", 404, "");
  server.Start();
  auto fetch = [&](const char* path) {
    auto t = Request::Create(server.Url(path), Method::Get)->GetAsTextureAsync();
    EXPECT_TRUE(PumpUntil([&] { return t.IsDone(); }));
    return t;
  };
  auto png = fetch("/i.png");
  ASSERT_TRUE(png.IsCompletedSuccessfully());
  EXPECT_EQ(png.Result()->Width(), 640);
  EXPECT_EQ(png.Result()->Height(), 480);
  auto text = fetch("/i.txt");
  EXPECT_EQ(KindOf(text.Error()), HttpErrorKind::Decode);
  auto gone = fetch("/gone");
  EXPECT_EQ(KindOf(gone.Error()), HttpErrorKind::Status);
}

TEST_F(HttpClientTest, RequestsCompleteInReplyOrder) {
  LoopbackServer server;
  server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server.WaitAtGate();
    res.set_content("slow", "text/plain");
  });
  server.Reply("/fast", 200, "fast");
  server.Start();
  std::vector<std::string> order;
  auto slow = Request::Create(server.Url("/slow"), Method::Get)->GetAsStringAsync();
  slow.Then([&](const auto& t) { order.push_back(t.Result()); });
  auto fast = Request::Create(server.Url("/fast"), Method::Get)->GetAsStringAsync();
  fast.Then([&](const auto& t) {
    order.push_back(t.Result());
    server.OpenGate();
  });
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(HttpClientTest, AnEngineResetEndsWhatWasInFlight) {
  LoopbackServer server;
  server.Get("/hang", [&](const httplib::Request&, httplib::Response&) { server.WaitAtGate(); });
  server.Reply("/ok", 200, "ok");
  server.Start();
  auto old = Request::Create(server.Url("/hang"), Method::Get);
  old->Send();
  E().StepFrames(2);
  E().Reset();
  auto fresh = Fetch(server.Url("/ok"));
  EXPECT_TRUE(fresh->IsSuccess());
  EXPECT_EQ(old->State(), RequestState::Aborted);
  EXPECT_EQ(KindOf(old->Error()), HttpErrorKind::Aborted);
  EXPECT_EQ(Client::InFlight(), 0u);

  auto aborted = Request::Create(server.Url("/hang"), Method::Get);
  auto task = aborted->GetAsStringAsync();
  aborted->Abort();
  EXPECT_EQ(aborted->State(), RequestState::Aborted);
  EXPECT_TRUE(task.IsFaulted());
  (void)task.Error();
}

TEST_F(HttpClientTest, FailuresNameTheAddressWithoutItsUserInfo) {
  LoopbackServer server;
  server.Reply("/missing", 404, "");
  server.Start();
  const std::string url = "http://someone:secret@127.0.0.1:" + std::to_string(server.Port()) + "/missing";
  auto r = Fetch(url);
  const std::string text = TextOf(r->Error());
  EXPECT_NE(text.find("http://127.0.0.1:" + std::to_string(server.Port()) + "/missing"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  try {
    Request::Create("http://someone:secret@bad host/", Method::Get);
    ADD_FAILURE();
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

// The version flow's way: send without a callback, look every 0.1 s of game
// time from a routine, read status and body, hand the body back.
struct Poller : engine::Component {
  std::string url;
  std::string finalState, body;
  int status = -1, looks = 0;
  bool done = false;
  engine::Routine Run() {
    auto r = Request::Create(url, Method::Get);
    r->SetKeepAlive(false);
    r->SetDisableCache(true);
    r->Send();
    while (!r->IsDone()) {
      ++looks;
      co_await engine::WaitSeconds{0.1};
    }
    finalState = RequestStateName(r->State());
    status = r->StatusCode();
    body = std::string(r->Data());
    r->ReleaseBody();
    done = true;
  }
};

TEST_F(HttpClientTest, ARoutineCanPollARequestSentWithoutACallback) {
  LoopbackServer server;
  server.Reply("/version.json", 200, R"({"version":"1.0.1"})");
  server.Reply("/gone", 404, "no");
  server.Start();
  for (auto [path, state, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {"/version.json", "Finished", 200}, {"/gone", "Finished", 404}}) {
    auto obj = engine::SceneObject::Create("poller");
    auto p = obj->AddComponent<Poller>();
    p->url = server.Url(path);
    p->StartRoutine(p->Run());
    ASSERT_TRUE(PumpUntil([&] { return p->done; }));
    EXPECT_EQ(p->finalState, state);
    EXPECT_EQ(p->status, status);
    EXPECT_GE(p->looks, 1);
    if (status == 200) {
      EXPECT_EQ(p->body, R"({"version":"1.0.1"})");
    }
  }
}

TEST_F(HttpClientTest, NoConnectionWithinTheTimeOutIsAConnectionTimeOut) {
  // A listener that never accepts, its one-slot queue already taken: the
  // kernel drops further connection attempts, so connecting hangs.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  for (auto mode : {TimeoutMode::WholeRequest, TimeoutMode::Stall}) {
    auto r = Request::Create(url, Method::Get);
    r->SetTimeout(0.3);
    r->SetTimeoutMode(mode);
    r->Send();
    ASSERT_TRUE(PumpUntil([&] { return r->IsDone(); }));
    EXPECT_EQ(r->State(), RequestState::ConnectionTimedOut) << RequestStateName(r->State());
    EXPECT_EQ(KindOf(r->Error()), HttpErrorKind::ConnectionTimeout);
  }
  for (int f : fillers) ::close(f);
  ::close(listener);
}

TEST(DecodeUtf8, KeepsValidTextAndReplacesEveryBadSequence) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE4\xB8", r + r},                  // cut short
      {"\xEF\xBB\xBFjson", "\xEF\xBB\xBFjson"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeUtf8(in), out) << in;
  // Long text is scanned in blocks: a bad byte or a valid sequence is found
  // wherever it falls within or across them.
  for (std::size_t at : {0u, 7u, 8u, 31u, 32u, 33u, 63u, 64u, 95u, 127u, 128u}) {
    std::string bad(129, 'a'), good = bad;
    bad[at] = '\xFF';
    good.replace(at, 1, "\xC3\xA9");
    EXPECT_EQ(DecodeUtf8(bad), std::string(at, 'a') + r + std::string(128 - at, 'a')) << at;
    EXPECT_EQ(DecodeUtf8(good), good) << at;
  }
}

}  // namespace
