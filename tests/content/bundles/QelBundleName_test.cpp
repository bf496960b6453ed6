#include "content/bundles/QelBundleName.h"

#include <gtest/gtest.h>

#include "core/QelSettings.h"
#include "platform/engine/Device.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel {
namespace {

TEST(QelBundleName, NamesAndVersionTexts) {
  for (const char* ok : {"Bundles/index", "Bundles/ui_main-1.0.bundle", "Bundles/A.b_c-d", "Bundles/..x"})
    EXPECT_TRUE(QelBundleName::IsValidBundleName(ok)) << ok;
  for (const char* bad : {"Bundles/../_data", "Bundles/a/b", "/etc/x", "Bundles/", "Bundles/.", "Bundles/..",
                          "Bundles", "bundles/a", "Bundles//a", "Bundles/a b", "Bundles/a\\b", "Bundles/a:b", "",
                          "./Bundles/a", "x/Bundles/a", "Bundles/version.json"})
    EXPECT_FALSE(QelBundleName::IsValidBundleName(bad)) << bad;
  for (const char* ok : {"1.0.0", "10.2.33", "1", "1..3"})
    EXPECT_TRUE(QelBundleName::IsValidVersionText(ok)) << ok;
  for (const char* bad : {"1.0.0./../..", "", ".", "..", "...", "1.0.0a", "-1.0.0", "1.0.0/", " 1.0.0", "1,0,0"})
    EXPECT_FALSE(QelBundleName::IsValidVersionText(bad)) << bad;
}

TEST(QelBundleName, PathsAndAddresses) {
  EXPECT_EQ(QelBundleName::LocalPath("/data/p", "Bundles/index"), "/data/p/Bundles/index");
  EXPECT_THROW(QelBundleName::LocalPath("/data/p", "Bundles/../_data"), BadBundleNameError);
  EXPECT_EQ(QelBundleName::RemoteVersionFileUrl("https://cdn.test", "velmorask", "Android"),
            "https://cdn.test/velmorask/Android/version.json");
  EXPECT_EQ(QelBundleName::RemoteBundleUrl("https://cdn.test", "velmorask", "iOS", "1.2.0", "Bundles/ui"),
            "https://cdn.test/velmorask/iOS/1.2.0/Bundles/ui");
  EXPECT_THROW(QelBundleName::RemoteBundleUrl("https://cdn.test", "g", "iOS", "1.0.0./../..", "Bundles/ui"),
               BadBundleNameError);
  EXPECT_THROW(QelBundleName::RemoteBundleUrl("https://cdn.test", "g", "iOS", "1.0.0", "Bundles/a/b"),
               BadBundleNameError);
}

// Names read from outside go through the result forms; a refusal carries the
// same words the throwing forms put in their exception.
TEST(QelBundleName, ResultFormsRefuseWhatTheThrowingFormsRefuse) {
  struct Case {
    const char* version;
    const char* name;
  };
  const Case cases[] = {{"1.2.0", "Bundles/ui"}, {"1.0.0./../..", "Bundles/ui"}, {"1.0.0", "Bundles/a/b"},
                        {"1.0.0", "Bundles/version.json"}, {"", "Bundles/ui"}, {"1.0.0", ""}};
  for (const auto& c : cases) {
    std::string why;
    const auto url = QelBundleName::RemoteBundleUrlIfValid("https://cdn.test", "g", "iOS", c.version, c.name, &why);
    const auto path = QelBundleName::LocalPathIfValid("/data/p", c.name);
    try {
      EXPECT_EQ(url, QelBundleName::RemoteBundleUrl("https://cdn.test", "g", "iOS", c.version, c.name)) << c.name;
    } catch (const BadBundleNameError& e) {
      EXPECT_FALSE(url) << c.version << " " << c.name;
      EXPECT_EQ(why, e.what());
    }
    try {
      EXPECT_EQ(path, QelBundleName::LocalPath("/data/p", c.name)) << c.name;
    } catch (const BadBundleNameError&) {
      EXPECT_FALSE(path) << c.name;
    }
  }
}

class QelBundleNameEngine : public testing::EngineTest {
 protected:
  void TearDown() override {
    EngineTest::TearDown();
    testing::ResetProcessState<testing::Part::Core>();
  }
};

TEST_F(QelBundleNameEngine, PlatformWordAndSettings) {
  using P = engine::RuntimePlatform;
  for (auto [platform, word] : {std::pair{P::IPhonePlayer, "iOS"}, std::pair{P::Android, "Android"},
                                std::pair{P::WindowsEditor, "Android"}, std::pair{P::OSXEditor, "Android"},
                                std::pair{P::LinuxPlayer, "Android"}}) {
    engine::Device::SetPlatform(platform);
    EXPECT_EQ(QelBundleName::PlatformWord(), word);
  }
  EXPECT_THROW(QelBundleName::RemoteVersionFileUrl(), SettingsError);
  QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
  engine::Device::SetPlatform(P::IPhonePlayer);
  EXPECT_EQ(QelBundleName::RemoteVersionFileUrl(), "https://127.0.0.1:18443/content/testgame/iOS/version.json");
  EXPECT_EQ(QelBundleName::RemoteBundleUrl("2.0.1", "Bundles/index"),
            "https://127.0.0.1:18443/content/testgame/iOS/2.0.1/Bundles/index");
}

}  // namespace
}  // namespace qel
