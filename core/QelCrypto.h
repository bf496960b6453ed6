// Text encryption for the Lua code: AES-CBC with PKCS#7 padding over the UTF-8
// bytes of a text, carried as standard Base64, under one process-wide key and
// IV taken from the settings (so equal texts give equal cipher texts). Every
// failure goes to the caller as an exception; nothing is logged. Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// An argument that must not be null or empty; ParamName() is its name.
class CryptoArgumentError : public std::invalid_argument {
 public:
  explicit CryptoArgumentError(std::string paramName);
  const std::string& ParamName() const { return _paramName; }

 private:
  std::string _paramName;
};

// Text that is not Base64, cipher text of a wrong length or with bad padding
// (changed, or encrypted under another key), a key or IV of a wrong size.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QelCrypto {
 public:
  // The 16-byte AES key and IV: the settings STRING_CIPHER_KEY and
  // STRING_CIPHER_IV. Reading them before the settings are loaded throws.
  static std::vector<std::uint8_t> KEY();
  static std::vector<std::uint8_t> IV();

  static std::string EncryptToAesBase64(std::string_view srcText);
  static std::string DecryptFromAesBase64(std::string_view base64);
  // Decrypts the cipher bytes themselves (no Base64 step).
  static std::string DecryptFromBase64Bytes(std::span<const std::uint8_t> encrypted_bytes);

  // The key length picks AES-128, -192 or -256; the IV must be 16 bytes.
  static std::vector<std::uint8_t> EncryptStringToBytes_Aes(std::string_view plainText,
                                                            std::span<const std::uint8_t> Key,
                                                            std::span<const std::uint8_t> IV);
  // A UTF-8 byte-order mark at the front of the decrypted text is dropped.
  static std::string DecryptStringFromBytes_Aes(std::span<const std::uint8_t> cipherText,
                                                std::span<const std::uint8_t> Key,
                                                std::span<const std::uint8_t> IV);

  // Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
  static std::string ToBase64(std::span<const std::uint8_t> bytes);
  // Blanks, tabs and line breaks are skipped; anything else that is not Base64 throws CryptoError.
  static std::vector<std::uint8_t> FromBase64(std::string_view text);
};

}  // namespace qel
