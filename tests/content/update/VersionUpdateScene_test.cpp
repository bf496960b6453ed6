// The scene "VersionUpdate" as a whole: the update screen and the version
// manager (created by a starter component in its start, after the screen is
// listening), from a fresh persistent folder against a loopback content
// server, to event 1006 and the load of "Starter".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/AppConfig.h"
#include "content/update/QelVersionManager.h"
#include "content/update/UIVersionManager.h"
#include "content/update/UpdateFlowTest.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using namespace qel::testing;
namespace fs = std::filesystem;

namespace {

// Stands in for the game's starter: creates the version manager in its start.
class StarterStandIn : public Component {
 protected:
  void OnStarted() override {
    http::Client::SetDefaultKeepAlive(false);
    http::Client::SetDefaultTimeout(5);
    QelVersionManager::Inst()->InitInstance();
  }
};

class VersionUpdateScene : public UpdateFlowTest, public ::testing::WithParamInterface<RuntimePlatform> {
 protected:
  void SetUp() override {
    StartFlowTest(GetParam());
    E().RegisterScene("VersionUpdate", [this] {
      screen = UIVersionManager::BuildScreen();
      SceneObject::Create("Starter")->AddComponent<StarterStandIn>();
    });
    E().RegisterScene("Starter", [this] { ++starterBuilds; });
  }

  // Frames until `done`, noting every text the screen showed.
  bool Run(const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          if (screen && screen->mStateText) {
            const std::string& t = screen->mStateText->GetText();
            if (shown.empty() || shown.back() != t) shown.push_back(t);
            barSeen = barSeen || screen->bar->ActiveInHierarchy();
          }
          return done();
        },
        std::chrono::seconds(60));
  }
  bool Showed(const std::string& text) const { return std::find(shown.begin(), shown.end(), text) != shown.end(); }
  bool InStarter() { return E().ActiveSceneName() == "Starter"; }

  Ref<UIVersionManager> screen;
  int starterBuilds = 0;
  std::vector<std::string> shown;
  bool barSeen = false;
};

TEST_P(VersionUpdateScene, FreshInstallUnpacksUpdatesAndStartsTheGame) {
  const auto packaged = MakeBundles(3, "v100", 300 * 1024);
  auto remote = MakeBundles(4, "v102", 300 * 1024);
  remote[0] = packaged[0];  // unchanged between the two versions
  WriteSet(Packaged(), "1.0.0", packaged);
  server->Publish("1.0.2", remote);

  E().LoadSceneNow("VersionUpdate");
  FlowRecorder events;
  ASSERT_TRUE(Run([&] { return InStarter(); }));
  EXPECT_EQ(starterBuilds, 1);
  EXPECT_EQ(events.ends, 1);
  // Shown in the very frame that changed the scene, so only a listener still sees it.
  EXPECT_EQ(events.states.back(), "正在进入游戏");
  EXPECT_FALSE(screen);  // the screen ended with its scene
  EXPECT_TRUE(QelVersionManager::GetInstance());

  const std::string remoteText = QelVersionInfo::FromJson(VersionJson("1.0.2", remote))->ToJson();
  EXPECT_EQ(ReadFile(Persistent() / "Bundles/version.json"), remoteText);
  for (const auto& b : remote) EXPECT_EQ(ReadFile(Persistent() / b.name), b.bytes) << b.name;
  EXPECT_EQ(server->Count(ContentServer::BundlePath("1.0.2", remote[0].name)), 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(server->Count(ContentServer::BundlePath("1.0.2", remote[i].name)), 1);
  EXPECT_TRUE(QelVersionManager::GetInstance()->CheckBundleCorrect());

  // What the player saw on the way.
  if (GetParam() == RuntimePlatform::Android) {
    EXPECT_TRUE(Showed("正在解压资源 (3/1)"));
    EXPECT_TRUE(Showed("正在解压资源 (3/3)"));
  }
  EXPECT_TRUE(Showed("正在检查更新"));
  // Three changed bundles of 307202, 307203 and 307204 bytes: 921609 bytes,
  // at most 1 MiB, so shown in K: 921609 / 1024 = 900.0088.
  std::int64_t total = 0;
  for (int i = 1; i < 4; ++i) total += static_cast<std::int64_t>(remote[i].bytes.size());
  ASSERT_EQ(total, 921609);
  EXPECT_TRUE(Showed("正在更新资源 (900.01K)"));
  EXPECT_TRUE(barSeen);
}

TEST_P(VersionUpdateScene, RetryThroughTheScreensButton) {
  const auto remote = MakeBundles(2, "r");
  server->Publish("1.0.0", remote);
  server->SetOverride(ContentServer::VersionPath(),
                      [](const std::string&, int nth) -> std::optional<ContentServer::Answer> {
                        if (nth == 1) return ContentServer::Answer{500, "down"};
                        return std::nullopt;
                      });
  E().LoadSceneNow("VersionUpdate");
  ASSERT_TRUE(Run([&] { return screen->messageBox->ActiveSelf(); }));
  EXPECT_EQ(screen->msgText->GetText(), "版本信息获取失败，请检查网络连接！");
  EXPECT_EQ(screen->btnText->GetText(), "重试");
  ASSERT_TRUE(screen->confirmBtn->Press());
  EXPECT_FALSE(screen->messageBox->ActiveSelf());
  ASSERT_TRUE(Run([&] { return InStarter(); }));
  for (const auto& b : remote) EXPECT_EQ(ReadFile(Persistent() / b.name), b.bytes);
  EXPECT_EQ(server->Count(ContentServer::VersionPath()), 2);
}

INSTANTIATE_TEST_SUITE_P(Platforms, VersionUpdateScene,
                         ::testing::Values(RuntimePlatform::LinuxPlayer, RuntimePlatform::Android),
                         [](const auto& info) { return std::string(RuntimePlatformName(info.param)); });

}  // namespace
