/*
 * Checks the order in which the two start-up components do their work. The Lua starter is built
 * through a registered scene: some settings apply on load, while the HTTP defaults, the log switch
 * and the version manager wait for the first frame. The game starter runs a chain of asynchronous
 * steps, which the tests follow through its log lines. Platform, configuration, tables and address
 * content are process-wide, so the fixture resets them for every test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/AppConfig.h"
#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "config/TableFiles.h"
#include "content/update/QelVersionManager.h"
#include "core/QelSettings.h"
#include "host/QelStarters.h"
#include "platform/address/AddressFacility.h"
#include "platform/address/MemoryContent.h"
#include "platform/http/HttpClient.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;

namespace {

class Starters : public qel::testing::EngineTest {
 protected:
  Ref<SceneObject> fps;
  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    // The platform decides which configuration applies, so tests that need another one change it
    // before loading the scene.
    Device::SetPlatform(RuntimePlatform::WindowsEditor);  // development defaults
    AppConfig::ResetForTest();
    address::AddressFacility::Instance().Reset();
    GameConfigTable::ResetForTest();
    LanguageConfigTable::ResetForTest();
  }
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Address, qel::testing::Part::Config>();
    EngineTest::TearDown();
  }
  void UseAndroidChannel(const std::string& channel) {
    Device::SetPlatform(RuntimePlatform::Android);
    std::filesystem::create_directories(Device::ResourcesPath());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a starter can read it.
    std::ofstream(std::filesystem::path(Device::ResourcesPath()) / "AndroidAppConfig.txt")
        << R"({"ChannelName":")" << channel << R"(","VERSION":"1.0.0","Lang":"zh"})";
  }
  void LoadUpdateScene() {
    E().RegisterScene("VersionUpdate", [this] {
      fps = SceneObject::Create("fps");
      // The callback gives the starter its fps object, which must therefore be created first. The
      // fixture keeps a reference so tests can see whether it was switched off.
      SceneObject::Create("starter")->AddComponentWith<QelLuaGameStarter>([this](QelLuaGameStarter& s) { s.fps = fps; });
    });
    E().LoadSceneNow("VersionUpdate");
  }
};

TEST_F(Starters, LuaStarterInDevelopmentKeepsLogAndFps) {
  Device::SetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
  // Set to true beforehand so that the false seen after the first frame must come from the
  // starter.
  http::Client::SetDefaultKeepAlive(true);
  LoadUpdateScene();
  EXPECT_EQ(Device::TargetFrameRate(), 60);
  EXPECT_EQ(Device::SleepTimeout(), Device::NeverSleep);
  EXPECT_TRUE(Logs().Contains("ReachableViaCarrierDataNetwork"));
  EXPECT_FALSE(QelVersionManager::GetInstance());  // only in the first-frame step
  // The first frame separates the two stages: frame rate, sleep and reachability are checked
  // before it, the HTTP defaults and the version manager after it.
  Frames(1);
  EXPECT_FALSE(http::Client::DefaultKeepAlive());
  EXPECT_DOUBLE_EQ(http::Client::DefaultTimeout(), 5.0);
  EXPECT_TRUE(Log::Enabled());
  EXPECT_TRUE(fps->ActiveSelf());
  EXPECT_TRUE(QelVersionManager::GetInstance());
}

TEST_F(Starters, LuaStarterOutsideDevelopmentSilencesLogBeforeVersionManager) {
  UseAndroidChannel("GooglePlay");
  LoadUpdateScene();
  EXPECT_TRUE(Logs().Contains("ReachableViaLocalAreaNetwork"));  // written in every build
  Frames(1);
  EXPECT_FALSE(Log::Enabled());
  // Outside development the starter hides the fps object as well as silencing the log; the
  // development test expects both to stay on.
  EXPECT_FALSE(fps->ActiveSelf());
  EXPECT_TRUE(QelVersionManager::GetInstance());
  // The configuration text is the last line: the version manager's are not logged.
  auto msgs = Logs().Messages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_NE(msgs.back().find("GooglePlay"), std::string::npos) << msgs.back();
}

TEST_F(Starters, LuaStarterWithoutConfigurationStopsWithAnError) {
  Device::SetPlatform(RuntimePlatform::LinuxPlayer);  // no configuration resource here
  LoadUpdateScene();
  Frames(1);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "no application configuration"));
  // The missing configuration ends the sequence before the version manager is created, instead of
  // continuing with defaults.
  EXPECT_FALSE(QelVersionManager::GetInstance());
}

// Module steps that take frames to complete.
struct SlowStarter : QelGameStarter {
  std::vector<std::string>* order = nullptr;
  // Stays pending until a test completes it, which lets the test hold the starter inside the
  // engine module step for as long as it likes.
  TaskCompletionSource<void> engineModule;
  bool started = false;

 protected:
  Task<void> OnInitEngineModule() override { return engineModule.GetTask(); }
  void StartGame() override { started = true; }
};

// Serves one row per table, the least that lets the table step finish. It has to run before the
// starter is created, because loading begins within its first frames.
void ServeTables() {
  address::MemoryContent content;
  GameConfigRow g;
  g.ID = 1;
  LanguageConfigRow l;
  l.ID = 1;
  l.Chinese = "你好";
  content.AddText("ConfigBytes/GameConfig", BuildGameConfigFile({g}), "config");
  content.AddText("ConfigBytes/LanguageConfig", BuildLanguageConfigFile({l}), "config");
  content.Open();
}

TEST_F(Starters, GameStarterAwaitsEachStepInTurn) {
  ServeTables();
  auto s = SceneObject::Create("g")->AddComponent<SlowStarter>();
  EXPECT_TRUE(s->GetSceneObject()->KeepAcrossScenes());
  Frames(3, 0.05);  // 0.1 s wait, then tables loading
  // Table loading takes an unspecified number of frames, so this steps up to 200 times 0.05 s, 10
  // s of simulated time, until the next step is logged.
  EXPECT_TRUE(E().StepUntil([&] { return Logs().Contains("初始化EngineModule"); }, 0.05, 200));
  Frames(5);
  // Five idle frames have passed with the engine module task unfinished; a starter that did not
  // await it would have logged the next step by now.
  EXPECT_FALSE(Logs().Contains("初始化LogicModule"));
  s->engineModule.TrySetResult();
  // One frame is enough to resume the starter and run the remaining steps, as neither of them
  // waits here.
  Frames(1);
  const auto msgs = Logs().Messages(LogType::Log);
  std::vector<std::string> steps;
  for (auto& m : msgs)
    if (m.rfind("初始化", 0) == 0) steps.push_back(m);
  // Comparing the whole list catches a step that is missing, repeated or out of order, which
  // separate searches would not.
  EXPECT_EQ(steps, (std::vector<std::string>{"初始化表", "初始化EngineModule", "初始化LogicModule",
                                             "初始化 StartGameLogic"}));
  EXPECT_TRUE(s->started);
}

TEST_F(Starters, GameStarterStopsAtAFailingTable) {
  // No table content at all: the first table fails to load.
  auto s = SceneObject::Create("g")->AddComponent<SlowStarter>();
  // Gives the load up to 400 steps of 0.05 s, 20 s of simulated time, to fail; the exception must
  // be logged rather than lost in the task.
  E().StepUntil([&] { return Logs().Contains(LogType::Exception, ""); }, 0.05, 400);
  EXPECT_FALSE(Logs().Contains("初始化EngineModule"));
  // The failure ends the chain, so neither the engine module step nor the game start is reached.
  EXPECT_FALSE(s->started);
}

}  // namespace
