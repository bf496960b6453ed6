#include "host/QelLuaEngine.h"

#include <charconv>
#include <cmath>

#include "config/AppConfig.h"
#include "content/bundles/QelResMgr.h"
#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"

namespace qel {

using engine::Log;

namespace {
constexpr const char* kErrorPrefix = "[LuaBinding] ";

float RealNow() { return static_cast<float>(engine::Engine::Instance().RealtimeSinceStartup()); }

// Routes Lua's print to the engine log, one line per call.
constexpr const char* kPrelude = R"lua(
local log, select, tostring, concat = __qel_log, select, tostring, table.concat
__qel_log = nil
print = function(...)
  local n = select('#', ...)
  local parts = {}
  for i = 1, n do parts[i] = tostring((select(i, ...))) end
  log(concat(parts, '\t'))
end
)lua";
}  // namespace

void QelLuaEngine::InitOnCreate() {
  _inst = engine::RefOf(this);
  _lua = std::make_unique<lua::LuaEnv>();
  RegisterLuaFacingHelpers(*_lua);
  RegisterSystemBindings(*_lua);
  _lua->Function("__qel_log", [](const std::string& s) { Log::Info(s); });
  _lua->RunChunk(std::string(kPrelude), "=prelude");
  _lua->AddLoader([this](std::string& name) { return CustomLuaLoader(name); });

  auto chunk = QelResMgr::Inst()->LoadLuaCode("Main");
  DoStringWithException(chunk, "Main", _lua->Globals());
  _lastGCTime = RealNow();

  std::string why;
  if (auto gc = _lua->GetFloat("config.lua.gc_time", &why)) {
    _gcTime = *gc;
  } else {
    // Without a period every frame would run a full collection.
    Log::Error("config.lua.gc_time could not be read (" + why + "); using " + FormatN2(kFallbackGcTime) + " s");
    _gcTime = kFallbackGcTime;
  }
  Log::Info("_gcTime: " + [this] {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, _gcTime);
    return std::string(buf, r.ptr);
  }());
  try {
    onMonoUpdate = _lua->GetCallback("OnMonoUpdate");
  } catch (const std::exception& e) {
    Log::Error(std::string("OnMonoUpdate is not a function: ") + e.what());
  }
  try {
    onMonoLateUpdate = _lua->GetCallback("OnMonoLateUpdate");
  } catch (const std::exception& e) {
    Log::Error(std::string("OnMonoLateUpdate is not a function: ") + e.what());
  }
}

bool QelLuaEngine::DoStringWithException(const std::optional<std::vector<std::uint8_t>>& chunk,
                                         const std::string& chunkName, const lua::LuaTable& env) {
  if (!_lua) return false;
  try {
    if (!chunk) throw lua::LuaError("no Lua code found for chunk '" + chunkName + "'", "");
    _lua->RunChunk(std::span<const std::uint8_t>(*chunk), chunkName, env);
    return true;
  } catch (const lua::LuaError& e) {
    Log::Error(kErrorPrefix + e.Message() + "\n" + e.Traceback());
  } catch (const std::exception& e) {
    Log::Error(std::string(kErrorPrefix) + e.what() + "\n");
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> QelLuaEngine::CustomLuaLoader(std::string& filepath) {
  for (auto& c : filepath)
    if (c == '.') c = '/';
  return QelResMgr::Inst()->LoadLuaCode(filepath);
}

void QelLuaEngine::OnFrame() {
  if (onMonoUpdate) onMonoUpdate();  // a Lua error ends this frame's step
  if (!_lua) return;
  _lua->Tick();
  if (RealNow() - _lastGCTime >= _gcTime) {
    _lastGCTime = RealNow();
    _lua->FullGc();
    ++_fullCollections;
  }
}

void QelLuaEngine::OnLateFrame() {
  if (onMonoLateUpdate) onMonoLateUpdate();
}

bool QelLuaEngine::IsNull() { return !_inst; }

std::string QelLuaEngine::FormatN2(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string s(buf, r.ptr);
  if (!std::isfinite(v)) return s;
  const bool neg = !s.empty() && s[0] == '-';
  const size_t start = neg ? 1 : 0;
  size_t dot = s.find('.');
  if (dot == std::string::npos) dot = s.size();
  for (size_t i = dot; i > start + 3; i -= 3) s.insert(i - 3, ",");
  return s;
}

std::string QelLuaEngine::GetLuaMemory() {
  if (engine::Engine::Instance().FrameCount() % 60 == 0) {
    constexpr float kMb = 1.0f / 1048576.0f;
    if (_lua) lua = static_cast<float>(_lua->MemoryKb()) * (1.0f / 1024.0f);
    total = static_cast<float>(engine::MemoryCounters::TotalReserved()) * kMb;
    used = static_cast<float>(engine::MemoryCounters::TotalAllocated()) * kMb;
    unused = static_cast<float>(engine::MemoryCounters::TotalUnusedReserved()) * kMb;
    heap = static_cast<float>(engine::MemoryCounters::ManagedHeapSize()) * kMb;
    heap_used = static_cast<float>(engine::MemoryCounters::ManagedUsedSize()) * kMb;
  }
  auto field = [](const char* label, float v) {
    return std::string("<color=#008080ff>") + label + "</color> " + FormatN2(v);
  };
  return field("Total:", total) + " " + field("Used:", used) + " " + field("Unused:", unused) + " " +
         field("Heap:", heap) + " " + field("HeapUsed:", heap_used) + " " + field("Lua:", lua);
}

void LuaMemoryDebuger::OnCreated() {
  auto obj = GetSceneObject();
  if (!obj) return;
  obj->SetKeepAcrossScenes(true);
  auto* cfg = AppConfig::Inst();
  if (!cfg || !cfg->IsDevelopmentChannel()) obj->SetActive(false);
}

void LuaMemoryDebuger::OnFrame() {
  if (QelLuaEngine::IsNull() || !mText) return;
  mText->SetText(QelLuaEngine::Inst()->GetLuaMemory());
}

}  // namespace qel
