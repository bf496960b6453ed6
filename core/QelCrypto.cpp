#include "core/QelCrypto.h"

#include <openssl/evp.h>

#include <memory>

#include "core/QelSettings.h"

namespace qel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

const EVP_CIPHER* CipherFor(std::size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw CryptoError("an AES key is 16, 24 or 32 bytes, not " + std::to_string(keySize));
  }
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One CBC pass with PKCS#7 padding; `encrypt` picks the direction.
std::vector<std::uint8_t> Run(bool encrypt, std::span<const std::uint8_t> in, std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> iv) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (iv.size() != 16) throw CryptoError("an AES IV is 16 bytes, not " + std::to_string(iv.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw CryptoError("no cipher context");
  std::vector<std::uint8_t> out(in.size() + 16);
  int n1 = 0, n2 = 0;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    throw CryptoError("the cipher cannot be set up");
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) != 1)
    throw CryptoError(encrypt ? "the text cannot be encrypted" : "the cipher text cannot be decrypted");
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
    throw CryptoError(encrypt ? "the text cannot be encrypted"
                              : "padding is invalid: the cipher text is damaged or under another key");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

}  // namespace

CryptoArgumentError::CryptoArgumentError(std::string paramName)
    : std::invalid_argument("argument \"" + paramName + "\" must not be null or empty"),
      _paramName(std::move(paramName)) {}

std::vector<std::uint8_t> QelCrypto::KEY() { return Bytes(QelSettings::StringCipherKey()); }
std::vector<std::uint8_t> QelCrypto::IV() { return Bytes(QelSettings::StringCipherIv()); }

std::string QelCrypto::EncryptToAesBase64(std::string_view srcText) {
  return ToBase64(EncryptStringToBytes_Aes(srcText, KEY(), IV()));
}

std::string QelCrypto::DecryptFromAesBase64(std::string_view base64) {
  return DecryptStringFromBytes_Aes(FromBase64(base64), KEY(), IV());
}

std::string QelCrypto::DecryptFromBase64Bytes(std::span<const std::uint8_t> encrypted_bytes) {
  return DecryptStringFromBytes_Aes(encrypted_bytes, KEY(), IV());
}

std::vector<std::uint8_t> QelCrypto::EncryptStringToBytes_Aes(std::string_view plainText,
                                                              std::span<const std::uint8_t> Key,
                                                              std::span<const std::uint8_t> IV) {
  if (plainText.empty()) throw CryptoArgumentError("plainText");
  if (Key.empty()) throw CryptoArgumentError("Key");
  if (IV.empty()) throw CryptoArgumentError("IV");
  const auto* p = reinterpret_cast<const std::uint8_t*>(plainText.data());
  return Run(true, {p, plainText.size()}, Key, IV);
}

std::string QelCrypto::DecryptStringFromBytes_Aes(std::span<const std::uint8_t> cipherText,
                                                  std::span<const std::uint8_t> Key,
                                                  std::span<const std::uint8_t> IV) {
  if (cipherText.empty()) throw CryptoArgumentError("cipherText");
  if (Key.empty()) throw CryptoArgumentError("Key");
  if (IV.empty()) throw CryptoArgumentError("IV");
  auto plain = Run(false, cipherText, Key, IV);
  std::size_t skip = 0;
  if (plain.size() >= 3 && plain[0] == 0xEF && plain[1] == 0xBB && plain[2] == 0xBF) skip = 3;
  return std::string(plain.begin() + static_cast<std::ptrdiff_t>(skip), plain.end());
}

std::string QelCrypto::ToBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> QelCrypto::FromBase64(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') digits += c;
  if (digits.size() % 4 != 0) throw CryptoError("not Base64: the length is not a multiple of 4");
  std::size_t pad = 0;
  while (pad < 2 && pad < digits.size() && digits[digits.size() - 1 - pad] == '=') ++pad;
  std::vector<std::uint8_t> out;
  out.reserve(digits.size() / 4 * 3);
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < digits.size() - pad; ++i) {
    const int v = Base64Value(digits[i]);
    if (v < 0) throw CryptoError("not Base64: a character outside the alphabet at " + std::to_string(i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
    }
  }
  if (pad == 1) {  // three digits left: two bytes
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  } else if (pad == 2) {  // two digits left: one byte
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  }
  return out;
}

}  // namespace qel
