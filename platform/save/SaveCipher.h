// The encrypted envelope of a save file: a fresh 16-byte IV, then the text
// under AES-128-CBC with PKCS#7 padding, keyed by PBKDF2-HMAC-SHA1 of the
// password salted with that IV (100 rounds, 16 bytes). Opening checks length
// and padding; the password is never kept or reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::save {

struct SaveCipher {
  static constexpr std::size_t IvSize = 16;
  static constexpr std::size_t KeySize = 16;
  static constexpr int KeyIterations = 100;

  // IV followed by the cipher text of `plain`. Throws SaveError (Crypto).
  static std::vector<std::uint8_t> Seal(std::string_view plain, std::string_view password);
  // The same with a given vector (tests and fixtures).
  static std::vector<std::uint8_t> SealWithIv(std::string_view plain, std::string_view password,
                                              std::span<const std::uint8_t, IvSize> iv);
  // The plain text of a sealed file. A file too short, not whole blocks, or
  // with bad padding (wrong password or damage) throws SaveError (Damaged);
  // `path` only names the file in the message.
  static std::string Open(std::span<const std::uint8_t> bytes, std::string_view password, const std::string& path);
};

}  // namespace qel::save
