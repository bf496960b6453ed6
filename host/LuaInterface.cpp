#include "host/LuaInterface.h"

#include <stdexcept>
#include <utility>

#include "content/bundles/QelResMgr.h"
#include "core/QelLocalSave.h"
#include "core/QelUtils.h"
#include "host/GameObjectLuaBridge.h"
#include "host/QelBindingLists.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Utf8.h"

namespace qel {

namespace e = qel::engine;

namespace {

std::function<bool()>& AppTrackingQuery() {
  static std::function<bool()> query;
  return query;
}

// The scene object a lookup starts from.
e::Ref<e::SceneObject> StartOf(const e::Ref<e::Object>& obj, const char* member) {
  if (auto so = obj.As<e::SceneObject>()) return so;
  if (auto c = obj.As<e::Component>()) {
    if (auto owner = c->GetSceneObject()) return owner;
  } else if (obj) {
    throw std::invalid_argument(std::string(member) + ": a scene object or a component expected, got " +
                                obj->GetName());
  }
  throw std::invalid_argument(std::string(member) + ": the object is null or destroyed");
}

const ComponentKind* KindOf(ComponentType type) { return QelLuaEngine::kComponentTypes(static_cast<int>(type)); }

e::Ref<e::Component> FindInChildren(const e::SceneObject& obj, const ComponentKind& kind) {
  if (!obj.ActiveInHierarchy()) return {};
  if (auto c = kind.FindOn(obj)) return c;
  for (const auto& child : obj.Children())
    if (!child->IsDestroyed())
      if (auto c = FindInChildren(*child, kind)) return c;
  return {};
}

void CollectInChildren(const e::SceneObject& obj, const ComponentKind& kind, std::vector<e::Ref<e::Component>>& out) {
  if (!obj.ActiveInHierarchy()) return;
  auto mine = kind.FindAllOn(obj);
  out.insert(out.end(), mine.begin(), mine.end());
  for (const auto& child : obj.Children())
    if (!child->IsDestroyed()) CollectInChildren(*child, kind, out);
}

bool IsWhiteSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One well-formed white-space character at `s[i]`: its length, or 0.
std::size_t WhiteSpaceAt(std::string_view s, std::size_t i) {
  char32_t c = 0;
  const std::size_t n = engine::Utf8SequenceAt(s, i, c);
  return n > 0 && IsWhiteSpace(c) ? n : 0;
}

// The length of a white-space character ending at `s[end - 1]`, or 0.
std::size_t WhiteSpaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (WhiteSpaceAt(s, end - len) == len) return len;
  return 0;
}

e::Routine RemoveAfterRealTime(e::Ref<e::SceneObject> obj, double seconds) {
  co_await e::WaitRealSeconds{seconds};
  e::Destroy(obj);
}

}  // namespace

bool LuaInterface::IsiOS() { return QelUtils::IsiOS(); }
bool LuaInterface::IsAndroid() { return QelUtils::IsAndroid(); }

e::Ref<e::Component> LuaInterface::GetComponent(const e::Ref<e::Object>& obj, ComponentType e_type) {
  const ComponentKind* kind = KindOf(e_type);
  if (!kind) return {};
  return kind->FindOn(*StartOf(obj, "GetComponent"));
}

e::Ref<e::Component> LuaInterface::GetComponentInParent(const e::Ref<e::Object>& obj, ComponentType e_type) {
  const ComponentKind* kind = KindOf(e_type);
  if (!kind) return {};
  for (e::Ref<e::SceneObject> at = StartOf(obj, "GetComponentInParent"); at; at = at->Parent())
    if (at->ActiveInHierarchy())
      if (auto c = kind->FindOn(*at)) return c;
  return {};
}

e::Ref<e::Component> LuaInterface::GetComponentInChildren(const e::Ref<e::Object>& obj, ComponentType e_type) {
  const ComponentKind* kind = KindOf(e_type);
  if (!kind) return {};
  return FindInChildren(*StartOf(obj, "GetComponentInChildren"), *kind);
}

