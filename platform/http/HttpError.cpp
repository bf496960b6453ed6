/*
 * Turns an error kind into the fixed text that the HttpError constructor puts in front of its
 * message, so a changed name here changes what() too.
 */
#include "platform/http/HttpError.h"

namespace qel::http {

const char* HttpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::InvalidUri: return "InvalidUri";
    case HttpErrorKind::UnsupportedScheme: return "UnsupportedScheme";
    case HttpErrorKind::InsecureRedirect: return "InsecureRedirect";
    case HttpErrorKind::InvalidHeader: return "InvalidHeader";
    case HttpErrorKind::Transport: return "Transport";
    case HttpErrorKind::ConnectionTimeout: return "ConnectionTimeout";
    case HttpErrorKind::Timeout: return "Timeout";
    case HttpErrorKind::Status: return "Status";
    case HttpErrorKind::BodyTooLarge: return "BodyTooLarge";
    case HttpErrorKind::Aborted: return "Aborted";
    case HttpErrorKind::Decode: return "Decode";
    case HttpErrorKind::LocalWrite: return "LocalWrite";
  }
  // Reached only by a value outside the enumerators; with no default label above, compilers can
  // warn when a new kind lacks its case.
  return "Unknown";
}

}  // namespace qel::http
