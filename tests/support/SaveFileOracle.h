// The save file's envelope done by hand with OpenSSL, independently of the
// save-file code, for tests of its exact layout: key = PBKDF2-HMAC-SHA1(password,
// salt = IV, 100 rounds, 16 bytes), then AES-128-CBC with PKCS#7 after the IV.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::testing {

inline std::array<std::uint8_t, 16> HandKey(const std::string& password, const std::uint8_t* iv) {
  std::array<std::uint8_t, 16> key{};
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), iv, 16, 100, 16, key.data()),
            1);
  return key;
}

// The plain text of a save file, "<too short>" or "<bad padding>".
inline std::string HandDecrypt(const std::vector<std::uint8_t>& file, const std::string& password) {
  if (file.size() < 32) return "<too short>";
  auto key = HandKey(password, file.data());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(file.size(), '\0');
  int n1 = 0, n2 = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), file.data());
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1, file.data() + 16,
                    static_cast<int>(file.size() - 16));
  const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  if (ok != 1) return "<bad padding>";
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

}  // namespace qel::testing
