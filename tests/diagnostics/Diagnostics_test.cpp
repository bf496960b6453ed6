// The development diagnostics and the test-scene scripts, driven by stepping
// the engine clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <regex>

#include "config/AppConfig.h"
#include "content/bundles/QelResMgr.h"
#include "core/QelSettings.h"
#include "diagnostics/AssetBundleTest.h"
#include "diagnostics/DisableCameraOnMobile.h"
#include "platform/engine/HeadlessStandIns.h"
#include "diagnostics/Nucleon.h"
#include "diagnostics/QelDebugger.h"
#include "diagnostics/QelFPS.h"
#include "diagnostics/TestScenes.h"
#include "diagnostics/TimestampTest.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Template.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel {
namespace {

using namespace engine;

// The base fixture is set up first, and then settings, configuration and key state are put into a
// known condition, so no test inherits them from the one before.
class Diagnostics : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    AppConfig::ResetForTest();
    KeyInput::Clear();
  }
  void TearDown() override {
    // Core and configuration state belongs to the process rather than to one engine instance, so
    // it is reset here explicitly before the base fixture goes down.
    qel::testing::ResetProcessState<qel::testing::Part::Core, qel::testing::Part::Config>();
    EngineTest::TearDown();
  }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be read at once. The folder is created first because a caller may have removed it.
  void WriteResource(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(Device::ResourcesPath());
    std::ofstream(std::filesystem::path(Device::ResourcesPath()) / (name + ".json"), std::ios::binary) << text;
  }
};

TEST_F(Diagnostics, DebuggerCollectsNonEmptyTextsInOrderAndDrawsThemRed) {
  Device::SetPlatform(RuntimePlatform::WindowsEditor);
  auto* dbg = QelDebugger::Inst();
  dbg->Debug([] { return std::string("abc"); });
  dbg->Debug([] { return std::string(); });
  dbg->Debug([]() -> std::optional<std::string> { return std::nullopt; });
  // A null source is accepted and counted like the empty ones: these four plus the two counters
  // below make the 6 checked at the end, although only the first of the four yields text.
  dbg->Debug(nullptr);
  Frames(1);
  EXPECT_EQ(dbg->Text(), "abc\n");
  ASSERT_TRUE(dbg->DrawnLabel());
  EXPECT_EQ(*dbg->DrawnLabel(), "abc\n");
  ASSERT_TRUE(dbg->GuiStyle());
  EXPECT_EQ(dbg->GuiStyle()->fontSize, 32);
  EXPECT_EQ(dbg->GuiStyle()->normalTextColor, (Color{1, 0, 0, 1}));

  // Sources added later and duplicates each give a line; the text is rebuilt every frame.
  int n = 0;
  // Both registered copies share n through the reference, so the numbers prove that each source is
  // called once per frame and in registration order: n1 and n2 in one frame, n3 and n4 in the
  // next.
  auto counter = [&n]() -> std::optional<std::string> { return "n" + std::to_string(++n); };
  dbg->Debug(counter);
  dbg->Debug(counter);
  Frames(1);
  EXPECT_EQ(dbg->Text(), "abc\nn1\nn2\n");
  Frames(1);
  EXPECT_EQ(dbg->Text(), "abc\nn3\nn4\n");
  EXPECT_EQ(dbg->SourceCount(), 6u);
}

