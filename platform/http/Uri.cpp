/*
 * Turns an address text into its checked parts and puts those parts back together for sending or
 * for logging. Parse works from left to right on one trimmed view: scheme, authority, then the
 * rest, each step starting where the last one stopped. Any rule broken on the way ends in an
 * HttpError whose text has passed through RedactUrl. RequestText and Redacted only join fields
 * that Parse has already lowered, escaped or range-checked.
 */
#include "platform/http/Uri.h"

#include "platform/http/HttpError.h"

namespace qel::http {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] void Invalid(const std::string& why, std::string_view text) {
  throw HttpError(HttpErrorKind::InvalidUri, why + ": \"" + RedactUrl(text) + "\"");
}

// Path, query and fragment as the wire needs them: characters that may not
// appear unescaped are percent-encoded, existing escapes are kept.
std::string Escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    const char c = s[i];
    bool escape = u >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
                  c == '{' || c == '|' || c == '}';
    // A percent sign stays only when two hex digits follow it inside the text: "%41" is kept,
    // while "%4" and "%zz" become "%254" and "%25zz". Escaping it regardless would encode existing
    // escapes twice.
    if (c == '%') escape = !(i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2]));
    if (escape) {
      out += '%';
      // High half first, then low half: a space (0x20) becomes "%20".
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool IsRegNameChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

Uri Uri::Parse(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  const std::string_view s = text.substr(b, e - b);
  if (s.empty()) Invalid("empty address", text);
  // Runs after trimming, so a line break at either end is dropped while one in the middle is
  // refused.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Invalid("control character in address", text);

  // Scheme.
  std::size_t i = 0;
  if (!IsAlpha(s[0])) Invalid("not an absolute address", text);
  while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') Invalid("not an absolute address", text);
  Uri u;
  for (char c : s.substr(0, i)) u._scheme += Lower(c);
  if (u._scheme != "http" && u._scheme != "https")
    throw HttpError(HttpErrorKind::UnsupportedScheme,
                    "scheme \"" + u._scheme + "\" is not allowed (only http and https): \"" + RedactUrl(text) + "\"");
  ++i;
  if (s.substr(i, 2) != "//") Invalid("missing \"//\" after the scheme", text);
  i += 2;

  // Authority.
  std::size_t end = s.find_first_of("/?#", i);
  if (end == std::string_view::npos) end = s.size();
  std::string_view authority = s.substr(i, end - i);
  // The last '@' splits, so "a@b@h" gives user-info "a@b" and host "h". An '@' in the path or
  // query cannot match, because the authority was cut before them.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u._userInfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host, port;
  bool hasPortColon = false;
  // Bracketed hosts are handled first, since the colons inside them would otherwise be taken for
  // the port separator.
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) Invalid("unclosed IPv6 literal", text);
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2))
      if (!IsHex(c) && c != ':' && c != '.') Invalid("bad IPv6 literal", text);
    if (host.size() < 3) Invalid("bad IPv6 literal", text);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') Invalid("bad host", text);
      hasPortColon = true;
      port = rest.substr(1);
    }
  } else {
    // The first colon splits, so "h:80:1" leaves "80:1" as the port and fails the digit check
    // below.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPortColon = true;
      port = authority.substr(colon + 1);
    }
    if (host.empty()) Invalid("missing host", text);
    for (char c : host)
      if (!IsRegNameChar(c)) Invalid("bad character in host", text);
  }
  for (char c : host) u._host += Lower(c);
  u._port = u._scheme == "https" ? 443 : 80;
  if (hasPortColon && !port.empty()) {
    // Five digits at most keep p at or below 99999, so the sum cannot overflow before the range
    // check.
    if (port.size() > 5) Invalid("bad port", text);
    int p = 0;
    for (char c : port) {
      if (!IsDigit(c)) Invalid("bad port", text);
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) Invalid("bad port", text);
    u._port = p;
    u._explicitPort = true;
  }

  // Path, query, fragment.
  std::string_view rest = s.substr(end);
  // The fragment is cut off first, so a '?' behind the '#' belongs to it and not to the query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u._fragment = Escape(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  u._pathAndQuery = Escape(rest);
  if (u._pathAndQuery.empty() || u._pathAndQuery[0] != '/') u._pathAndQuery = std::string("/") + u._pathAndQuery;
  return u;
}

std::string Uri::RequestText() const {
  std::string out = _scheme + "://";
  if (!_userInfo.empty()) out += _userInfo + "@";
  out += _host;
  if (_explicitPort) {
    out += ':';
    out += std::to_string(_port);
  }
  out += _pathAndQuery;
  return out;
}

std::string Uri::Redacted() const {
  std::string out = _scheme + "://" + _host;
  if (_explicitPort) {
    out += ':';
    out += std::to_string(_port);
  }
  out += _pathAndQuery;
  if (!_fragment.empty()) out += "#" + _fragment;
  return out;
}

std::string RedactUrl(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::string(text);
  const std::size_t start = sep + 3;
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  const auto at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += text.substr(start + at + 1);
  return out;
}

}  // namespace qel::http
