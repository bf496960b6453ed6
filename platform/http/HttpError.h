// The one failure type of the HTTP client: a kind the caller can branch on and
// a message for the log. Messages name the address only in its redacted form,
// so no user-info ever reaches a log line through them.
#pragma once

#include <stdexcept>
#include <string>

namespace qel::http {

enum class HttpErrorKind {
  InvalidUri,         // not an absolute address, or malformed
  UnsupportedScheme,  // anything but http or https, redirects included
  InsecureRedirect,   // a redirect from https down to plain http
  InvalidHeader,      // a header name or value that would break the request
  Transport,          // resolving, connecting, TLS, or the transfer itself
  ConnectionTimeout,  // no connection within the time-out
  Timeout,            // the request's time-out ran out
  Status,             // a reply outside the success rule
  BodyTooLarge,       // the reply body is larger than the cap
  Aborted,            // ended by the caller or by an engine reset
  Decode,             // the body is not what was asked for (an image)
  LocalWrite,         // the body's sink could not store it (a local cause)
};

const char* HttpErrorKindName(HttpErrorKind kind);

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message)
      : std::runtime_error(std::string(HttpErrorKindName(kind)) + ": " + message), _kind(kind) {}
  HttpErrorKind Kind() const { return _kind; }

 private:
  HttpErrorKind _kind;
};

}  // namespace qel::http
