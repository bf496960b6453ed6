#include "config/AppConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/QelIntParse.h"
#include "core/QelSettings.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using engine::Device;
using engine::RuntimePlatform;

class AppConfigTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    AppConfig::ResetForTest();
  }
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Core, qel::testing::Part::Config>();
    EngineTest::TearDown();
  }
  void Resource(const std::string& name, const std::string& text) {
    fs::create_directories(Device::ResourcesPath());
    std::ofstream(fs::path(Device::ResourcesPath()) / (name + ".json"), std::ios::binary) << text;
  }
  static std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static AppConfig Parse(const std::string& text) {
    auto c = AppConfig::FromConfigText(text);
    if (!c) throw std::runtime_error("no record");
    return *c;
  }
};

const char* kAndroidText =
    R"({"BundleName":"com.qel.game","ChannelName":"GooglePlay","ProductName":"青岚","Privacy":true,)"
    R"("MarketUrl":"https://store.example/app","CustomKey":"SECRET-KEY-1234","Lang":"zh","VERSION":"2.3.4",)"
    R"("GameIdentifier":"velmorask","IsChinese":false,"Extra":[1,2]})";

TEST_F(AppConfigTest, TheEditorOnWindowsAndMacUsesTheDevelopmentDefaults) {
  Resource("AndroidAppConfig", kAndroidText);  // present, but not read in the editor
  for (auto platform : {RuntimePlatform::WindowsEditor, RuntimePlatform::OSXEditor}) {
    AppConfig::ResetForTest();
    Device::SetPlatform(platform);
    Logs().Clear();
    AppConfig* c = AppConfig::Inst();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ProductName(), "青岚：远行");
    EXPECT_EQ(c->ChannelName(), "Development");
    EXPECT_TRUE(c->Privacy());
    EXPECT_EQ(c->VERSION(), "1.0.0");
    EXPECT_EQ(c->CustomKey(), "TestKey#0123abcd");  // from the test settings
    EXPECT_EQ(c->Lang(), "zh");
    EXPECT_FALSE(c->BundleName());
    EXPECT_FALSE(c->MarketUrl());
    EXPECT_FALSE(c->GameIdentifier());
    EXPECT_TRUE(c->IsChinese());
    EXPECT_TRUE(c->IsDevelopmentChannel());
    EXPECT_EQ(c->GetMajorVersion(), 1);
    EXPECT_TRUE(Logs().Messages().empty());
    EXPECT_EQ(AppConfig::Inst(), c);  // cached: the same record every time
  }
}

TEST_F(AppConfigTest, TheDevelopmentKeyMustBeASetting) {
  QelSettings::Unload();
  Device::SetPlatform(RuntimePlatform::WindowsEditor);
  EXPECT_THROW(AppConfig::Inst(), SettingsError);
}

TEST_F(AppConfigTest, EachPhoneReadsItsOwnResource) {
  Resource("AndroidAppConfig", kAndroidText);
  Resource("iOSAppConfig", R"({"ChannelName":"iOSDevelopment","VERSION":"3.0.0","Lang":"en"})");

  Device::SetPlatform(RuntimePlatform::Android);
  AppConfig* a = AppConfig::Inst();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->BundleName(), "com.qel.game");
  EXPECT_EQ(a->ChannelName(), "GooglePlay");
  EXPECT_EQ(a->ProductName(), "青岚");
  EXPECT_TRUE(a->Privacy());
  EXPECT_EQ(a->MarketUrl(), "https://store.example/app");
  EXPECT_EQ(a->CustomKey(), "SECRET-KEY-1234");
  EXPECT_EQ(a->VERSION(), "2.3.4");
  EXPECT_EQ(a->GameIdentifier(), "velmorask");
  EXPECT_TRUE(a->IsChinese());  // recomputed, not taken from the text
  EXPECT_FALSE(a->IsDevelopmentChannel());
  EXPECT_EQ(a->GetMajorVersion(), 2);

  AppConfig::ResetForTest();
  Device::SetPlatform(RuntimePlatform::IPhonePlayer);
  AppConfig* i = AppConfig::Inst();
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->ChannelName(), "iOSDevelopment");
  EXPECT_TRUE(i->IsDevelopmentChannel());
  EXPECT_FALSE(i->IsChinese());
  EXPECT_EQ(i->GetMajorVersion(), 3);
}

