#include "host/QelBindingLists.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "config/AppConfig.h"
#include "content/bundles/QelResMgr.h"
#include "core/QelChain.h"
#include "core/QelDateTime.h"
#include "core/QelServerTime.h"
#include "core/QelUtils.h"
#include "host/ComponentType.h"
#include "host/CoreLuaBindings.h"
#include "host/EngineLuaBindings.h"
#include "host/QelCameraController.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Ui.h"

namespace qel {

namespace e = qel::engine;

const std::vector<std::string>& QelBindingLists::PreBoundTypes() {
  static const std::vector<std::string> list = {
      "qel.RootObject", "qel.engine.Object", "qel.engine.PreferenceStore", "qel.engine.Vec2", "qel.engine.Vec3",
      "qel.engine.Vec4", "qel.engine.Quat", "qel.engine.Color", "qel.engine.Color8", "qel.engine.Time",
      "qel.engine.SceneObject", "qel.engine.Component", "qel.engine.SwitchableComponent", "qel.engine.Transform",
      "qel.engine.BuiltinResources", "qel.engine.TextAsset", "qel.engine.ScriptComponent", "qel.engine.MathFunctions",
      "std.vector<int32>", "qel.luacb.StringAction", "qel.luacb.BoolAction", "qel.luacb.IntAction",
      "qel.luacb.Int64Action", "qel.luacb.FloatAction", "qel.luacb.IntSceneObjectAction", "qel.engine.Log",
      "qel.engine.RectTransform", "qel.engine.Image", "qel.engine.Text", "qel.engine.RawImage", "qel.engine.Button",
      "qel.engine.Animator", "qel.DynamicScrollView", "qel.TypewriterText", "qel.GameObjectLuaBridge",
      "qel.engine.GridLayoutGroup", "qel.engine.ContentSizeFitter", "qel.engine.HorizontalLayoutGroup",
      "qel.engine.VerticalLayoutGroup", "qel.engine.LegacyAnimation", "qel.engine.AnimatorController",
      "qel.engine.AnimatorOverrideController", "qel.engine.AnimatorClipInfo", "qel.engine.AnimatorStateInfo",
      "qel.engine.AnimationClip", "qel.engine.Keyframe", "qel.engine.AnimationCurve"};
  return list;
}

const std::vector<std::string>& QelBindingLists::CallbackDelegates() {
  static const std::vector<std::string> list = {
      "void()",       "double(double, double)", "void(string)", "void(double)",       "void(int32)",
      "void(bool)",   "void(float)",            "void(int32, SceneObject)", "void() ui event", "iterator"};
  return list;
}

const std::vector<std::vector<std::string>>& QelBindingLists::BindingExclusions() {
  static const std::vector<std::vector<std::string>> list = {
      {"qel.engine.WebLoader", "VideoTexture"},
      {"qel.engine.WebLoader", "GetVideoTexture"},
      {"qel.engine.WebLoader", "GetVideoTextureUnreadable"},
      {"qel.engine.Texture", "alphaAsTransparency"},
      {"qel.engine.Security", "TrustChainQuery"},
      {"qel.engine.UiRenderer", "rebuildRequested"},
      {"qel.engine.Light", "areaSize"},
      {"qel.engine.Light", "bakeMode"},
      {"qel.engine.Light", "MarkDirty"},
      {"qel.engine.Light", "shadowRadius"},
      {"qel.engine.Light", "shadowAngle"},
      {"qel.engine.AnimatorOverrideController", "CleanUpClipList"},
      {"qel.engine.Application", "EvalInHostPage"},
      {"qel.engine.SceneObject", "netView"},
      {"qel.engine.Component", "netView"},
      {"qel.engine.ScriptComponent", "runsInEditor"},
      {"qel.engine.Graphic", "RebuildRequested"},
      {"qel.engine.Text", "RebuildRequested"},
      {"qel.engine.Text", "defaultMaterial"},
      {"qel.engine.Input", "IsGamepadPreset", "std.string"},
      {"qel.engine.PlayGraph", "EditorName"},
      {"qel.engine.Light", "MarkDirty"},
      {"qel.engine.Light", "shadowRadius"},
      {"qel.engine.Light", "shadowAngle"},
      {"std.xml.NodeList", "Item"},
      {"std.fs.FileInfo", "GetAccessRules", "std.fs.AccessSections"},
      {"std.fs.FileInfo", "SetAccessRules", "std.fs.FileAccessRules"},
      {"std.fs.DirectoryInfo", "GetAccessRules", "std.fs.AccessSections"},
      {"std.fs.DirectoryInfo", "SetAccessRules", "std.fs.DirectoryAccessRules"},
      {"std.fs.DirectoryInfo", "CreateChild", "std.string", "std.fs.DirectoryAccessRules"},
      {"std.fs.DirectoryInfo", "Create", "std.fs.DirectoryAccessRules"},
      {"std.Type", "IsSingleDimArray"}};
  return list;
}

bool QelBindingLists::IsExcluded(std::string_view type, std::string_view member) {
  for (const auto& entry : BindingExclusions())
    if (entry.size() >= 2 && entry[0] == type && entry[1] == member) return true;
  return false;
}

namespace {

std::vector<LuaRegistration>& Registrations() {
  static std::vector<LuaRegistration> list;
  return list;
}

// The Lua class name a list entry's type has in this host: the stand-in's
// name for an engine kind, the system's own name for its types; empty for the
// runtime library's types, which the host does not bind.
std::string LuaNameOf(std::string_view listed) {
  for (std::string_view prefix : {"qel.engine.", "qel."})
    if (listed.starts_with(prefix)) return std::string(listed.substr(prefix.size()));
  return {};
}

const lua::ClassSlot* SlotNamed(lua_State* L, std::string_view name) {
  if (name.empty()) return nullptr;
  for (const auto& slot : lua::EnvOf(L)->slots)
    if (slot->name == name) return slot.get();
  return nullptr;
}

// Whether Lua finds `member` on instances (own or inherited) or on the class table.
bool Reaches(lua_State* L, const lua::ClassSlot* slot, const std::string& member) {
  const lua::StackTopGuard guard(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->membersRef);
  lua_pushstring(L, member.c_str());
  if (lua_gettable(L, -2) != LUA_TNIL) return true;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->classTableRef);
  lua_pushstring(L, member.c_str());
  return lua_rawget(L, -2) != LUA_TNIL;
}

// Clears every listed member of a bound type from its instance and class
// tables, whoever put it there; listed types this host does not bind do not
// exist here at all.
void StripExcluded(lua::LuaEnv& env) {
  lua_State* L = env.State();
  for (const auto& entry : QelBindingLists::BindingExclusions()) {
    auto* slot = const_cast<lua::ClassSlot*>(SlotNamed(L, LuaNameOf(entry[0])));
    if (!slot) continue;
    lua_pushnil(L);
    lua::detail::SetMember(L, slot, entry[1]);
    lua_pushnil(L);
    lua::detail::SetStaticMember(L, slot, entry[1]);
  }
}

void RegisterCore(lua::LuaEnv& env) {
  SystemClass<DateTime>(env, "DateTime")
      .Factory([](int y, int mo, int d, int h, int mi, int s) { return std::make_shared<DateTime>(y, mo, d, h, mi, s); })
      .Factory([](int y, int mo, int d) { return std::make_shared<DateTime>(y, mo, d); })
      .Factory([] { return std::make_shared<DateTime>(); })
      .Property("Year", &DateTime::Year)
      .Property("Month", &DateTime::Month)
      .Property("Day", &DateTime::Day)
      .Property("Hour", &DateTime::Hour)
      .Property("Minute", &DateTime::Minute)
      .Property("Second", &DateTime::Second)
      .Property("DayOfWeek", &DateTime::DayOfWeek)
      .Property("Ticks", &DateTime::Ticks);

  using U = QelUtils;
  SystemClass<QelUtils>(env, "QelUtils")
      .StaticMethod("NowTimestamp", &U::NowTimestamp)
      .StaticMethod("GetNowTimestamp", &U::GetNowTimestamp)
      .StaticMethod("GetNowTimestamp13", &U::GetNowTimestamp13)
      .StaticMethod("DateTime2UnixTimestamp", [](const DateTime& t) { return U::DateTime2UnixTimestamp(t); })
      .StaticMethod("UnixTimestamp2DateTime", [](std::int64_t ts) { return U::UnixTimestamp2DateTime(ts); })
      .StaticMethod("DayDiffOfNow", [](const DateTime& t) { return U::DayDiffOfNow(t); })
      .StaticMethod("GetFutureDate", [](const DateTime& t, std::int32_t days) { return U::GetFutureDate(t, days); })
      .StaticMethod("GetDayOfWeek", &U::GetDayOfWeek)
      .StaticProperty("DayOfWeek", [] { return std::vector<std::string>(U::DayOfWeek.begin(), U::DayOfWeek.end()); })
      .StaticMethod("IsWeekend", [](const DateTime& t) { return U::IsWeekend(t); })
      .StaticMethod("ToJson", [](const LuaJsonArg& v) { return U::ToJson(v.value); })
      .StaticMethod("SaveStrDataToLocal", [](std::string_view k, std::string_view d) { U::SaveStrDataToLocal(k, d); })
      .StaticMethod("LoadStrDataFromLocal", [](std::string_view k) { return U::LoadStrDataFromLocal(k); })
      .StaticMethod("IsChineseRegion", &U::IsChineseRegion)
      .StaticMethod("IsiOS", &U::IsiOS)
      .StaticMethod("IsAndroid", &U::IsAndroid)
      .StaticMethod("IsEditor", &U::IsEditor)
      .StaticMethod("IsRuntimeEditor", &U::IsRuntimeEditor)
      .StaticMethod("RequestRateApp", &U::RequestRateApp)
      .StaticMethod("LoadScene", [](std::string_view name) { U::LoadScene(name); })
      .StaticMethod("DirectoryCopy", [](const std::string& from, const std::string& to, bool sub) {
        U::DirectoryCopy(from, to, sub, "");
      })
      .StaticMethod("DirectoryCopy", &U::DirectoryCopy)
      .StaticMethod("GetMD5HashFromFile", &U::GetMD5HashFromFile)
      .StaticMethod("Keep2Decimal", &U::Keep2Decimal)
      .StaticMethod("GetContentLength", [](std::string_view s) { return U::GetContentLength(s); })
      .StaticMethod("GetTaobaoTimestamp", [](luacb::IntAction cb) { QelServerTime::GetTaobaoTimestamp(std::move(cb)); })
      .StaticMethod("GetPinduoduoTimestamp",
                    [](luacb::IntAction cb) { QelServerTime::GetPinduoduoTimestamp(std::move(cb)); })
      .StaticMethod("GetXiaomiTimestamp", [](luacb::IntAction cb) { QelServerTime::GetXiaomiTimestamp(std::move(cb)); });

  using Queue = QelChainExecutor::Queue;
  SystemClass<QelChainExecuteInfo>(env, "QelChainExecuteInfo")
      .Factory([](luacb::Action f, float delay) {
        return std::make_shared<QelChainExecuteInfo>(QelChainExecuteInfo{std::move(f), delay});
      })
      .Field("func", &QelChainExecuteInfo::func)
      .Field("delay", &QelChainExecuteInfo::delay);
  // The steps of a chain, front first, as a queue.
  SystemClass<Queue>(env, "QelChainExecuteQueue")
      .Property("Count", [](const Queue& q) { return static_cast<std::int64_t>(q.size()); })
      .Method("Enqueue", [](Queue& q, const QelChainExecuteInfo& info) { q.push_back(info); })
      .Method("Dequeue",
              [](Queue& q) {
                if (q.empty()) throw std::out_of_range("the queue is empty");
                QelChainExecuteInfo front = std::move(q.front());
                q.pop_front();
                return front;
              })
      .Method("Peek",
              [](const Queue& q) {
                if (q.empty()) throw std::out_of_range("the queue is empty");
                return q.front();
              })
      .Method("Clear", [](Queue& q) { q.clear(); });
  SystemClass<QelChainExecutor>(env, "QelChainExecutor")
      .Constructor<>()
      .Method("Then", [](const std::shared_ptr<QelChainExecutor>& self, luacb::Action f, float delay) {
        self->Then(std::move(f), delay);
        return self;
      })
      .Method("Update", &QelChainExecutor::Update)
      .Method("Start", &QelChainExecutor::Start)
      .Method("IsEnd", &QelChainExecutor::IsEnd)
      .Field("time", &QelChainExecutor::time)
      .Field("queue", &QelChainExecutor::queue);
  SystemClass<QelChain>(env, "QelChain")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelChain::Inst()); })
      .Method("Execute", [](QelChain& c, luacb::Action f, float delay) { return c.Execute(std::move(f), delay); })
      .Method("StartExecutor", &QelChain::StartExecutor)
      .Method("OnExecutorEnd", &QelChain::OnExecutorEnd)
      .Property("ExecutorCount", [](const QelChain& c) { return static_cast<std::int64_t>(c.ExecutorCount()); })
      .Method("IsRegistered", &QelChain::IsRegistered);
}

