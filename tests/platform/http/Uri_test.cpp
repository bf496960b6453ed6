#include "platform/http/Uri.h"

#include <gtest/gtest.h>

#include "platform/http/HttpError.h"

using namespace qel::http;

namespace {

TEST(Uri, ParsesAbsoluteHttpAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* pathAndQuery;
    const char* request;
  };
  const Case cases[] = {
      {"http://example.com", "http", "example.com", 80, "/", "http://example.com/"},
      {"HTTPS://Example.COM:8443/a/b?x=1#frag", "https", "example.com", 8443, "/a/b?x=1",
       "https://example.com:8443/a/b?x=1"},
      {"  http://127.0.0.1:5000/v.json \n", "http", "127.0.0.1", 5000, "/v.json", "http://127.0.0.1:5000/v.json"},
      {"http://[::1]:81/x", "http", "[::1]", 81, "/x", "http://[::1]:81/x"},
      {"http://h?q", "http", "h", 80, "/?q", "http://h/?q"},
      {"http://h/a b/\xE4\xB8\xAD?q=%41%zz", "http", "h", 80, "/a%20b/%E4%B8%AD?q=%41%25zz",
       "http://h/a%20b/%E4%B8%AD?q=%41%25zz"},
      {"http://h:/x", "http", "h", 80, "/x", "http://h/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Uri u = Uri::Parse(c.text);
    EXPECT_EQ(u.Scheme(), c.scheme);
    EXPECT_EQ(u.Host(), c.host);
    EXPECT_EQ(u.Port(), c.port);
    EXPECT_EQ(u.PathAndQuery(), c.pathAndQuery);
    EXPECT_EQ(u.RequestText(), c.request);
  }
}

TEST(Uri, RefusesEverythingElse) {
  struct Case {
    const char* text;
    HttpErrorKind kind;
  };
  const Case cases[] = {
      {"", HttpErrorKind::InvalidUri},
      {"   ", HttpErrorKind::InvalidUri},
      {"not a url", HttpErrorKind::InvalidUri},
      {"/rest/api3.do", HttpErrorKind::InvalidUri},
      {"example.com/x", HttpErrorKind::InvalidUri},
      {"http:/example.com", HttpErrorKind::InvalidUri},
      {"http://", HttpErrorKind::InvalidUri},
      {"http:///path", HttpErrorKind::InvalidUri},
      {"http://ho st/", HttpErrorKind::InvalidUri},
      {"http://h:99999/", HttpErrorKind::InvalidUri},
      {"http://h:0/", HttpErrorKind::InvalidUri},
      {"http://h:8a/", HttpErrorKind::InvalidUri},
      {"http://[::1/", HttpErrorKind::InvalidUri},
      {"http://h/a\r\nHost: evil", HttpErrorKind::InvalidUri},
      {"http://h/\x01", HttpErrorKind::InvalidUri},
      {"file:///etc/passwd", HttpErrorKind::UnsupportedScheme},
      {"FILE://localhost/etc/passwd", HttpErrorKind::UnsupportedScheme},
      {"ftp://h/", HttpErrorKind::UnsupportedScheme},
      {"javascript:alert(1)", HttpErrorKind::UnsupportedScheme},
  };
  for (const auto& c : cases) {
    try {
      Uri::Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.text;
    }
  }
}

TEST(Uri, RedactionDropsTheUserInfo) {
  const Uri u = Uri::Parse("https://user:pa%40ss@h.example:444/p?q#f");
  EXPECT_EQ(u.UserInfo(), "user:pa%40ss");
  EXPECT_EQ(u.Redacted(), "https://h.example:444/p?q#f");
  EXPECT_EQ(u.RequestText(), "https://user:pa%40ss@h.example:444/p?q");
  const std::pair<const char*, const char*> texts[] = {
      {"http://a:b@h/x", "http://h/x"},
      {"http://a@b@h/x@y", "http://h/x@y"},
      {"http://h/x?u=a@b", "http://h/x?u=a@b"},
      {"weird://u:p@bad host", "weird://bad host"},
      {"no scheme at all", "no scheme at all"},
  };
  for (auto [in, out] : texts) EXPECT_EQ(RedactUrl(in), out) << in;
}

}  // namespace