TEST_F(AppConfigTest, OtherPlatformsHaveNoConfiguration) {
  Resource("AndroidAppConfig", kAndroidText);
  Resource("iOSAppConfig", kAndroidText);
  for (auto platform : {RuntimePlatform::LinuxEditor, RuntimePlatform::WindowsPlayer, RuntimePlatform::OSXPlayer,
                        RuntimePlatform::LinuxPlayer, RuntimePlatform::Other}) {
    Device::SetPlatform(platform);
    EXPECT_EQ(AppConfig::Inst(), nullptr) << engine::RuntimePlatformName(platform);
  }
}

TEST_F(AppConfigTest, AMissingResourceIsNullOnEveryAccessAndLookedUpAgain) {
  Device::SetPlatform(RuntimePlatform::Android);
  EXPECT_EQ(AppConfig::Inst(), nullptr);
  EXPECT_EQ(AppConfig::Inst(), nullptr);
  Resource("AndroidAppConfig", "null");  // found, but yields no record: logged each time
  EXPECT_EQ(AppConfig::Inst(), nullptr);
  EXPECT_EQ(AppConfig::Inst(), nullptr);
  EXPECT_EQ(Logs().Count("null"), 2);
  Resource("AndroidAppConfig", "");
  EXPECT_EQ(AppConfig::Inst(), nullptr);
  Resource("AndroidAppConfig", R"({"VERSION":"4.0.0"})");
  ASSERT_NE(AppConfig::Inst(), nullptr);
  EXPECT_EQ(AppConfig::Inst()->GetMajorVersion(), 4);
}

TEST_F(AppConfigTest, TheLogLineLeavesTheCustomKeyOut) {
  Device::SetPlatform(RuntimePlatform::Android);
  Resource("AndroidAppConfig", std::string(kAndroidText) + R"( )");
  ASSERT_NE(AppConfig::Inst(), nullptr);
  const auto lines = Logs().Messages(engine::LogType::Log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"ChannelName\":\"GooglePlay\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"CustomKey\":\"***\""), std::string::npos) << lines[0];
  EXPECT_FALSE(Logs().Contains("SECRET"));

  // Reading matches the key in any case, so the log masks it in any case.
  AppConfig::ResetForTest();
  Logs().Clear();
  Resource("AndroidAppConfig", R"({"customKEY":"SECRET-2","ChannelName":"x"})");
  ASSERT_NE(AppConfig::Inst(), nullptr);
  EXPECT_EQ(AppConfig::Inst()->CustomKey(), "SECRET-2");
  EXPECT_FALSE(Logs().Contains("SECRET"));
}

