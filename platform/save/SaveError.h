// The one error of the save-file facility, with the kind of failure. Its text
// names the file and, where one is involved, the key; it never quotes a stored
// value or the password.
#pragma once

#include <stdexcept>
#include <string>

namespace qel::save {

enum class SaveErrorKind {
  Io,         // the file cannot be read, written, replaced or deleted
  Damaged,    // the file cannot be decrypted or is not a save document (also: wrong password)
  WrongType,  // the stored value is not of the requested type
  Crypto,     // the cipher library failed (no random bytes, no key derivation)
};

class SaveError : public std::runtime_error {
 public:
  SaveError(SaveErrorKind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
  SaveErrorKind Kind() const { return _kind; }

 private:
  SaveErrorKind _kind;
};

}  // namespace qel::save
