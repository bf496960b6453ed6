/*
 * Registers the start-up scenes as callbacks that build their objects, and shares one RunState
 * between them and the caller's frame loop. In the update scene one component logs changes on the
 * screen while another presses its message box after a delay, counting presses in that state or
 * marking the run as stopped. Loading the game scene sets reachedStarter, then puts up the UI root
 * and the Lua engine. The caller steps frames and reads the flags to choose its exit code.
 */
#include "apps/qel-player/PlayerScenes.h"

#include "apps/bindings/QelLuaRegistrations.h"
#include "core/QelLog.h"
#include "host/QelLuaEngine.h"
#include "host/QelStarters.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"
#include "services/AddictionController.h"
#include "ui/QelUIManager.h"
#include "ui/UIConfigs.h"

namespace qel::player {

using namespace qel::engine;

namespace {

class ScreenMirror : public Component {
 public:
  Ref<UIVersionManager> screen;

 protected:
  void OnLateFrame() override {
    if (!screen) return;
    const std::string state = screen->mStateText->GetText();
    if (state != _state) Log::Info("[screen] " + (_state = state));
    const bool barOn = screen->bar->ActiveInHierarchy();
    const int percent = static_cast<int>(screen->progressImage->FillAmount() * 100 + 0.5f);
    // Logs when the rounded percentage changes or the bar has just reappeared, so a bar shown
    // again at the same value is still reported. A fill of 0.426 becomes 43.
    if (barOn && (percent != _percent || !_barOn)) Log::Info("[screen] progress " + std::to_string(percent) + "%");
    _barOn = barOn;
    _percent = percent;
    const bool boxOn = screen->messageBox->ActiveInHierarchy();
    if (boxOn && !_boxOn)
      Log::Info("[screen] message box: " + screen->msgText->GetText() + " [" + screen->btnText->GetText() + "]");
    _boxOn = boxOn;
  }

 private:
  std::string _state;
  int _percent = -1;
  bool _barOn = false, _boxOn = false;
};

class AutoPresser : public Component {
 public:
  Ref<UIVersionManager> screen;
  RunState* state = nullptr;
  double delay = 0.5;

 protected:
  void OnFrame() override {
    if (!screen || !state || !screen->messageBox->ActiveInHierarchy()) {
      _openSince = -1;
      return;
    }
    auto& e = Engine::Instance();
    if (_openSince < 0) _openSince = e.Time();
    if (e.Time() - _openSince < delay) return;
    // Restarts the wait, so a box still open after the press, or opened by it, gets a full delay
    // before the next one.
    _openSince = -1;
    const std::string button = screen->btnText->GetText();
    const std::string text = screen->msgText->GetText();
    if (button == "确定") {
      Stop("the flow stopped at: " + text);
      return;
    }
    // The count covers the whole run and is not reset between boxes: with maxPresses at 3, the
    // fourth box that needs a press stops the run.
    if (state->presses >= state->maxPresses) {
      Stop("gave up after " + std::to_string(state->presses) + " presses at: " + text);
      return;
    }
    ++state->presses;
    Log::Info("[player] press " + button);
    screen->confirmBtn->Press();
  }

 private:
  void Stop(const std::string& why) {
    state->stoppedAtBox = true;
    state->stopReason = why;
    Log::Error("[player] " + why);
  }
  double _openSince = -1;
};

// The sample game's panel table: its Lua code opens the shop by key 1.
struct SamplePanels : UIConfigs {
  static void Register() { AddUIConfig({1, "UI/ShopPanel", UILayer::Panel}); }
};

// The game's UI root: a manager with a panel layer, kept across scenes.
void BuildUiRoot() {
  // The static initialiser runs once per process, so loading the scene again does not add the
  // panel to the table twice.
  static const bool registered = (SamplePanels::Register(), true);
  (void)registered;
  if (QelUIManager::Inst()) return;
  auto root = SceneObject::Create("UIRoot");
  auto panels = SceneObject::Create("PanelLayer", root);
  root->AddComponentWith<QelUIManager>([&](QelUIManager& m) { m.layerConfigs = {{UILayer::Panel, panels, 100}}; });
}

}  // namespace

// The scene callbacks and the presser keep the address of state, so it must outlive the scenes.
void RegisterScenes(RunState& state) {
  // The host is handed its Lua registrations before "Starter" starts it.
  apps::UseGameLuaRegistrations();
  auto& eng = Engine::Instance();
  eng.RegisterScene(kBootScene, [] {
    // The log writer is placed in the first scene, as a game's is, and kept
    // for the whole run: the log file lands under the persistent folder.
    SceneObject::Create("QelLog")->AddComponent<QelLog>();
    SceneObject::Create("AddictionController")->AddComponent<AddictionController>();
  });
  eng.RegisterScene("VersionUpdate", [&state] {
    auto fps = SceneObject::Create("FPS");
    SceneObject::Create("QelLuaGameStarter")->AddComponentWith<QelLuaGameStarter>([&](QelLuaGameStarter& s) {
      s.fps = fps;
    });
    auto screen = UIVersionManager::BuildScreen();
    auto player = SceneObject::Create("Player");
    player->AddComponent<ScreenMirror>()->screen = screen;
    auto presser = player->AddComponent<AutoPresser>();
    presser->screen = screen;
    presser->state = &state;
  });
  eng.RegisterScene("Starter", [&state] {
    // Set before the UI and Lua are built, so it says that the scene was loaded, not that the
    // game's Lua ran.
    state.reachedStarter = true;
    Log::Info("[player] scene Starter loaded");
    BuildUiRoot();
    SceneObject::Create("QelLuaEngine")->AddComponent<QelLuaEngine>();
  });
}

}  // namespace qel::player