// Each row prepares a platform and an optional configuration, then checks that activity, collected
// text and drawn label agree. A missing or unparsable configuration on the device counts as not
// being a development build.
TEST_F(Diagnostics, DebuggerSwitchesItselfOffOutsideTheDevelopmentChannel) {
  struct Case {
    const char* what;
    RuntimePlatform platform;
    const char* androidConfig;  // null: no configuration resource
    bool active;
  };
  const Case cases[] = {
      {"editor defaults", RuntimePlatform::WindowsEditor, nullptr, true},
      {"development build", RuntimePlatform::Android, R"({"ChannelName": "Development"})", true},
      {"release build", RuntimePlatform::Android, R"({"ChannelName": "GooglePlay"})", false},
      {"no configuration", RuntimePlatform::Android, nullptr, false},
      {"broken configuration", RuntimePlatform::Android, "{not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine, the cached configuration and the resource folder are all cleared before the
    // debugger is created. Otherwise a row could see the previous row's channel or its registered
    // sources.
    E().Reset();
    AppConfig::ResetForTest();
    std::filesystem::remove_all(Device::ResourcesPath());
    Device::SetPlatform(c.platform);
    if (c.androidConfig) WriteResource("AndroidAppConfig", c.androidConfig);
    auto* dbg = QelDebugger::Inst();
    dbg->Debug([] { return std::string("line"); });
    Frames(2);
    EXPECT_EQ(dbg->GetSceneObject()->ActiveSelf(), c.active);
    EXPECT_EQ(dbg->Text(), c.active ? "line\n" : "");
    EXPECT_EQ(dbg->DrawnLabel().has_value(), c.active);
    // Registration still works on a switched-off debugger.
    dbg->Debug([] { return std::string("more"); });
    // Two sources in each row also shows that the debugger started empty after the reset.
    EXPECT_EQ(dbg->SourceCount(), 2u);
  }
}

// Despite the component's name, its object goes inactive on the desktop editor as well as on both
// mobile platforms.
TEST_F(Diagnostics, FpsObjectSurvivesSceneLoadsAndTheDesktopCameraGoesOffEverywhere) {
  for (auto platform : {RuntimePlatform::WindowsEditor, RuntimePlatform::Android, RuntimePlatform::IPhonePlayer}) {
    SCOPED_TRACE(RuntimePlatformName(platform));
    E().Reset();
    Device::SetPlatform(platform);
    E().RegisterScene("A", [] {
      SceneObject::Create("FPS")->AddComponent<QelFPS>();
      auto cam = SceneObject::Create("Cam");
      cam->AddComponent<Camera>();
      cam->AddComponent<DisableCameraOnMobile>();
      SceneObject::Create("Plain");
    });
    E().RegisterScene("B", [] {});
    ASSERT_TRUE(E().LoadSceneNow("A"));
    // The reference is taken before the frame that switches the object off, so the checks below
    // need not find an inactive object by name.
    auto cam = E().FindObject("Cam");
    ASSERT_TRUE(cam);
    Frames(1);
    EXPECT_FALSE(cam->ActiveSelf());
    EXPECT_FALSE(cam->GetComponent<Camera>()->IsRendering());
    ASSERT_TRUE(E().LoadSceneNow("B"));
    EXPECT_TRUE(E().FindObject("FPS"));
    // The plain object is the control: its disappearance shows that the load really cleared scene
    // A, so the FPS object stayed for a reason of its own.
    EXPECT_FALSE(E().FindObject("Plain"));
  }
}

TEST_F(Diagnostics, TimestampTestLogsSecondsAndMillisecondsEveryFrame) {
  SceneObject::Create("T")->AddComponent<TimestampTest>();
  Frames(3);
  const std::regex line(R"((\d+) - (\d+))");
  int seen = 0;
  for (const auto& entry : Logs().Entries()) {
    std::smatch m;
    // The whole message must match, so unrelated log lines are skipped rather than failing the
    // conversion to numbers.
    if (entry.type != LogType::Log || !std::regex_match(entry.message, m, line)) continue;
    ++seen;
    const long long s = std::stoll(m[1]), ms = std::stoll(m[2]);
    // One second of difference is allowed for readings or rounding on either side of a second
    // boundary: s = 2 with ms = 1999 gives 1999 / 1000 - 2 = -1, which passes.
    EXPECT_LE(std::llabs(ms / 1000 - s), 1) << entry.message;
  }
  EXPECT_EQ(seen, 3);
}

// Serves one template, or nothing, in place of the bundles.
class OneTemplateAgent : public IQelResAgent {
 public:
  explicit OneTemplateAgent(std::shared_ptr<Template> tpl) : _tpl(std::move(tpl)) {}
  void Init() override {}
  // The path is recorded before the outcome is known, so failed requests show up in paths too. A
  // null template makes each request fail with an error log and an empty reference.
  Ref<Object> LoadAsset(std::string_view path) override {
    paths.emplace_back(path);
    if (_tpl && path == AssetBundleTest::kPanelPath) return Ref<Object>(std::shared_ptr<Object>(_tpl));
    Log::Error("no asset " + std::string(path));
    return {};
  }
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view) override { return std::nullopt; }
  std::vector<std::string> paths;

 private:
  std::shared_ptr<Template> _tpl;
};

