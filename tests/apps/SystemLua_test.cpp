// The Lua conformance suite: plain Lua scripts with assert, one per layer,
// run through the real host with every layer's registrations. Each script may
// leave checks in `later`, run after the host has stepped some frames.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/AppConfig.h"
#include "content/QelResMgr.h"
#include "core/QelSettings.h"
#include "diagnostics/DiagnosticsLuaBindings.h"
#include "host/LuaHostFixture.h"
#include "host/QelBindingLists.h"
#include "host/QelCameraController.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Device.h"
#include "platform/engine/Ui.h"
#include "services/AdTestSupport.h"
#include "services/ServicesLuaBindings.h"
#include "ui/UiLuaBindings.h"

using namespace qel;
using namespace qel::engine;

namespace {

std::string Script(const std::string& name) {
  std::ifstream in(std::string(QEL_FIXTURES_DIR) + "/lua/system/" + name + ".lua", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SystemLua : public qel::testing::AdTest {
 protected:
  void SetUp() override {
    AdTest::SetUp();
    RegisterUiLuaBindings();
    RegisterServicesLuaBindings();
    RegisterDiagnosticsLuaBindings();
    auto agent = std::make_unique<qel::testing::FakeResAgent>();
    agent->modules["Main"] = "config = { lua = { gc_time = 60 } }";
    QelResMgr::Inst()->resAgent = std::move(agent);
    E().RegisterScene("Starter", [] { SceneObject::Create("lua")->AddComponent<QelLuaEngine>(); });
    E().LoadSceneNow("Starter");
  }
  lua::LuaEnv& Lua() { return *QelLuaEngine::Inst()->Lua(); }
  void RunScript(const std::string& name) {
    Lua().RunChunk(Script(name), name + ".lua");
    Frames(3);
    Lua().RunChunk("for _, check in ipairs(later or {}) do check() end later = nil", name + ".lua (later)");
  }
};

TEST_F(SystemLua, EveryLayerScriptPasses) {
  // What the scripts need from the scene: a game camera and an image.
  auto cam = SceneObject::Create("cam");
  cam->AddComponent<Camera>();
  Lua().SetGlobal("controller", cam->AddComponent<QelCameraController>());
  Lua().SetGlobal("img", SceneObject::Create("img")->AddComponent<Image>());

  for (const char* name : {"core", "host", "content", "services", "diagnostics", "errors"}) {
    SCOPED_TRACE(name);
    // The overlay collects only in a development build, read from the
    // editor's configuration.
    if (std::string(name) == "diagnostics") {
      Device::SetPlatform(RuntimePlatform::WindowsEditor);
      AppConfig::ResetForTest();
    }
    EXPECT_NO_THROW(RunScript(name));
    Lua().RunChunk("later = nil", "reset");
  }
  AppConfig::ResetForTest();
}

TEST_F(SystemLua, TheListsHoldAgainstTheBinding) {
  // Engine kinds whose stand-in registrations come with the engine-kinds
  // work; this set may only shrink.
  const std::set<std::string> awaiting = {
      "qel.engine.PreferenceStore", "qel.engine.Vec4", "qel.engine.Quat", "qel.engine.Color8",
      "qel.engine.Time", "qel.engine.SwitchableComponent", "qel.engine.Transform",
      "qel.engine.BuiltinResources", "qel.engine.TextAsset", "qel.engine.ScriptComponent",
      "qel.engine.MathFunctions", "qel.engine.Log", "qel.TypewriterText", "qel.engine.LegacyAnimation",
      "qel.engine.AnimatorController", "qel.engine.AnimatorOverrideController", "qel.engine.AnimatorClipInfo",
      "qel.engine.AnimatorStateInfo", "qel.engine.AnimationClip", "qel.engine.Keyframe",
      "qel.engine.AnimationCurve"};
  for (const auto& t : QelBindingLists::UnboundTypes(Lua(), QelBindingLists::PreBoundTypes()))
    EXPECT_TRUE(awaiting.count(t)) << t << " is listed but not bound";
  EXPECT_EQ(QelBindingLists::UnboundTypes(Lua(), {"qel.DynamicScrollView", "qel.NoSuchType", "qel.luacb.IntAction"}),
            std::vector<std::string>{"qel.NoSuchType"});

  EXPECT_EQ(QelBindingLists::UnconvertibleDelegates(Lua(), QelBindingLists::CallbackDelegates()),
            std::vector<std::string>{});
  EXPECT_EQ(QelBindingLists::UnconvertibleDelegates(Lua(), {"void()", "void(int64, table)"}),
            std::vector<std::string>{"void(int64, table)"});

  EXPECT_EQ(QelBindingLists::ReachableExclusions(Lua()), std::vector<std::string>{});
  EXPECT_EQ(QelBindingLists::UnlistedCallbacks(), std::vector<std::string>{});
  // The system's own members with callbacks were seen, so the last check looked at them.
  std::set<std::string> seen;
  for (const auto& c : BoundCallbacks()) seen.insert(c.type + "." + c.member);
  for (const char* m : {"QelAD.ShowRewardedAd", "DynamicScrollView.OnFill", "QelChain.Execute",
                        "LuaInterface.GetJsonAsync", "QelDebugger.Debug", "QelEventManager.RegisterEvent",
                        "QelAssetUpdator.UpdateAssets", "QelUtils.GetTaobaoTimestamp"})
    EXPECT_TRUE(seen.count(m)) << m;
}

}  // namespace
