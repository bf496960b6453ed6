/*
 * Runs the login gate through callbacks. OnStarted hands the kit its settings and two handlers,
 * then starts DelayStartup, whose Startup call is answered through OnMessage. OnMessage either
 * runs DelayStartup again or opens the game. Once _letIn is set there, both handlers return at
 * once.
 */
#include "services/AddictionController.h"

#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Log;

std::string AddictionController::ClientId() { return QelSettings::AntiAddictionClientId(); }

void AddictionController::OnStarted() {
  Log::Info("初始化防沉迷");
  _kit = sdk::AntiAddictionKit::Current();
  std::weak_ptr<engine::Object> weak = weak_from_this();
  // The kit outlives the gate: every call first checks the gate is still there.
  auto alive = [weak]() -> AddictionController* {
    auto o = weak.lock();
    // The cast holds because the weak reference was taken from this very object.
    return (o && !o->IsDestroyed()) ? static_cast<AddictionController*>(o.get()) : nullptr;
  };
  sdk::AntiAddictionConfig config;
  config.clientId = ClientId();
  config.useTimeLimit = true;
  config.usePaymentLimit = true;
  config.showSwitchAccount = false;
  _kit->Init(
      config,
      [alive](const sdk::AntiAddictionResult& r) {
        if (auto* self = alive()) self->OnMessage(r);
      },
      [alive](const std::string& text) {
        if (auto* self = alive()) self->OnException(text);
      });
  StartRoutine(DelayStartup());
}

engine::Routine AddictionController::DelayStartup() {
  co_await engine::WaitSeconds{0.3};
  const std::string id = engine::Device::DeviceUniqueIdentifier();
  Log::Info("Start 函数: " + id);
  _kit->Startup(false, id);
}

void AddictionController::OnMessage(const sdk::AntiAddictionResult& result) {
  if (_letIn) return;
  Log::Info("初始化返回，Code: " + std::to_string(result.code));
  // Any other code is only logged: the gate stays closed and keeps listening for the next result.
  if (result.code == 9002) {
    StartRoutine(DelayStartup());
  } else if (result.code == 500) {
    // Set before EnterGame, so a result delivered from inside that call is dropped and the scene
    // is not loaded twice.
    _letIn = true;
    _kit->EnterGame();
    Log::Info("玩家登录后判断当前玩家可以进行游戏");
    QelUtils::LoadScene("VersionUpdate");
  }
}

void AddictionController::OnException(const std::string& text) {
  if (_letIn) return;
  Log::Error("异常了： " + text);
}

}  // namespace qel
