#include "core/QelSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "platform/engine/Log.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel {
namespace {

class QelSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleOutput(false);
    testing::ResetProcessState<testing::Part::Core>();
  }
  void TearDown() override { testing::ResetProcessState<testing::Part::Core>(); }

  // A complete settings text with one key replaced (or removed when value is null).
  static std::string With(const std::string& key, const char* value) {
    nlohmann::json j = {{"REMOTE_URL", "https://cdn.example.test"},
                        {"GAME_IDENTIFER", "game1"},
                        {"STORE_PAGE_URL", "https://store.example.test/app"},
                        {"DEV_CUSTOM_KEY", "0123456789abcdef"},
                        {"ANTI_ADDICTION_CLIENT_ID", "Client000000000001"},
                        {"SAVE_PASSWORD", "abcdefghij"},
                        {"STRING_CIPHER_KEY", "0123456789ABCDEF"},
                        {"STRING_CIPHER_IV", "fedcba9876543210"}};
    if (value)
      j[key] = nlohmann::json::parse(value);
    else
      j.erase(key);
    return j.dump();
  }
};

TEST_F(QelSettingsTest, TheTestFileLoads) {
  QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
  EXPECT_TRUE(QelSettings::IsLoaded());
  EXPECT_EQ(QelSettings::RemoteUrl(), "https://127.0.0.1:18443/content");
  EXPECT_EQ(QelSettings::GameIdentifier(), "testgame");
  EXPECT_EQ(QelSettings::StorePageUrl(), "https://127.0.0.1:18443/store/testgame");
  EXPECT_EQ(QelSettings::DevCustomKey(), "TestKey#0123abcd");
  EXPECT_EQ(QelSettings::SavePassword(), "qeltestpwd");
  EXPECT_EQ(QelSettings::StringCipherKey(), "TestCipherKey#01");
  EXPECT_EQ(QelSettings::StringCipherIv(), "TestCipherIv#012");
}

TEST_F(QelSettingsTest, TheSampleGameFileLoads) {
  QelSettings::Load(QEL_FIXTURES_DIR "/../../samples/settings.json");
  EXPECT_EQ(QelSettings::GameIdentifier(), "sample");
}

TEST_F(QelSettingsTest, BadValuesNameTheFileAndTheKey) {
  struct Case {
    const char* key;
    const char* value;  // JSON, or null to leave the key out
  };
  const Case cases[] = {
      {"REMOTE_URL", nullptr},
      {"REMOTE_URL", "42"},
      {"REMOTE_URL", "null"},
      {"REMOTE_URL", "\"\""},
      {"REMOTE_URL", "\"http://cdn.example.test\""},
      {"REMOTE_URL", "\"https://\""},
      {"REMOTE_URL", "\"https://cdn.example.test/\""},
      {"REMOTE_URL", "\"https://cdn.example.test/a b\""},
      {"STORE_PAGE_URL", nullptr},
      {"STORE_PAGE_URL", "\"ftp://store\""},
      {"GAME_IDENTIFER", "\"a/b\""},
      {"GAME_IDENTIFER", "\"..\""},
      {"GAME_IDENTIFER", "\"\""},
      {"DEV_CUSTOM_KEY", nullptr},
      {"DEV_CUSTOM_KEY", "\"0123456789abcde\""},
      {"DEV_CUSTOM_KEY", "\"0123456789abcdef0\""},
      {"DEV_CUSTOM_KEY", "\"0123456789 abcde\""},
      {"ANTI_ADDICTION_CLIENT_ID", nullptr},
      {"ANTI_ADDICTION_CLIENT_ID", "\"Client00000000001\""},
      {"ANTI_ADDICTION_CLIENT_ID", "\"Client-0000000001\""},
      {"SAVE_PASSWORD", nullptr},
      {"SAVE_PASSWORD", "\"abcdefghi\""},
      {"SAVE_PASSWORD", "\"abcdefghijk\""},
      {"SAVE_PASSWORD", "\"abcdEfghij\""},
      {"SAVE_PASSWORD", "\"abcd3fghij\""},
      {"STRING_CIPHER_KEY", nullptr},
      {"STRING_CIPHER_KEY", "\"0123456789ABCDE\""},
      {"STRING_CIPHER_IV", nullptr},
      {"STRING_CIPHER_IV", "\"fedcba98 7654321\""},
  };
  for (const auto& c : cases) {
    try {
      QelSettings::LoadFromText(With(c.key, c.value), "deploy.json");
      ADD_FAILURE() << c.key << " = " << (c.value ? c.value : "(missing)");
    } catch (const SettingsError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("\"deploy.json\""), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("\"") + c.key + "\""), std::string::npos) << what;
    }
    EXPECT_FALSE(QelSettings::IsLoaded());
  }
}

TEST_F(QelSettingsTest, MalformedOrMissingFilesNameTheFile) {
  for (const char* text : {"", "{", "[1]", "\"x\""}) {
    try {
      QelSettings::LoadFromText(text, "deploy.json");
      ADD_FAILURE() << text;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("\"deploy.json\""), std::string::npos) << e.what();
    }
  }
  const std::string missing = QEL_FIXTURES_DIR "/no-such-settings.json";
  try {
    QelSettings::Load(missing);
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  testing::TempDir dir;
  EXPECT_THROW(QelSettings::Load(dir.Str()), SettingsError);  // a folder, not a file
}

TEST_F(QelSettingsTest, GameIdentifierHasItsDefault) {
  QelSettings::LoadFromText(With("GAME_IDENTIFER", nullptr), "deploy.json");
  EXPECT_EQ(QelSettings::GameIdentifier(), "velmorask");
}

TEST_F(QelSettingsTest, AFailedLoadKeepsTheValuesInForce) {
  QelSettings::LoadFromText(With("GAME_IDENTIFER", "\"first\""), "a.json");
  EXPECT_THROW(QelSettings::LoadFromText(With("REMOTE_URL", nullptr), "b.json"), SettingsError);
  EXPECT_EQ(QelSettings::GameIdentifier(), "first");
}

TEST_F(QelSettingsTest, ReadingBeforeLoadingIsAnErrorNamingTheKey) {
  try {
    QelSettings::RemoteUrl();
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("REMOTE_URL"), std::string::npos) << e.what();
  }
}

TEST_F(QelSettingsTest, UnknownKeysAreReportedAndIgnored) {
  engine::LogCapture log;
  QelSettings::LoadFromText(With("REMOTE_URLS", "\"https://x\""), "deploy.json");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "\"REMOTE_URLS\""));
  EXPECT_EQ(QelSettings::RemoteUrl(), "https://cdn.example.test");
}

}  // namespace
}  // namespace qel