void RegisterConfig(lua::LuaEnv& env) {
  using A = AppConfig;
  SystemClass<AppConfig>(env, "AppConfig")
      .StaticProperty("Inst", [] { return A::Inst(); })
      .Property("BundleName", &A::BundleName, &A::SetBundleName)
      .Property("ChannelName", &A::ChannelName, &A::SetChannelName)
      .Property("ProductName", &A::ProductName, &A::SetProductName)
      .Property("Privacy", &A::Privacy, &A::SetPrivacy)
      .Property("MarketUrl", &A::MarketUrl, &A::SetMarketUrl)
      .Property("CustomKey", &A::CustomKey, &A::SetCustomKey)
      .Property("Lang", &A::Lang, &A::SetLang)
      .Property("VERSION", &A::VERSION, &A::SetVERSION)
      .Property("GameIdentifier", &A::GameIdentifier, &A::SetGameIdentifier)
      .Property("IsChinese", &A::IsChinese)
      .Method("GetMajorVersion", &A::GetMajorVersion)
      .Method("Init", &A::Init)
      .Method("WriteConfig", &A::WriteConfig)
      .Method("IsDevelopmentChannel", &A::IsDevelopmentChannel)
      .Constant("iOS_FILE_NAME", std::string(A::iOS_FILE_NAME))
      .Constant("ANDROID_FILE_NAME", std::string(A::ANDROID_FILE_NAME));
}

