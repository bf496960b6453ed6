#include "host/QelBindingLists.h"

#include <map>
#include <utility>

#include "config/AppConfig.h"
#include "content/QelResMgr.h"
#include "core/QelChain.h"
#include "core/QelDateTime.h"
#include "core/QelServerTime.h"
#include "core/QelUtils.h"
#include "host/ComponentType.h"
#include "host/EngineLuaBindings.h"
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

std::map<std::string, LuaRegistration, std::less<>>& Registrations() {
  static std::map<std::string, LuaRegistration, std::less<>> list;
  return list;
}

// Clears `member` from T's instance and class tables, whoever put it there.
template <class T>
void Strip(lua_State* L, const std::string& member) {
  auto* slot = const_cast<lua::ClassSlot*>(lua::EnvOf(L)->Find<T>());
  if (!slot) return;
  lua_pushnil(L);
  lua::detail::SetMember(L, slot, member);
  lua_pushnil(L);
  lua::detail::SetStaticMember(L, slot, member);
}

// The listed types that this host binds; the others do not exist here at all.
void StripExcluded(lua::LuaEnv& env) {
  using Stripper = void (*)(lua_State*, const std::string&);
  static const std::map<std::string, Stripper, std::less<>> bound = {
      {"qel.engine.SceneObject", &Strip<e::SceneObject>},
      {"qel.engine.Component", &Strip<e::Component>},
      {"qel.engine.Graphic", &Strip<e::Graphic>},
      {"qel.engine.Text", &Strip<e::Text>},
  };
  for (const auto& entry : QelBindingLists::BindingExclusions()) {
    auto it = bound.find(entry[0]);
    if (it != bound.end()) it->second(env.State(), entry[1]);
  }
}

void RegisterCore(lua::LuaEnv& env) {
  env.Class<DateTime>("DateTime")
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
  env.Class<QelUtils>("QelUtils")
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
      .StaticMethod("ToJson", [](const std::string& s) { return U::ToJson(s); })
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

  env.Class<QelChainExecutor>("QelChainExecutor")
      .Constructor<>()
      .Method("Then", [](const std::shared_ptr<QelChainExecutor>& self, luacb::Action f, float delay) {
        self->Then(std::move(f), delay);
        return self;
      })
      .Method("Update", &QelChainExecutor::Update)
      .Method("Start", &QelChainExecutor::Start)
      .Method("IsEnd", &QelChainExecutor::IsEnd)
      .Property("queue", [](const QelChainExecutor& x) { return x.queue ? static_cast<int>(x.queue->size()) : 0; });
  env.Class<QelChain>("QelChain")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelChain::Inst()); })
      .Method("Execute", [](QelChain& c, luacb::Action f, float delay) { return c.Execute(std::move(f), delay); })
      .Method("StartExecutor", &QelChain::StartExecutor)
      .Method("OnExecutorEnd", &QelChain::OnExecutorEnd);
}

void RegisterConfig(lua::LuaEnv& env) {
  using A = AppConfig;
  env.Class<AppConfig>("AppConfig")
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
  env.Class<QelResMgr>("QelResMgr")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelResMgr::Inst()); })
      .Method("Instantiate", [](QelResMgr& m, std::string_view path) { return m.Instantiate(path); })
      .Method("LoadLuaCode",
              [](QelResMgr& m, std::string_view path) -> std::optional<std::string> {
                auto code = m.LoadLuaCode(path);
                if (!code) return std::nullopt;
                return std::string(code->begin(), code->end());
              })
      .Field("DEBUG_BUNDLE", &QelResMgr::DEBUG_BUNDLE);
}

}  // namespace

void AddLuaRegistration(std::string key, LuaRegistration registration) {
  Registrations()[std::move(key)] = std::move(registration);
}

void RegisterSystemBindings(lua::LuaEnv& env) {
  RegisterEngineLuaBindings(env);
  RegisterCore(env);
  RegisterConfig(env);
  RegisterContent(env);
  for (const auto& [key, registration] : Registrations())
    if (registration) registration(env);
  StripExcluded(env);
}

}  // namespace qel
