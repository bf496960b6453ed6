// Every piece of process-wide state the framework keeps, and the one way tests
// put it back between tests. A running game never resets any of it: singletons,
// caches, settings and hooks live until the application ends. Tests call
// ResetProcessState<the parts their program links>() (the fixtures of
// tests/support do it in SetUp and TearDown); parts not named are never
// touched, so a test program links only what it uses.
//
// What exists, lowest layer first, and what a reset does with it:
//   platform/engine  the engine (objects, scenes, clock, frame loop): Engine::Reset,
//                    which also ends every QelSingleton instance and every other
//                    Ref-held instance (QelLuaEngine::_inst, QelUIManager,
//                    QelAnalyst, PackageHandleMap), since a Ref to a destroyed
//                    object reads as absent; device and app settings, player
//                    preferences: Device::ResetToDefaults; the log switch: on;
//                    the keys held down (KeyInput): none;
//                    atomic-write hook, packaged-file interceptor: cleared;
//                    memory counter overrides: cleared by Engine::Reset.
//                    Kept: the template kinds table and the class ids of the Lua
//                    binding (registrations, filled once, the same in every test);
//                    the destroy watcher (installed once by the Lua binding); the
//                    tween scheduler (a weak reference to the engine's own).
//   platform/http    request defaults (keep-alive, time-out, CA file): Client::ResetDefaults.
//   platform/sdk     installed ad, analytics and anti-addiction SDKs: back to the built-in ones.
//   platform/address the content-by-address facility: closed (AddressFacility::Reset).
//   core             settings: unloaded; the random source: the real one; the
//                    clock: not fixed; the log writer's folder: "/Logs". Kept: the main-thread dispatcher's
//                    liveness counter (counts live instances, back to 0 with them).
//   config           AppConfig, the game and language tables: unloaded.
//   content          the write hook of the update flow: cleared; the bundle
//                    stream key: the default. Kept: the version manager's paths
//                    (recomputed by every manager that starts).
//   host             the Lua registration list: the host's own; the camera
//                    controller's camera and sizes: none and 0. Kept: the
//                    ComponentType table; the notes of bound callbacks and type
//                    names (a record of what registrations bind, the same each time).
//   ui               the bad-word filter: emptied. Kept: the panel table (game
//                    content registered once; its entries are handed out as
//                    pointers valid for the run).
//   services, diagnostics: nothing beyond their singletons (ended with the engine).
#pragma once

#include <functional>
#include <vector>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/HeadlessStandIns.h"
#include "platform/engine/Log.h"
#include "platform/engine/PackagedFileFetch.h"
#include "platform/http/HttpClient.h"

#include "platform/address/AddressFacility.h"
#include "platform/sdk/AdSdks.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/AntiAddictionKit.h"

#include "config/AppConfig.h"
#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "content/bundles/AssetBundleStream.h"
#include "content/update/QelUpdateFiles.h"
#include "core/QelDateTime.h"
#include "core/QelLog.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "host/QelCameraController.h"
#include "ui/BadWordsDetection.h"

// The host's registration list, declared as host/QelBindingLists.h does, so
// that programs without the Lua layer's headers can include this one.
namespace qel::lua {
class LuaEnv;
}
namespace qel {
using LuaRegistration = std::function<void(lua::LuaEnv&)>;
void SetLuaRegistrations(std::vector<LuaRegistration> registrations);
}  // namespace qel

namespace qel::testing {

// The owners of process state above the engine, by the library that holds
// them. The engine's part (platform/engine and platform/http, which every test
// program links) is always reset.
enum class Part { Sdk, Address, Core, Config, Content, Host, Ui };

// Puts back, as a fresh process has it, the state of the engine and of every
// part named: a test names the parts its program links. Highest layer first;
// the engine's folders are the ones last given to Device::SetDefaultFolders.
template <Part... Parts>
void ResetProcessState() {
  constexpr auto has = [](Part p) { return ((Parts == p) || ...); };
  if constexpr (has(Part::Ui)) BadWordsDetection::Reset();
  if constexpr (has(Part::Host)) {
    SetLuaRegistrations({});
    QelCameraController::gameCamera = {};
    QelCameraController::cameraHeightSize = 0.0f;
    QelCameraController::cameraWidthSize = 0.0f;
  }
  if constexpr (has(Part::Content)) {
    QelUpdateFiles::SetWriteHookForTest({});
    AssetBundleStream::SetKey(AssetBundleStream::KEY);
  }
  if constexpr (has(Part::Config)) {
    AppConfig::ResetForTest();
    GameConfigTable::ResetForTest();
    LanguageConfigTable::ResetForTest();
  }
  if constexpr (has(Part::Core)) {
    QelSettings::Unload();
    QelUtils::SetRandomSourceForTest({});
    DateTime::SetFixedNowForTest(std::nullopt);
    QelLog::LogFolder = "/Logs";
  }
  if constexpr (has(Part::Address)) address::AddressFacility::Instance().Reset();
  if constexpr (has(Part::Sdk)) {
    sdk::VideoAdService::Install(nullptr);
    sdk::MediationAdSdk::Install(nullptr);
    sdk::AnalyticsSdk::Install(nullptr);
    sdk::AntiAddictionKit::Install(nullptr);
  }
  engine::Engine::Instance().Reset();
  engine::Device::ResetToDefaults();
  engine::Log::SetEnabled(true);
  KeyInput::Clear();
  engine::SetAtomicWriteHookForTest({});
  engine::PackagedFileFetch::SetInterceptorForTest({});
  http::Client::ResetDefaults();
}

}  // namespace qel::testing