void RegisterContent(lua::LuaEnv& env) {
  SystemClass<QelResMgr>(env, "QelResMgr")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelResMgr::Inst()); })
      .Method("Instantiate", [](QelResMgr& m, std::string_view path) { return m.Instantiate(path); })
      .Method("LoadLuaCode",
              [](QelResMgr& m, std::string_view path) -> std::optional<std::string> {
                auto code = m.LoadLuaCode(path);
                if (!code) return std::nullopt;
                return std::string(code->begin(), code->end());
              })
      .Method("LoadAsset", [](QelResMgr& m, std::string_view path) { return m.LoadAsset<e::Object>(path); })
      .Field("DEBUG_BUNDLE", &QelResMgr::DEBUG_BUNDLE);
}

void RegisterHost(lua::LuaEnv& env) {
  env.Class<e::Camera>("Camera")
      .Base<e::Component>()
      .Field("orthographic", &e::Camera::orthographic)
      .Field("orthographicSize", &e::Camera::orthographicSize);
  using C = QelCameraController;
  SystemClass<QelCameraController>(env, "QelCameraController")
      .Base<e::Component>()
      .StaticProperty("gameCamera", [] { return C::gameCamera; })
      .StaticField("cameraHeightSize", &C::cameraHeightSize)
      .StaticField("cameraWidthSize", &C::cameraWidthSize)
      .Method("SetCameraSize", &C::SetCameraSize)
      .StaticMethod("EnableCamera", &C::EnableCamera)
      .StaticMethod("DisableCamera", &C::DisableCamera);
  SystemClass<QelLuaEngine>(env, "QelLuaEngine")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelLuaEngine::Inst()); })
      .Method("GetLuaMemory", &QelLuaEngine::GetLuaMemory)
      .StaticMethod("IsNull", &QelLuaEngine::IsNull)
      .Method("Release", &QelLuaEngine::Release)
      .StaticMethod("FormatN2", &QelLuaEngine::FormatN2);
}

}  // namespace