std::optional<std::vector<e::Ref<e::Component>>> LuaInterface::GetComponentsInChildren(const e::Ref<e::Object>& obj,
                                                                                       ComponentType e_type) {
  const ComponentKind* kind = KindOf(e_type);
  if (!kind) return std::nullopt;
  std::vector<e::Ref<e::Component>> out;
  CollectInChildren(*StartOf(obj, "GetComponentsInChildren"), *kind, out);
  return out;
}

std::string LuaInterface::Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end)
    if (std::size_t n = WhiteSpaceAt(text.substr(0, end), begin))
      begin += n;
    else
      break;
  while (end > begin)
    if (std::size_t n = WhiteSpaceBefore(text.substr(begin, end - begin), end - begin))
      end -= n;
    else
      break;
  return std::string(text.substr(begin, end - begin));
}

bool LuaInterface::IsAllowAppTracking() {
  const auto& query = AppTrackingQuery();
  return query ? query() : false;
}

void LuaInterface::SetAppTrackingQuery(std::function<bool()> query) { AppTrackingQuery() = std::move(query); }

void LuaInterface::SaveString(std::string_view key, const std::string& value) {
  QelLocalSave::Save<std::string>(key, value);
}

std::optional<std::string> LuaInterface::LoadString(std::string_view key) {
  return QelLocalSave::Load<std::string>(key);
}

void LuaInterface::RemoveString(std::string_view key) { QelLocalSave::Remove(key); }

void LuaInterface::GetJsonAsync(std::optional<std::string> url, QelHttpNetClient::TextCallback callback) {
  QelHttpNetClient::Inst()->GetJsonAsync(std::move(url), std::move(callback));
}

void LuaInterface::PostJsonAsync(std::optional<std::string> url, std::optional<std::string> jsonStr,
                                 QelHttpNetClient::TextCallback callback) {
  QelHttpNetClient::Inst()->PostJsonAsync(std::move(url), std::move(jsonStr), std::move(callback));
}

void LuaInterface::OpenURL(std::string_view url) { e::Device::OpenURL(url); }

void LuaInterface::PlayAudio(std::string_view audioPath) {
  auto clip = QelResMgr::Inst()->LoadAsset<e::AudioClip>(audioPath);
  if (clip) OneShotAudio::PlayClipAtPoint(clip, e::Vec3{0, 0, 0});
}

std::string LuaInterface::GetUID() { return e::Device::DeviceUniqueIdentifier(); }

e::Ref<OneShotAudio> OneShotAudio::PlayClipAtPoint(const e::Ref<e::AudioClip>& clip, const e::Vec3& position) {
  if (!clip) return {};
  auto obj = e::SceneObject::Create(kObjectName);
  obj->SetWorldPosition(position);
  return obj->AddComponentWith<OneShotAudio>([&clip](OneShotAudio& a) { a.clip = clip; });
}

void OneShotAudio::OnCreated() {
  const double length = clip ? clip->Length() : 0.0;
  if (length > 0)
    StartRoutine(RemoveAfterRealTime(GetSceneObject(), length));
  else
    e::Destroy(GetSceneObject());
}

// ---- The Lua side ----

namespace {

constexpr auto kNoKind = static_cast<ComponentType>(-1);

// A ComponentType argument: a number (any number; those without a kind give
// no kind) or a ComponentType value.
struct KindArg {
  ComponentType type;
};
// Any value, for ToInt.
struct EnumIntArg {
  int value;
};
// Any value, for the null tests.
struct NullArg {
  bool isNull;
};

const LuaEnumValue* EnumBoxAt(lua_State* L, int idx) {
  lua::Box* b = lua::ToBox(L, idx);
  if (!b || !b->ptr || b->cls->id != lua::ClassId<LuaEnumValue>()) return nullptr;
  return static_cast<const LuaEnumValue*>(b->ptr);
}

// tostring of a box: its name, or its number when it has none.
int EnumToString(lua_State* L) {
  const auto* v = EnumBoxAt(L, 1);
  if (!v) {
    lua_pushliteral(L, "enum");
  } else if (v->name.empty()) {
    lua_pushfstring(L, "%I", static_cast<lua_Integer>(v->value));
  } else {
    lua::PushString(L, v->name);
  }
  return 1;
}

ComponentType KindOfNumber(std::int64_t n) { return std::in_range<int>(n) ? static_cast<ComponentType>(n) : kNoKind; }

}  // namespace

}  // namespace qel