TEST_F(Diagnostics, AssetBundleTestCopiesTheStartPanelOnlyInTheFrameSpaceGoesDown) {
  std::string error;
  auto tpl = Template::Parse("UIStartPanel", R"({"name": "UIStartPanel"})", error);
  ASSERT_TRUE(tpl) << error;
  auto agent = std::make_unique<OneTemplateAgent>(tpl);
  // The raw pointer is taken before ownership moves to the resource manager, and it stays valid
  // only while this agent remains installed there.
  auto* seen = agent.get();
  QelResMgr::Inst()->resAgent = std::move(agent);
  SceneObject::Create("T")->AddComponent<AssetBundleTest>();
  // Counts root objects whose name equals the template's exactly, so a copy placed under a parent
  // or given a suffix would not be counted.
  auto panels = [&] {
    int n = 0;
    for (auto& o : E().RootObjects()) n += o->GetName() == "UIStartPanel";
    return n;
  };
  Frames(2);
  EXPECT_EQ(panels(), 0);
  KeyInput::PressKey(KeyCode::Escape);
  Frames(1);
  EXPECT_EQ(panels(), 0);
  KeyInput::PressKey(KeyCode::Space);
  Frames(3);  // held down is not "went down"
  EXPECT_EQ(panels(), 1);
  // A second press counts as a new key-down although the test releases nothing in between.
  KeyInput::PressKey(KeyCode::Space);
  Frames(1);
  EXPECT_EQ(panels(), 2);
  // Two requests for two copies show that the panel is asked for again on each press, and that
  // Escape and the held frames asked for nothing.
  EXPECT_EQ(seen->paths, (std::vector<std::string>{"UI/UIStartPanel", "UI/UIStartPanel"}));
}

TEST_F(Diagnostics, AssetBundleTestWithoutThePanelCreatesNothing) {
  QelResMgr::Inst()->resAgent = std::make_unique<OneTemplateAgent>(nullptr);
  SceneObject::Create("T")->AddComponent<AssetBundleTest>();
  // One frame runs before the baseline is taken, so anything the component creates at start-up is
  // not mistaken for a result of the key press.
  Frames(1);
  const auto roots = E().RootObjects().size();
  KeyInput::PressKey(KeyCode::Space);
  Frames(1);
  EXPECT_EQ(E().RootObjects().size(), roots);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "no asset UI/UIStartPanel"));
}

// The kinds are registered before parsing because the template refers to them by name. Tests call
// this more than once, so registration has to tolerate repetition. The check is an EXPECT because
// a fatal assertion cannot be used in a function that returns a value.
std::shared_ptr<Template> NucleonTemplate(float attraction) {
  RegisterNucleonKinds();
  std::string error;
  auto tpl = Template::Parse("N", R"({"name": "N", "components": [{"kind": "RigidBody"}, {"kind": "Nucleon", "fields": {"attractionForce": )" +
                                      std::to_string(attraction) + "}}]}",
                             error);
  EXPECT_TRUE(tpl) << error;
  return tpl;
}

TEST_F(Diagnostics, NucleonPullsItsBodyTowardTheOriginEveryPhysicsStep) {
  // The frame length used below equals this fixed step, so three frames give exactly three physics
  // steps; 0.125 is exact in binary and leaves no rounding drift.
  E().SetFixedDeltaTime(0.125);
  auto copy = NucleonTemplate(2.0f)->Instantiate();
  ASSERT_TRUE(copy);
  copy->GetTransform().localPosition = {1, 2, -3};
  auto nucleon = copy->GetComponent<Nucleon>();
  ASSERT_TRUE(nucleon && nucleon->body);
  EXPECT_EQ(nucleon->attractionForce, 2.0f);
  Frames(3, 0.125);
  ASSERT_EQ(nucleon->body->Forces().size(), 3u);
  // The force is the negated position times the attraction, without normalising: (1, 2, -3) times
  // -2 gives (-2, -4, 6). The total is three times that, so the recorded forces do not shift the
  // position between steps.
  EXPECT_EQ(nucleon->body->Forces()[0], (Vec3{-2, -4, 6}));
  EXPECT_EQ(nucleon->body->TotalForce(), (Vec3{-6, -12, 18}));
}