void RegisterHostLuaBindings(lua::LuaEnv& env) {
  RegisterEngineLuaBindings(env);
  RegisterCore(env);
  RegisterConfig(env);
  RegisterContent(env);
  RegisterHost(env);
  RegisterCoreLuaBindings(env);
  RegisterContentLuaBindings(env);
}

void SetLuaRegistrations(std::vector<LuaRegistration> registrations) {
  Registrations() = std::move(registrations);
}

void RegisterSystemBindings(lua::LuaEnv& env) {
  if (Registrations().empty()) RegisterHostLuaBindings(env);
  for (const auto& registration : Registrations())
    if (registration) registration(env);
  StripExcluded(env);
}

// ---- Bound callbacks and the checks of the lists ----

namespace {

std::vector<BoundCallback>& Callbacks() {
  static std::vector<BoundCallback> list;
  return list;
}

std::vector<std::string>& TypeNames() {
  static std::vector<std::string> list;
  return list;
}

// The converters of the callback delegate list, by its entries: each makes
// the callable from the Lua function at the top of the stack and calls it
// with sample arguments; true when the call reached the function.
using DelegateProbe = bool (*)(lua::LuaEnv&);

template <class F, class... A>
bool Calls(lua::LuaEnv& env, A... args) {
  env.RunChunk("__qel_probe_hits = 0\n__qel_probe = function(...) __qel_probe_hits = __qel_probe_hits + 1; return 1.5 end",
               "=probe");
  auto f = env.GetGlobal<F>("__qel_probe");
  bool reached = false;
  if constexpr (std::is_same_v<F, luacb::Iterator>) {
    reached = f.MoveNext() && f.Current().template As<double>() == 1.5;
  } else if constexpr (std::is_same_v<F, luacb::DoubleBinary>) {
    reached = f(args...) == 1.5;
  } else {
    if (f) f(args...);
  }
  reached = reached || env.GetGlobal<int>("__qel_probe_hits") == 1;
  env.RunChunk("__qel_probe, __qel_probe_hits = nil, nil", "=probe");
  return reached;
}

const std::map<std::string, DelegateProbe, std::less<>>& DelegateProbes() {
  static const std::map<std::string, DelegateProbe, std::less<>> probes = {
      {"void()", [](lua::LuaEnv& env) { return Calls<luacb::Action>(env); }},
      {"double(double, double)", [](lua::LuaEnv& env) { return Calls<luacb::DoubleBinary>(env, 1.0, 2.0); }},
      {"void(string)",
       [](lua::LuaEnv& env) { return Calls<luacb::StringAction>(env, std::optional<std::string>("text")); }},
      {"void(double)", [](lua::LuaEnv& env) { return Calls<luacb::DoubleAction>(env, 1.0); }},
      {"void(int32)", [](lua::LuaEnv& env) { return Calls<luacb::IntAction>(env, std::int32_t{1}); }},
      {"void(bool)", [](lua::LuaEnv& env) { return Calls<luacb::BoolAction>(env, true); }},
      {"void(float)", [](lua::LuaEnv& env) { return Calls<luacb::FloatAction>(env, 1.0f); }},
      {"void(int32, SceneObject)",
       [](lua::LuaEnv& env) { return Calls<luacb::IntSceneObjectAction>(env, 1, e::Ref<e::SceneObject>()); }},
      {"void() ui event", [](lua::LuaEnv& env) { return Calls<luacb::UiEventAction>(env); }},
      {"iterator", [](lua::LuaEnv& env) { return Calls<luacb::Iterator>(env); }},
  };
  return probes;
}

// Pre-bound entries that are conversions rather than classes.
const std::set<std::string, std::less<>>& ConvertedTypes() {
  static const std::set<std::string, std::less<>> list = {
      "qel.RootObject",  // any Lua value
      "std.vector<int32>",       "qel.luacb.StringAction", "qel.luacb.BoolAction",
      "qel.luacb.IntAction",     "qel.luacb.Int64Action",  "qel.luacb.FloatAction",
      "qel.luacb.IntSceneObjectAction"};
  return list;
}

}  // namespace