namespace qel::lua {

template <>
struct Stack<qel::KindArg> {
  static qel::KindArg Get(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
      int ok = 0;
      const lua_Integer n = lua_tointegerx(L, idx, &ok);
      return {ok ? qel::KindOfNumber(n) : qel::kNoKind};
    }
    if (const auto* v = qel::EnumBoxAt(L, idx)) {
      if (v->enumName != "ComponentType") throw ConversionError("ComponentType expected, got " + v->enumName);
      return {qel::KindOfNumber(v->value)};
    }
    ThrowExpected(L, idx, "ComponentType");
  }
  static bool Is(lua_State* L, int idx) {
    const auto* v = qel::EnumBoxAt(L, idx);
    return lua_type(L, idx) == LUA_TNUMBER || (v && v->enumName == "ComponentType");
  }
};

template <>
struct Stack<qel::EnumIntArg> {
  static qel::EnumIntArg Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) ThrowExpected(L, idx, "value");
    const auto* v = qel::EnumBoxAt(L, idx);
    return {v ? static_cast<int>(static_cast<std::int32_t>(v->value)) : 0};
  }
  static bool Is(lua_State* L, int idx) { return !lua_isnoneornil(L, idx); }
};

template <>
struct Stack<qel::NullArg> {
  static qel::NullArg Get(lua_State* L, int idx) { return {IsNullAt(L, idx)}; }
  static bool Is(lua_State*, int) { return true; }
};

}  // namespace qel::lua

namespace qel {

namespace {

void EnsureEnumClass(lua::LuaEnv& env) {
  if (lua::EnvOf(env.State())->Find<LuaEnumValue>()) return;
  env.Class<LuaEnumValue>("LuaEnumValue")
      .Property("name", [](const LuaEnumValue& v) { return v.name; })
      .Property("value", [](const LuaEnumValue& v) { return v.value; });
  lua_State* L = env.State();
  const lua::ClassSlot* slot = lua::EnvOf(L)->Find<LuaEnumValue>();
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->metatableRef);
  lua_pushcfunction(L, &EnumToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);
}

// The lookups that Lua calls with method syntax on scene objects and components.
template <class T>
void AddLookups(lua::ClassBuilder<T>& cls) {
  cls.Method("GetComponent",
             [](const e::Ref<e::Object>& self, KindArg t) { return LuaInterface::GetComponent(self, t.type); })
      .Method("GetComponentInParent",
              [](const e::Ref<e::Object>& self, KindArg t) { return LuaInterface::GetComponentInParent(self, t.type); })
      .Method("GetComponentInChildren",
              [](const e::Ref<e::Object>& self, KindArg t) { return LuaInterface::GetComponentInChildren(self, t.type); })
      .Method("GetComponentsInChildren", [](const e::Ref<e::Object>& self, KindArg t) {
        return LuaInterface::GetComponentsInChildren(self, t.type);
      });
}

// The engine kinds a lookup hands out, by their ComponentType names, so Lua
// sees what it got; their members are bound where they are needed.
template <class T, class B = e::Component>
void EngineKind(lua::LuaEnv& env, ComponentType type) {
  env.Class<T>(ComponentTypes::Name(type)).template Base<B>();
}

}  // namespace

namespace {

std::string EnumRegistryKey(std::string_view enumName) { return "qel.enum." + std::string(enumName); }

}  // namespace

