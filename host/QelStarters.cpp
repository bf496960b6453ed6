#include "host/QelStarters.h"

#include "config/AppConfig.h"
#include "config/QelGameConfigTables.h"
#include "content/update/QelVersionManager.h"
#include "core/QelHttpNetClient.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

using engine::Device;
using engine::Log;

namespace {
const char* ReachabilityName(engine::NetworkReachability r) {
  switch (r) {
    case engine::NetworkReachability::NotReachable: return "NotReachable";
    case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
    case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
  }
  return "NotReachable";
}

// The shared configuration, or null after an error line: without it a starter
// cannot decide the channel, so its step stops there.
AppConfig* RequireAppConfig(const char* starter) {
  auto* cfg = AppConfig::Inst();
  if (!cfg) Log::Error(std::string(starter) + ": no application configuration for this platform; start-up stops");
  return cfg;
}
}  // namespace

void QelLuaGameStarter::OnCreated() {
  Device::SetTargetFrameRate(60);
  Device::SetSleepTimeout(Device::NeverSleep);
  if (auto obj = GetSceneObject()) obj->SetKeepAcrossScenes(true);
  Log::Info(ReachabilityName(Device::Reachability()));
}

void QelLuaGameStarter::InitGame() {
  QelHttpNetClient::ApplyHttpDefaults();
  auto* cfg = RequireAppConfig("QelLuaGameStarter");
  if (!cfg) return;
  cfg->Init();
  if (!cfg->IsDevelopmentChannel()) {
    Log::SetEnabled(false);
    if (fps) fps->SetActive(false);
  }
  QelVersionManager::Inst()->InitInstance();
}

void QelGameStarter::OnCreated() {
  Device::SetTargetFrameRate(60);
  Device::SetSleepTimeout(Device::NeverSleep);
  StartRoutine(DelayInit());
  if (auto obj = GetSceneObject()) obj->SetKeepAcrossScenes(true);
}

engine::Routine QelGameStarter::DelayInit() {
  co_await engine::WaitSeconds{0.1};
  InitGame();
}

void QelGameStarter::InitGame() { RunInitGame(); }

engine::Task<void> QelGameStarter::RunInitGame() {
  // Nobody awaits this task: a failure surfaces through the task facility's
  // unobserved-failure log line, and the later steps do not run.
  auto keep = shared_from_this();  // the frame outlives a destroyed starter safely
  std::weak_ptr<engine::Object> weak = keep;
  auto alive = [weak] {
    auto o = weak.lock();
    return o && !o->IsDestroyed();
  };
  Log::Info("初始化表");
  co_await QelGameConfigTables::InitTables();
  if (!alive()) co_return;
  Log::Info("初始化EngineModule");
  co_await OnInitEngineModule();
  if (!alive()) co_return;
  Log::Info("初始化LogicModule");
  co_await OnInitLogicModule();
  if (!alive()) co_return;
  Log::Info("初始化 StartGameLogic");
  co_await OnStartGameLogic();
  if (!alive()) co_return;
  auto* cfg = RequireAppConfig("QelGameStarter");
  if (!cfg) co_return;
  cfg->Init();
  if (!cfg->IsDevelopmentChannel()) Log::SetEnabled(false);
  StartGame();
}

}  // namespace qel