// Not JSON, or nested past the JSON cap (neither the log line nor the reading
// may recurse through 20,000 levels): raised, the log line says why without
// the text, and nothing is cached.
TEST_F(AppConfigTest, TextThatIsNotJsonIsRaisedWithoutShowingTheText) {
  Device::SetPlatform(RuntimePlatform::Android);
  const struct {
    std::string text;
    const char* logLine;
  } cases[] = {
      {R"({"CustomKey":"SECRET-3)", "(configuration text is not valid JSON; not shown)"},
      {R"({"CustomKey":"SECRET-3","Extra":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
       "(configuration text is nested too deeply; not shown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logLine);
    AppConfig::ResetForTest();
    Logs().Clear();
    Resource("AndroidAppConfig", c.text);
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing cached: raised again
      try {
        AppConfig::Inst();
        ADD_FAILURE();
      } catch (const JsonError& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(Logs().Count(c.logLine), 2);
    EXPECT_FALSE(Logs().Contains("SECRET"));
  }
  Resource("AndroidAppConfig", R"({"ChannelName":"Development"})");
  ASSERT_NE(AppConfig::Inst(), nullptr);
}

TEST_F(AppConfigTest, ValuesThatDoNotFitAreRaised) {
  Device::SetPlatform(RuntimePlatform::Android);
  for (const char* text : {R"({"Lang":["zh"]})", R"({"Privacy":"true"})", R"({"Privacy":null})",
                           R"({"VERSION":1})", R"([1])", R"("text")"}) {
    Resource("AndroidAppConfig", text);
    EXPECT_THROW(AppConfig::Inst(), JsonError) << text;
  }
}

TEST_F(AppConfigTest, ReadingRules) {
  struct Case {
    const char* text;
    bool chinese, development, privacy;
  };
  const Case cases[] = {
      {R"({"Lang":"zh"})", true, false, false},
      {R"({"Lang":"ZH"})", false, false, false},
      {R"({"Lang":"zh ","ChannelName":"Development"})", false, true, false},
      {R"({"IsChinese":true,"Lang":"en"})", false, false, false},
      {R"({"IsChinese":true})", false, false, false},
      {R"({"ChannelName":"Development","Privacy":true})", false, true, true},
      {R"({"ChannelName":"iOSDevelopment"})", false, true, false},
      {R"({"ChannelName":"development"})", false, false, false},
      {R"({"ChannelName":"iOS"})", false, false, false},
      {R"({"ChannelName":null})", false, false, false},
      {R"({"channelname":"Development","LANG":"zh","privacy":true})", true, true, true},
      {R"({"Unknown":1,"Nested":{"Lang":"zh"}})", false, false, false},
  };
  for (const auto& c : cases) {
    const AppConfig a = Parse(c.text);
    EXPECT_EQ(a.IsChinese(), c.chinese) << c.text;
    EXPECT_EQ(a.IsDevelopmentChannel(), c.development) << c.text;
    EXPECT_EQ(a.Privacy(), c.privacy) << c.text;
  }
  const AppConfig empty = Parse(R"({"ChannelName":""})");
  ASSERT_TRUE(empty.ChannelName());
  EXPECT_EQ(*empty.ChannelName(), "");
  EXPECT_FALSE(empty.Lang());
}

TEST_F(AppConfigTest, MajorVersion) {
  struct Case {
    const char* version;  // nullptr: unset
    std::optional<std::int32_t> major;
  };
  const Case cases[] = {
      {"1.0.0", 1}, {"12.3", 12}, {"7", 7}, {"10", 10}, {" 3 .1", 3}, {"+4.0", 4}, {"-1.0", -1},
      {"2147483647.0", INT32_MAX},
      {"a.1.0", std::nullopt}, {"1a.0", std::nullopt}, {".1", std::nullopt}, {"", std::nullopt},
      {"2147483648.0", std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    AppConfig a;
    if (c.version) a.SetVERSION(c.version);
    if (c.major)
      EXPECT_EQ(a.GetMajorVersion(), *c.major) << c.version;
    else
      EXPECT_THROW(a.GetMajorVersion(), FormatError) << (c.version ? c.version : "(unset)");
  }
}

TEST_F(AppConfigTest, WriteConfigWritesTheExactBytes) {
  const fs::path resources = fs::path(Device::DataPath()) / "Resources";
  fs::create_directories(resources);

  AppConfig blank;
  blank.WriteConfig(AppConfig::ANDROID_FILE_NAME);
  EXPECT_EQ(ReadBytes(resources / "AndroidAppConfig.json"),
            "\xEF\xBB\xBF{\"BundleName\":null,\"ChannelName\":null,\"ProductName\":null,\"Privacy\":false,"
            "\"MarketUrl\":null,\"CustomKey\":null,\"Lang\":null,\"VERSION\":null,\"GameIdentifier\":null,"
            "\"IsChinese\":false}");

  AppConfig full = Parse(kAndroidText);
  full.SetProductName("青岚：远行 \"β\"");
  full.WriteConfig(AppConfig::ANDROID_FILE_NAME);  // replaces the file
  full.WriteConfig(AppConfig::iOS_FILE_NAME);
  const std::string expected =
      "\xEF\xBB\xBF{\"BundleName\":\"com.qel.game\",\"ChannelName\":\"GooglePlay\",\"ProductName\":\"青岚：远行 "
      "\\\"β\\\"\",\"Privacy\":true,\"MarketUrl\":\"https://store.example/app\",\"CustomKey\":\"SECRET-KEY-1234\","
      "\"Lang\":\"zh\",\"VERSION\":\"2.3.4\",\"GameIdentifier\":\"velmorask\",\"IsChinese\":true}";
  EXPECT_EQ(ReadBytes(resources / "AndroidAppConfig.json"), expected);
  EXPECT_EQ(ReadBytes(resources / "iOSAppConfig.json"), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(resources), fs::directory_iterator()), 2);  // no temporary left

  // What the tool writes is what a phone reads.
  Device::SetResourcesPath(resources.string());
  Device::SetPlatform(RuntimePlatform::IPhonePlayer);
  ASSERT_NE(AppConfig::Inst(), nullptr);
  EXPECT_EQ(AppConfig::Inst()->ProductName(), "青岚：远行 \"β\"");
  EXPECT_EQ(AppConfig::Inst()->ToConfigText(), expected);
}

TEST_F(AppConfigTest, WriteConfigFailuresGoToTheCaller) {
  AppConfig a;
  EXPECT_THROW(a.WriteConfig(AppConfig::ANDROID_FILE_NAME), fs::filesystem_error);  // no Resources folder
  fs::create_directories(fs::path(Device::DataPath()) / "Resources");
  for (const char* name : {"", ".", "..", "../x.json", "sub/x.json", "..\\x.json"})
    EXPECT_THROW(a.WriteConfig(name), std::invalid_argument) << name;
  EXPECT_FALSE(fs::exists(fs::path(Device::DataPath()) / "x.json"));

  // A folder in the file's place: refused, the folder kept, no temporary left.
  const fs::path resources = fs::path(Device::DataPath()) / "Resources";
  fs::create_directories(resources / AppConfig::iOS_FILE_NAME);
  EXPECT_THROW(a.WriteConfig(AppConfig::iOS_FILE_NAME), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(resources / AppConfig::iOS_FILE_NAME));
  EXPECT_EQ(std::distance(fs::directory_iterator(resources), fs::directory_iterator()), 1);
}

// A symlink left at the temporary name is removed, never written through.
TEST_F(AppConfigTest, WriteConfigDoesNotFollowASymlinkAtItsTemporaryName) {
  const fs::path resources = fs::path(Device::DataPath()) / "Resources";
  fs::create_directories(resources);
  const fs::path victim = fs::path(Device::DataPath()) / "victim.txt";
  std::ofstream(victim) << "precious";
  const fs::path target = resources / AppConfig::ANDROID_FILE_NAME;
  fs::create_symlink(victim, engine::DefaultTempPathFor(target));
  AppConfig().WriteConfig(AppConfig::ANDROID_FILE_NAME);
  EXPECT_EQ(ReadBytes(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadBytes(target).substr(0, 16), "\xEF\xBB\xBF{\"BundleName\"");
  EXPECT_EQ(std::distance(fs::directory_iterator(resources), fs::directory_iterator()), 1);
}

TEST_F(AppConfigTest, SubclassDefaults) {
  const iOSAppConfig ios;
  EXPECT_EQ(ios.ChannelName(), "iOS");
  EXPECT_TRUE(ios.Privacy());
  EXPECT_FALSE(ios.VERSION());
  const AppConfig plain;
  EXPECT_FALSE(plain.ChannelName());
  EXPECT_FALSE(plain.Privacy());
  EXPECT_FALSE(plain.IsChinese());
}

}  // namespace
}  // namespace qel
