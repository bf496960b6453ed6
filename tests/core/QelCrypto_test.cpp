#include "core/QelCrypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/QelSettings.h"
#include "platform/engine/Log.h"
#include "support/ProcessState.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class QelCryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleOutput(false);
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");  // key "TestCipherKey#01", IV "TestCipherIv#012"
  }
  void TearDown() override { qel::testing::ResetProcessState<qel::testing::Part::Core>(); }
};

// NIST SP 800-38A, F.2.1 / F.2.3 / F.2.5 (CBC), four blocks; PKCS#7 adds a
// fifth block of padding.
TEST_F(QelCryptoTest, KnownAnswersForEachKeySize) {
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = AsText(Hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"));
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"
       "8cb82807230e1321d3fae00d18cc2012"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"
       "612ccd79224b350935d45dd6a98f8176"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
       "3f461796d6b0d6b2e0c2a72b4d80e644"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes key = Hex(c.key);
    EXPECT_EQ(QelCrypto::EncryptStringToBytes_Aes(plain, key, iv), Hex(c.cipher));
    EXPECT_EQ(QelCrypto::DecryptStringFromBytes_Aes(Hex(c.cipher), key, iv), plain);
  }
}

// Answers computed with the openssl command line under the test key and IV.
TEST_F(QelCryptoTest, Base64FormUnderTheConfiguredKeyAndIv) {
  const std::string key = "TestCipherKey#01", iv = "TestCipherIv#012";
  EXPECT_EQ(QelCrypto::KEY(), Bytes(key.begin(), key.end()));
  EXPECT_EQ(QelCrypto::IV(), Bytes(iv.begin(), iv.end()));
  struct Case {
    const char* text;
    const char* base64;
  };
  const Case cases[] = {
      {"Hello, Qel!", "XvHZ2pBdeMus29uRoL6Mrw=="},
      {"你好，世界 — ünïcødé", "YDTow5S8SxXPfWzP3ZxmZnPwJbcalSDrHwOUlJNE5Ac="},
      {"exactly16bytes!!", "DvZqf2u3iMfjQYCy6sgotFwYTlHPi0Ju06njX5UJwgI="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QelCrypto::EncryptToAesBase64(c.text), c.base64);
    EXPECT_EQ(QelCrypto::EncryptToAesBase64(c.text), c.base64);  // the same every time
    EXPECT_EQ(QelCrypto::DecryptFromAesBase64(c.base64), c.text);
  }
  // 15 bytes fit one block (24 Base64 characters); 16 bytes take two.
  EXPECT_EQ(QelCrypto::EncryptToAesBase64("fifteen bytes!!").size(), 24u);
  EXPECT_EQ(QelCrypto::EncryptStringToBytes_Aes("exactly16bytes!!", QelCrypto::KEY(), QelCrypto::IV()).size(), 32u);
}

TEST_F(QelCryptoTest, DecryptFromBase64BytesTakesTheCipherBytesThemselves) {
  const Bytes cipher = QelCrypto::EncryptStringToBytes_Aes("plain 文本", QelCrypto::KEY(), QelCrypto::IV());
  EXPECT_EQ(QelCrypto::DecryptFromBase64Bytes(cipher), "plain 文本");
}

TEST_F(QelCryptoTest, ALeadingByteOrderMarkIsDropped) {
  const Bytes cipher = QelCrypto::EncryptStringToBytes_Aes("\xEF\xBB\xBFtext", QelCrypto::KEY(), QelCrypto::IV());
  EXPECT_EQ(QelCrypto::DecryptFromBase64Bytes(cipher), "text");
}

TEST_F(QelCryptoTest, EmptyArgumentsAreNamedInOrder) {
  const Bytes key = QelCrypto::KEY(), iv = QelCrypto::IV(), none;
  const Bytes cipher = QelCrypto::EncryptStringToBytes_Aes("x", key, iv);
  struct Case {
    const char* param;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"plainText", [&] { QelCrypto::EncryptToAesBase64(""); }},
      {"plainText", [&] { QelCrypto::EncryptStringToBytes_Aes("", none, none); }},
      {"Key", [&] { QelCrypto::EncryptStringToBytes_Aes("x", none, iv); }},
      {"IV", [&] { QelCrypto::EncryptStringToBytes_Aes("x", key, none); }},
      {"cipherText", [&] { QelCrypto::DecryptStringFromBytes_Aes(none, none, none); }},
      {"cipherText", [&] { QelCrypto::DecryptFromAesBase64(""); }},
      {"Key", [&] { QelCrypto::DecryptStringFromBytes_Aes(cipher, none, iv); }},
      {"IV", [&] { QelCrypto::DecryptStringFromBytes_Aes(cipher, key, none); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.param;
    } catch (const CryptoArgumentError& e) {
      EXPECT_EQ(e.ParamName(), c.param);
    }
  }
}

TEST_F(QelCryptoTest, DamagedOrForeignCipherTextFails) {
  const Bytes key = QelCrypto::KEY(), iv = QelCrypto::IV();
  const Bytes cipher = QelCrypto::EncryptStringToBytes_Aes("a text of more than one block", key, iv);
  Bytes lastChanged = cipher;
  lastChanged.back() ^= 0x01;
  Bytes otherKey = key;
  otherKey[0] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"last block changed", [&] { QelCrypto::DecryptStringFromBytes_Aes(lastChanged, key, iv); }},
      {"not whole blocks", [&] { QelCrypto::DecryptStringFromBytes_Aes(Bytes(cipher.begin(), cipher.end() - 1), key, iv); }},
      {"another key", [&] { QelCrypto::DecryptStringFromBytes_Aes(cipher, otherKey, iv); }},
      {"key of 10 bytes", [&] { QelCrypto::EncryptStringToBytes_Aes("x", Bytes(10, 1), iv); }},
      {"IV of 8 bytes", [&] { QelCrypto::EncryptStringToBytes_Aes("x", key, Bytes(8, 1)); }},
      {"not Base64", [&] { QelCrypto::DecryptFromAesBase64("XvHZ2pBdeMus29uRoL6Mrw=!"); }},
      {"Base64 cut short", [&] { QelCrypto::DecryptFromAesBase64("XvHZ2pBdeMus29uRoL6Mrw="); }},
      {"padding inside Base64", [&] { QelCrypto::DecryptFromAesBase64("Xv==2pBdeMus29uRoL6Mrw=="); }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.call(), CryptoError) << c.name;
}

TEST_F(QelCryptoTest, Base64FollowsRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, b64] : vectors) {
    const std::string p = plain;
    EXPECT_EQ(QelCrypto::ToBase64(Bytes(p.begin(), p.end())), b64);
    EXPECT_EQ(AsText(QelCrypto::FromBase64(b64)), p);
  }
  EXPECT_EQ(QelCrypto::ToBase64(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(AsText(QelCrypto::FromBase64(" Zm9v\r\nYmFy\t")), "foobar");
}

}  // namespace
}  // namespace qel
