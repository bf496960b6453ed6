// Absolute http and https addresses as the HTTP client accepts them. Parsing
// refuses every other scheme, relative texts, control characters and bad
// hosts or ports, so nothing but http(s) ever reaches the transfer library;
// Redacted() gives the form that may appear in log lines (no user-info).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::http {

class Uri {
 public:
  // Throws HttpError (InvalidUri or UnsupportedScheme).
  static Uri Parse(std::string_view text);

  const std::string& Scheme() const { return _scheme; }  // "http" or "https"
  const std::string& UserInfo() const { return _userInfo; }
  const std::string& Host() const { return _host; }  // IPv6 literals keep their brackets
  int Port() const { return _port; }                // the explicit port, or the scheme's
  bool HasExplicitPort() const { return _explicitPort; }
  const std::string& PathAndQuery() const { return _pathAndQuery; }  // at least "/"
  const std::string& Fragment() const { return _fragment; }

  // The address handed to the transport: escaped, without the fragment.
  std::string RequestText() const;
  // The address as it may be logged: the user-info part left out.
  std::string Redacted() const;

 private:
  std::string _scheme, _userInfo, _host, _pathAndQuery, _fragment;
  int _port = 0;
  bool _explicitPort = false;
};

// The user-info part of any address text cut out ("http://u:p@h/x" ->
// "http://h/x"); works on texts that do not parse as well.
std::string RedactUrl(std::string_view text);

}  // namespace qel::http