namespace binding_detail {

void NoteCallback(std::string_view type, std::string_view member, const std::type_info& callback) {
  auto& list = Callbacks();
  for (const auto& c : list)
    if (c.type == type && c.member == member && c.callback == std::type_index(callback)) return;
  list.push_back({std::string(type), std::string(member), std::type_index(callback), callback.name()});
}

void NoteType(std::string_view type) {
  auto& names = TypeNames();
  if (std::find(names.begin(), names.end(), type) == names.end()) names.emplace_back(type);
}

}  // namespace binding_detail

const std::vector<BoundCallback>& BoundCallbacks() { return Callbacks(); }
const std::vector<std::string>& SystemTypeNames() { return TypeNames(); }

const std::vector<std::type_index>& CallbackDelegateTypes() {
  static const std::vector<std::type_index> list = {
      typeid(luacb::Action),      typeid(luacb::DoubleBinary), typeid(luacb::StringAction),
      typeid(luacb::DoubleAction), typeid(luacb::IntAction),   typeid(luacb::BoolAction),
      typeid(luacb::FloatAction), typeid(luacb::IntSceneObjectAction), typeid(luacb::UiEventAction),
      typeid(luacb::Iterator)};
  return list;
}

namespace {

// The value kinds travel as small userdata of their own, not as classes:
// bound when their metatable is.
template <class V>
bool ValueKindBound(lua_State* L) {
  const lua::StackTopGuard guard(L);
  return lua_rawgetp(L, LUA_REGISTRYINDEX, &luavalue::kMetatableKey<V>) == LUA_TTABLE;
}

const std::map<std::string, bool (*)(lua_State*), std::less<>>& ValueKinds() {
  static const std::map<std::string, bool (*)(lua_State*), std::less<>> kinds = {
      {"qel.engine.Vec2", &ValueKindBound<e::Vec2>},   {"qel.engine.Vec3", &ValueKindBound<e::Vec3>},
      {"qel.engine.Vec4", &ValueKindBound<e::Vec4>},   {"qel.engine.Quat", &ValueKindBound<e::Quat>},
      {"qel.engine.Color", &ValueKindBound<e::Color>}, {"qel.engine.Color8", &ValueKindBound<e::Color8>}};
  return kinds;
}

}  // namespace