void PushLuaEnum(lua_State* L, std::string_view enumName, std::int64_t value) {
  if (!lua_checkstack(L, 2)) throw lua::LuaError("Lua stack overflow");
  const std::string key = EnumRegistryKey(enumName);
  if (lua_getfield(L, LUA_REGISTRYINDEX, key.c_str()) == LUA_TTABLE) {
    if (lua_rawgeti(L, -1, static_cast<lua_Integer>(value)) != LUA_TNIL) {
      lua_remove(L, -2);
      return;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua::Stack<LuaEnumValue>::Push(L, LuaEnumValue{std::string(enumName), "", value});
}

std::int64_t LuaEnumAt(lua_State* L, int idx, std::string_view enumName) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    int ok = 0;
    const lua_Integer n = lua_tointegerx(L, idx, &ok);
    if (!ok) throw lua::ConversionError(std::string(enumName) + " expected, got a number without integer value");
    return n;
  }
  if (const auto* v = EnumBoxAt(L, idx)) {
    if (v->enumName != enumName) throw lua::ConversionError(std::string(enumName) + " expected, got " + v->enumName);
    return v->value;
  }
  lua::ThrowExpected(L, idx, std::string(enumName).c_str());
}

bool IsLuaEnumAt(lua_State* L, int idx, std::string_view enumName) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    int ok = 0;
    lua_tointegerx(L, idx, &ok);
    return ok != 0;
  }
  const auto* v = EnumBoxAt(L, idx);
  return v && v->enumName == enumName;
}

void RegisterLuaEnum(lua::LuaEnv& env, const std::string& enumName,
                     const std::vector<std::pair<std::string, std::int64_t>>& values) {
  EnsureEnumClass(env);
  env.SetGlobal(enumName, std::vector<int>{});
  auto table = env.GetGlobal<lua::LuaTable>(enumName);
  for (const auto& [name, value] : values) table.RawSet(name, LuaEnumValue{enumName, name, value});

  // The boxes by value, for IntToEnum and for values handed to Lua.
  lua_State* L = env.State();
  {
    const lua::StackTopGuard guard(L);
    lua_createtable(L, static_cast<int>(values.size()), 0);
    table.Push(L);
    for (const auto& [name, value] : values) {
      lua::PushString(L, name);
      lua_rawget(L, -2);
      lua_rawseti(L, -3, static_cast<lua_Integer>(value));
    }
    lua_pop(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, EnumRegistryKey(enumName).c_str());
  }
  table.RawSet("IntToEnum", std::function<LuaEnumRef(std::int64_t)>([enumName](std::int64_t n) {
                 return LuaEnumRef{enumName, n};
               }));
}