TEST_F(Diagnostics, SpawnerSpawnsOncePerIntervalAndCarriesTheRemainder) {
  struct Case {
    double step;
    std::vector<int> spawnSteps;  // 1-based physics steps that spawn, of the first 8
  };
  // With an interval of 0.5, steps of 0.375 reach 0.75 at step 2 and leave 0.25, reach 0.625 at
  // step 3 and leave 0.125, then reach exactly 0.5 at step 4, which already counts. Step 5 starts
  // again from zero. A timer that dropped the remainder would spawn at 2, 4, 6 and 8 instead.
  const Case cases[] = {{0.125, {4, 8}}, {0.375, {2, 3, 4, 6, 7, 8}}, {1.25, {1, 2, 3, 4, 5, 6, 7, 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    E().Reset();
    E().SetFixedDeltaTime(c.step);
    auto proton = NucleonTemplate(1.0f), neutron = NucleonTemplate(3.0f);
    auto spawner = SceneObject::Create("S")->AddComponentWith<NucleonSpawner>([&](NucleonSpawner& s) {
      s.timeBetweenSpawns = 0.5f;
      s.spawnDistance = 4.0f;
      s.nucleonPrefabs = {proton, neutron};
    });
    spawner->Seed(7);
    std::vector<int> spawned;
    for (int i = 1; i <= 8; ++i) {
      const auto before = spawner->Spawned().size();
      E().Step(c.step);
      if (spawner->Spawned().size() > before) spawned.push_back(i);
      // Even a step of 1.25, which covers two whole intervals, yields a single spawn.
      EXPECT_LE(spawner->Spawned().size(), before + 1);
    }
    EXPECT_EQ(spawned, c.spawnSteps);
    for (auto& o : spawner->Spawned()) {
      const Vec3 p = o->GetTransform().localPosition;
      // The copies have no parent, so the local position is also the world position and its length
      // is the distance from the origin.
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 4.0, 1e-4);
      EXPECT_FALSE(o->Parent());
      EXPECT_TRUE(o->GetComponent<Nucleon>());
    }
  }
}

TEST_F(Diagnostics, SpawnerPicksEveryTemplateAndSpawnsNothingWithoutTemplates) {
  E().SetFixedDeltaTime(0.5);
  auto spawner = SceneObject::Create("S")->AddComponentWith<NucleonSpawner>([&](NucleonSpawner& s) {
    s.timeBetweenSpawns = 0.5f;
    s.spawnDistance = 1.0f;
    s.nucleonPrefabs = {NucleonTemplate(1.0f), NucleonTemplate(3.0f)};
  });
  // Step and interval are equal, so each of the 64 frames spawns once. With even, independent
  // picks, the chance of missing one of the two templates altogether is about 2^-63, so no seed is
  // needed.
  Frames(64, 0.5);
  int weak = 0, strong = 0;
  for (auto& o : spawner->Spawned()) (o->GetComponent<Nucleon>()->attractionForce == 1.0f ? weak : strong)++;
  EXPECT_EQ(weak + strong, 64);
  EXPECT_GT(weak, 0);
  EXPECT_GT(strong, 0);

  auto empty = SceneObject::Create("E")->AddComponentWith<NucleonSpawner>([](NucleonSpawner& s) { s.timeBetweenSpawns = 0.5f; });
  // The baseline is taken after the empty spawner's own object exists; any growth beyond the 32
  // expected copies would come from that spawner.
  const auto roots = E().RootObjects().size() + 32;  // the first spawner keeps going
  Frames(32, 0.5);
  EXPECT_EQ(E().RootObjects().size(), roots);
  EXPECT_TRUE(empty->Spawned().empty());
  EXPECT_FALSE(empty->SpawnNucleon());
}

// Points uniform on the sphere have each coordinate uniform in [-1, 1] (and
// their signs spread evenly over the eight octants). A chi-square test per
// coordinate and one over the octants, on a fixed seed, against the critical
// values for p = 0.001.
TEST_F(Diagnostics, SpawnPointsAreUniformOnTheSphere) {
  auto spawner = SceneObject::Create("S")->AddComponentWith<NucleonSpawner>([&](NucleonSpawner& s) {
    s.spawnDistance = 2.0f;
    s.nucleonPrefabs = {NucleonTemplate(1.0f)};
  });
  spawner->Seed(20240229);
  constexpr int kPoints = 4000, kBins = 10;
  std::array<std::array<int, kBins>, 3> bins{};
  std::array<int, 8> octants{};
  for (int i = 0; i < kPoints; ++i) {
    auto o = spawner->SpawnNucleon();
    ASSERT_TRUE(o);
    const Vec3 p = o->GetTransform().localPosition;
    ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0, 1e-4);
    const float c[3] = {p.x / 2, p.y / 2, p.z / 2};
    // Maps -1 to bin 0 and 0 to bin 5. A coordinate of exactly 1 would give index 10, so the clamp
    // keeps it, and any rounding just outside the range, within the array.
    for (int a = 0; a < 3; ++a) ++bins[a][std::clamp(static_cast<int>((c[a] + 1) / 2 * kBins), 0, kBins - 1)];
    // Each negative coordinate sets one bit, giving an index from 0 to 7: signs (-, +, -) give 1 +
    // 4 = 5.
    ++octants[(c[0] < 0 ? 1 : 0) + (c[1] < 0 ? 2 : 0) + (c[2] < 0 ? 4 : 0)];
    // The position has already been copied, so the object can go at once and 4000 of them do not
    // pile up.
    E().DestroyImmediate(o);
  }
  auto chiSquare = [](const auto& counts) {
    // This gives 400 points per coordinate bin and 500 per octant. A bin holding 440 would add 40
    // * 40 / 400 = 4 to the sum.
    const double expected = static_cast<double>(kPoints) / counts.size();
    double sum = 0;
    for (int n : counts) sum += (n - expected) * (n - expected) / expected;
    return sum;
  };
  const char* axis[] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) EXPECT_LT(chiSquare(bins[a]), 27.88) << axis[a];  // 9 degrees of freedom
  EXPECT_LT(chiSquare(octants), 24.32);                                          // 7 degrees of freedom
}