std::vector<std::string> QelBindingLists::UnboundTypes(lua::LuaEnv& env, const std::vector<std::string>& types) {
  std::vector<std::string> missing;
  for (const auto& t : types) {
    if (ConvertedTypes().count(t)) continue;
    if (auto it = ValueKinds().find(t); it != ValueKinds().end()) {
      if (!it->second(env.State())) missing.push_back(t);
      continue;
    }
    if (!SlotNamed(env.State(), LuaNameOf(t))) missing.push_back(t);
  }
  return missing;
}

std::vector<std::string> QelBindingLists::UnconvertibleDelegates(lua::LuaEnv& env,
                                                                 const std::vector<std::string>& delegates) {
  std::vector<std::string> missing;
  for (const auto& d : delegates) {
    auto it = DelegateProbes().find(d);
    if (it == DelegateProbes().end() || !it->second(env)) missing.push_back(d);
  }
  return missing;
}

std::vector<std::string> QelBindingLists::ReachableExclusions(lua::LuaEnv& env) {
  std::vector<std::string> reachable;
  for (const auto& entry : BindingExclusions()) {
    const lua::ClassSlot* slot = SlotNamed(env.State(), LuaNameOf(entry[0]));
    if (slot && Reaches(env.State(), slot, entry[1])) reachable.push_back(entry[0] + "." + entry[1]);
  }
  return reachable;
}

std::vector<std::string> QelBindingLists::UnlistedCallbacks() {
  std::vector<std::string> unlisted;
  const auto& listed = CallbackDelegateTypes();
  for (const auto& c : Callbacks())
    if (std::find(listed.begin(), listed.end(), c.callback) == listed.end())
      unlisted.push_back(c.type + "." + c.member + ": " + c.callbackName);
  return unlisted;
}

}  // namespace qel