void RegisterLuaFacingHelpers(lua::LuaEnv& env) {
  GameObjectLuaBridge::RegisterKind();

  std::vector<std::pair<std::string, std::int64_t>> kinds;
  for (int i = 0; i < ComponentTypes::Count; ++i) kinds.emplace_back(ComponentTypes::Name(static_cast<ComponentType>(i)), i);
  RegisterLuaEnum(env, "ComponentType", kinds);

  env.Class<e::Object>("Object")
      .Method("IsNull", [](NullArg self) { return self.isNull; })
      .Method("IsNotNull", [](NullArg self) { return !self.isNull; });
  auto sceneObject = env.Class<e::SceneObject>("SceneObject").Base<e::Object>();
  AddLookups(sceneObject);
  auto component = env.Class<e::Component>("Component").Base<e::Object>();
  AddLookups(component);

  using CT = ComponentType;
  EngineKind<e::Canvas>(env, CT::Canvas);
  EngineKind<e::RectTransform>(env, CT::RectTransform);
  EngineKind<e::Animator>(env, CT::Animator);
  EngineKind<e::Graphic>(env, CT::Graphic);
  EngineKind<e::MaskableGraphic, e::Graphic>(env, CT::MaskableGraphic);
  EngineKind<e::CanvasScaler>(env, CT::CanvasScaler);
  EngineKind<e::GraphicRaycaster>(env, CT::GraphicRaycaster);
  EngineKind<e::Text, e::MaskableGraphic>(env, CT::Text);
  EngineKind<e::InputField>(env, CT::InputField);
  EngineKind<e::Button>(env, CT::Button);
  EngineKind<e::Image, e::MaskableGraphic>(env, CT::Image);
  EngineKind<e::RawImage, e::MaskableGraphic>(env, CT::RawImage);
  EngineKind<e::ScrollRect>(env, CT::ScrollRect);
  EngineKind<e::Scrollbar>(env, CT::Scrollbar);
  EngineKind<e::Toggle>(env, CT::Toggle);
  EngineKind<e::ToggleGroup>(env, CT::ToggleGroup);
  EngineKind<e::GridLayoutGroup>(env, CT::GridLayoutGroup);
  EngineKind<e::ContentSizeFitter>(env, CT::ContentSizeFitter);
  EngineKind<e::Slider>(env, CT::Slider);
  EngineKind<e::CanvasGroup>(env, CT::CanvasGroup);
  EngineKind<e::AudioSource>(env, CT::AudioSource);
  EngineKind<e::HorizontalLayoutGroup>(env, CT::HorizontalLayoutGroup);
  EngineKind<e::VerticalLayoutGroup>(env, CT::VerticalLayoutGroup);
  env.Class<OneShotAudio>("OneShotAudio").Base<e::AudioSource>();

  SystemClass<GameObjectLuaBridge>(env, "GameObjectLuaBridge")
      .Base<e::Component>()
      .Method("InitWidgets", &GameObjectLuaBridge::InitWidgets)
      .Method("GetComponentFromChildObj",
              [](GameObjectLuaBridge& self, KindArg t, std::string_view objectName) {
                return self.GetComponentFromChildObj(t.type, objectName);
              })
      .Method("GetGameObjectFromChildObj",
              [](GameObjectLuaBridge& self, std::string_view objectName) {
                return self.GetGameObjectFromChildObj(objectName);
              })
      .Method("GetComponentFromSelf", [](GameObjectLuaBridge& self, KindArg t) { return self.GetComponentFromSelf(t.type); })
      .Method("Delete", &GameObjectLuaBridge::Delete)
      .Method("DeleteDelay", &GameObjectLuaBridge::DeleteDelay);

  using LI = LuaInterface;
  SystemClass<LuaInterface>(env, "LuaInterface")
      .StaticMethod("IsiOS", &LI::IsiOS)
      .StaticMethod("IsAndroid", &LI::IsAndroid)
      .StaticMethod("GetComponent", [](const e::Ref<e::Object>& obj, KindArg t) { return LI::GetComponent(obj, t.type); })
      .StaticMethod("GetComponentInParent",
                    [](const e::Ref<e::Object>& obj, KindArg t) { return LI::GetComponentInParent(obj, t.type); })
      .StaticMethod("GetComponentInChildren",
                    [](const e::Ref<e::Object>& obj, KindArg t) { return LI::GetComponentInChildren(obj, t.type); })
      .StaticMethod("GetComponentsInChildren",
                    [](const e::Ref<e::Object>& obj, KindArg t) { return LI::GetComponentsInChildren(obj, t.type); })
      .StaticMethod("IsNull", [](NullArg v) { return v.isNull; })
      .StaticMethod("IsNotNull", [](NullArg v) { return !v.isNull; })
      .StaticMethod("ToInt", [](EnumIntArg v) { return v.value; })
      .StaticMethod("Trim", [](std::string_view text) { return LI::Trim(text); })
      .StaticMethod("IsAllowAppTracking", &LI::IsAllowAppTracking)
      .StaticMethod("SaveString", [](std::string_view key, const std::string& value) { LI::SaveString(key, value); })
      .StaticMethod("LoadString", [](std::string_view key) { return LI::LoadString(key); })
      .StaticMethod("RemoveString", [](std::string_view key) { LI::RemoveString(key); })
      .StaticMethod("GetJsonAsync",
                    [](std::optional<std::string> url, QelHttpNetClient::TextCallback callback) {
                      LI::GetJsonAsync(std::move(url), std::move(callback));
                    })
      .StaticMethod("PostJsonAsync",
                    [](std::optional<std::string> url, std::optional<std::string> jsonStr,
                       QelHttpNetClient::TextCallback callback) {
                      LI::PostJsonAsync(std::move(url), std::move(jsonStr), std::move(callback));
                    })
      .StaticMethod("OpenURL", [](std::string_view url) { LI::OpenURL(url); })
      .StaticMethod("PlayAudio", [](std::string_view audioPath) { LI::PlayAudio(audioPath); })
      .StaticMethod("GetUID", &LI::GetUID);
}

}  // namespace qel