TEST_F(Diagnostics, EveryRegisteredTestSceneLoadsAndRuns) {
  Device::SetPlatform(RuntimePlatform::WindowsEditor);
  // No asset can be loaded through this agent, so the scenes have to cope with failed loads. The
  // errors these log are tolerated; just exceptions fail the test.
  QelResMgr::Inst()->resAgent = std::make_unique<OneTemplateAgent>(nullptr);
  RegisterTestScenes();
  for (const auto& name : TestSceneNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(E().HasScene(name));
    ASSERT_TRUE(E().LoadSceneNow(name));
    Frames(60);
    EXPECT_FALSE(Logs().Contains(LogType::Exception, ""));
  }
  // The debugger outlives its scene and kept drawing its one source.
  EXPECT_TRUE(QelDebugger::GetInstance());
  EXPECT_EQ(*QelDebugger::Inst()->DrawnLabel(), "Frame: " + std::to_string(E().FrameCount()) + "\n");
  // Loading the scene again gives a spawner with a fresh timer. Its spawns fall at 0.5 s and 1.0
  // s, and a third would need 1.5 s.
  E().LoadSceneNow("NucleonTest");
  Frames(60);  // 1.2 s of 0.02 s physics steps at one spawn per 0.5 s
  auto spawner = E().FindObject("Spawner")->GetComponent<NucleonSpawner>();
  EXPECT_EQ(spawner->Spawned().size(), 2u);
}

}  // namespace
}  // namespace qel
