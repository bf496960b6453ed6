/*
 * Turns save text into sealed bytes and back through OpenSSL's EVP interface. Sealing draws a
 * random IV and passes it to the fixed-IV variant, which derives the key, encrypts and puts the IV
 * in front; opening takes the IV from the first bytes and repeats the derivation. Both directions
 * share that derivation, so changing it makes existing files unreadable.
 */
#include "platform/save/SaveCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "platform/save/SaveError.h"

namespace qel::save {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// `iv` must point at IvSize readable bytes, since the pointer carries no length. Used as the salt,
// it gives files with the same password different keys.
std::array<std::uint8_t, SaveCipher::KeySize> DeriveKey(std::string_view password, const std::uint8_t* iv) {
  std::array<std::uint8_t, SaveCipher::KeySize> key{};
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), iv,
                             static_cast<int>(SaveCipher::IvSize), SaveCipher::KeyIterations,
                             static_cast<int>(key.size()), key.data()) != 1)
    throw SaveError(SaveErrorKind::Crypto, "the save file key cannot be derived");
  return key;
}

CipherCtx NewCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw SaveError(SaveErrorKind::Crypto, "no cipher context");
  return ctx;
}

}  // namespace

std::vector<std::uint8_t> SaveCipher::Seal(std::string_view plain, std::string_view password) {
  std::array<std::uint8_t, IvSize> iv{};
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1)
    throw SaveError(SaveErrorKind::Crypto, "no random bytes for the save file");
  return SealWithIv(plain, password, iv);
}

std::vector<std::uint8_t> SaveCipher::SealWithIv(std::string_view plain, std::string_view password,
                                                 std::span<const std::uint8_t, IvSize> iv) {
  auto key = DeriveKey(password, iv.data());
  auto ctx = NewCtx();
  // Padding adds 1 to 16 bytes, so 16 spare bytes suffice. A 20-byte text encrypts to 32 bytes in
  // a buffer of 52, which the resize below cuts to 48.
  std::vector<std::uint8_t> out(IvSize + plain.size() + 16);
  std::copy(iv.begin(), iv.end(), out.begin());
  int n1 = 0, n2 = 0;
  const bool ok =
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data() + IvSize, &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + IvSize + n1, &n2) == 1;
  // Comes before the check so that the key is wiped when encryption fails too.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) throw SaveError(SaveErrorKind::Crypto, "the save file cannot be encrypted");
  out.resize(IvSize + static_cast<std::size_t>(n1 + n2));
  return out;
}

std::string SaveCipher::Open(std::span<const std::uint8_t> bytes, std::string_view password,
                             const std::string& path) {
  const std::string where = "save file \"" + path + "\": ";
  // Even an empty text is padded to a full block, so 32 bytes is the minimum; 40 bytes fail
  // because 24 is not a multiple of 16. The check also keeps the IV reads below in bounds.
  if (bytes.size() < IvSize + 16 || (bytes.size() - IvSize) % 16 != 0)
    throw SaveError(SaveErrorKind::Damaged,
                    where + "damaged (" + std::to_string(bytes.size()) + " bytes are no encrypted save)");
  auto key = DeriveKey(password, bytes.data());
  auto ctx = NewCtx();
  const auto* body = bytes.data() + IvSize;
  const int bodySize = static_cast<int>(bytes.size() - IvSize);
  std::string plain(static_cast<std::size_t>(bodySize), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  int n1 = 0, n2 = 0;
  const bool init = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), bytes.data()) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!init) throw SaveError(SaveErrorKind::Crypto, where + "cannot start decryption");
  // Update holds back the last block until Final has checked its padding. For a 20-byte text, n1
  // is 16 and n2 is 4.
  if (EVP_DecryptUpdate(ctx.get(), dst, &n1, body, bodySize) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + n1, &n2) != 1)
    throw SaveError(SaveErrorKind::Damaged, where + "cannot be decrypted (wrong password or damaged file)");
  plain.resize(static_cast<std::size_t>(n1 + n2));
  return plain;
}

}  // namespace qel::save
