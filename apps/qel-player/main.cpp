// qel-player: the headless player. It registers the start-up scenes, runs the
// frame loop on a fixed step and mirrors what the update screen shows onto the
// log. For now the update scene is fed by a scripted event source.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "content/UIVersionManager.h"
#include "core/QelEventManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"

using namespace qel;
using namespace qel::engine;

namespace {

// Logs each change of the update screen, as a player would see it.
class ScreenMirror : public Component {
 public:
  Ref<UIVersionManager> screen;

 protected:
  void OnLateFrame() override {
    if (!screen) return;
    const std::string state = screen->mStateText->GetText();
    if (state != _state) Log::Info("[screen] " + (_state = state));
    const bool barOn = screen->bar->ActiveInHierarchy();
    const float fill = screen->progressImage->FillAmount();
    if (barOn && (fill != _fill || !_barOn))
      Log::Info("[screen] progress " + std::to_string(static_cast<int>(fill * 100 + 0.5f)) + "%");
    _barOn = barOn;
    _fill = fill;
    const bool boxOn = screen->messageBox->ActiveInHierarchy();
    if (boxOn && !_boxOn)
      Log::Info("[screen] message box: " + screen->msgText->GetText() + " [" + screen->btnText->GetText() + "]");
    _boxOn = boxOn;
  }

 private:
  std::string _state;
  float _fill = -1;
  bool _barOn = false, _boxOn = false;
};

// Presses an open message box's button after a short pause, as a player would.
class AutoPresser : public Component {
 public:
  Ref<UIVersionManager> screen;
  double delay = 0.5;

 protected:
  void OnFrame() override {
    if (!screen || !screen->messageBox->ActiveInHierarchy()) {
      _openSince = -1;
      return;
    }
    auto& e = Engine::Instance();
    if (_openSince < 0) _openSince = e.Time();
    if (e.Time() - _openSince >= delay) {
      Log::Info("[player] press " + screen->btnText->GetText());
      _openSince = -1;
      screen->confirmBtn->Press();
    }
  }

 private:
  double _openSince = -1;
};

// Stands in for the update flow: sends state, progress and a message box.
class ScriptedUpdateSource : public Component {
 protected:
  void OnStarted() override { StartRoutine(Run()); }

 private:
  Routine Run() {
    auto* bus = QelEventManager::Inst();
    auto state = std::make_shared<OnVersionStateParam>();
    state->state = "检查版本...";
    bus->SendEvent(EventID::Event_OnVersionState, state);
    co_await WaitSeconds{0.3};
    bool retried = false;
    auto box = std::make_shared<OnVersionMsgBoxParam>();
    box->msg = "网络连接失败, 请检查网络";
    box->btnText = "重试";
    box->callback = [&retried] { retried = true; };
    bus->SendEvent(EventID::Event_OnVersionMsgBox, box);
    co_await WaitUntil{[&retried] { return retried; }};
    auto progress = std::make_shared<OnUpdateProgressParam>();
    progress->totalUpdateSize = 3 * 1048576;
    for (int i = 0; i <= 4; ++i) {
      progress->nowUpdatedSize = progress->totalUpdateSize * i / 4;
      bus->SendEvent(EventID::Event_OnUpdateProgress, progress);
      co_await WaitSeconds{0.1};
    }
    state->state = "更新完成";
    bus->SendEvent(EventID::Event_OnVersionState, state);
    co_await WaitSeconds{0.2};
    bus->SendEvent(EventID::Event_OnUpdateEnd);
  }
};

struct Options {
  int frames = 600;
  double dt = 1.0 / 60;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--frames") {
      const char* v = next();
      if (!v || (o.frames = std::atoi(v)) <= 0) {
        std::cerr << "--frames needs a positive number\n";
        return false;
      }
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: qel-player [--frames N]\n";
      std::exit(0);
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, opt)) return 2;
  auto& eng = Engine::Instance();
  eng.Reset();
  bool inStarter = false;
  eng.RegisterScene("VersionUpdate", [] {
    auto screen = UIVersionManager::BuildScreen();
    auto host = SceneObject::Create("Player");
    host->AddComponent<ScreenMirror>()->screen = screen;
    host->AddComponent<AutoPresser>()->screen = screen;
    host->AddComponent<ScriptedUpdateSource>();
  });
  eng.RegisterScene("Starter", [&inStarter] {
    inStarter = true;
    Log::Info("[player] scene Starter loaded");
  });
  Log::Info("[player] loading scene VersionUpdate");
  eng.LoadSceneNow("VersionUpdate");
  int frame = 0;
  for (; frame < opt.frames && !inStarter; ++frame) eng.Step(opt.dt);
  Log::Info("[player] frames: " + std::to_string(frame));
  const bool ok = inStarter;
  eng.Reset();
  return ok ? 0 : 1;
}
