/*
 * Makes the core services reachable from Lua: timed actions, text encryption, message handlers,
 * the event bus, HTTP and the save file. RegisterCoreLuaBindings runs one registration function
 * for each group. LuaToJson and PushJson carry values between Lua and JSON, and the record
 * functions rest on them. Event parameters take a side path: the wrapper built by LuaHandler puts
 * the parameter on a stack while the Lua function runs, and CurrentParam reads its top. That stack
 * and the table of JSON writers are function-local statics, shared by all Lua environments in the
 * process.
 */
#include "host/CoreLuaBindings.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/PackageHandleMap.h"
#include "core/QelAction.h"
#include "core/QelCrypto.h"
#include "core/QelEventManager.h"
#include "core/QelHttpNetClient.h"
#include "core/QelLocalSave.h"
#include "core/QelNetUtils.h"
#include "host/LuaInterface.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Log.h"

namespace qel {

namespace e = qel::engine;

// ---- Lua values and JSON ----

namespace {

// Built on first use, so a writer can be added even while other static objects are still being set
// up. The key is a class id and the pointer a writer receives is the boxed object itself, so a
// writer may cast it to that class alone.
std::map<int, std::function<Json(const void*)>>& JsonWriters() {
  static std::map<int, std::function<Json(const void*)>> writers;
  return writers;
}

// The walk keeps the tables on the current path: meeting one again is a cycle.
class JsonWalk {
 public:
  explicit JsonWalk(lua_State* L) : _L(L) {}

  // The depth counts the tables around the value: it is 0 at the outermost call, and Table
  // receives it plus one. The Lua stack is back at its old height on return and when a
  // ConversionError is thrown.
  Json Value(int idx, int depth) {
    switch (lua_type(_L, idx)) {
      case LUA_TNIL:
      case LUA_TNONE:
        return Json();
      case LUA_TBOOLEAN:
        return Json(lua_toboolean(_L, idx) != 0);
      case LUA_TNUMBER:
        // Lua keeps 3 and 3.0 apart, and so does the JSON: the first becomes an integer, the
        // second a float. Going through a double would also round large integers, from 2^53 + 1
        // on.
        if (lua_isinteger(_L, idx)) return Json(static_cast<std::int64_t>(lua_tointeger(_L, idx)));
        {
          const double d = lua_tonumber(_L, idx);
          if (!std::isfinite(d)) throw lua::ConversionError("a number that is not finite has no JSON form");
          return Json(d);
        }
      case LUA_TSTRING: {
        std::size_t n = 0;
        const char* s = lua_tolstring(_L, idx, &n);
        return Json(std::string(s, n));
      }
      case LUA_TTABLE:
        return Table(idx, depth + 1);
      case LUA_TUSERDATA:
        // A bound object can be converted only if a writer was added for its class; without one,
        // or with an empty box, control falls through to the error below.
        if (lua::Box* b = lua::ToBox(_L, idx); b && b->ptr) {
          for (const lua::ClassSlot* slot = b->cls; slot; slot = slot->base) {
            auto it = JsonWriters().find(slot->id);
            if (it != JsonWriters().end()) return it->second(b->ptr);
            break;
          }
        }
        [[fallthrough]];
      default:
        throw lua::ConversionError(std::string("a ") + lua::TypeNameAt(_L, idx) + " has no JSON form");
    }
  }

 private:
  Json Table(int idx, int depth) {
    // The outermost table arrives with depth 1, so exactly kLuaJsonDepth nested levels pass. The
    // limit bounds the C++ recursion.
    if (depth > kLuaJsonDepth)
      throw lua::ConversionError("tables nested deeper than " + std::to_string(kLuaJsonDepth) + " levels");
    idx = lua_absindex(_L, idx);
    const void* self = lua_topointer(_L, idx);
    // The insert fails when this table is already being converted further up. An address is taken
    // out again once its table is finished, so using one table twice side by side is no cycle: {t,
    // t} writes t twice.
    if (!_path.insert(self).second) throw lua::ConversionError("a cyclic table has no JSON form");
    // Room for the key, the value and the key copy made by Key; each nested table reserves its
    // own.
    if (!lua_checkstack(_L, 4)) throw lua::LuaError("Lua stack overflow");

    // An array when the keys are exactly 1..n with n > 0.
    const lua_Unsigned n = lua_rawlen(_L, idx);
    // {10, 20} has length 2 and two keys, so it becomes [10,20]. {10, x=1} has length 1 and two
    // keys, so it becomes an object with the keys "1" and "x". An empty table has length 0 and
    // becomes {}, not [].
    std::size_t keys = 0;
    lua_pushnil(_L);
    while (lua_next(_L, idx)) {
      ++keys;
      lua_pop(_L, 1);
    }
    Json out;
    if (n > 0 && keys == n) {
      out = Json::array();
      for (lua_Unsigned i = 1; i <= n; ++i) {
        lua_rawgeti(_L, idx, static_cast<lua_Integer>(i));
        try {
          out.push_back(Value(-1, depth));
        } catch (...) {
          lua_pop(_L, 1);
          throw;
        }
        lua_pop(_L, 1);
      }
    } else {
      out = Json::object();
      lua_pushnil(_L);
      while (lua_next(_L, idx)) {
        try {
          std::string key = Key(-2);
          out[key] = Value(-1, depth);
        } catch (...) {
          // The key and the value are both still on the stack here, whichever of the two calls
          // threw.
          lua_pop(_L, 2);
          throw;
        }
        lua_pop(_L, 1);
      }
    }
    _path.erase(self);
    return out;
  }

  // Converts a copy, so the key lua_next needs stays as it is.
  std::string Key(int idx) {
    const int t = lua_type(_L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
      throw lua::ConversionError(std::string("a ") + lua_typename(_L, t) + " key has no JSON form");
    lua_pushvalue(_L, idx);
    std::size_t len = 0;
    // lua_tolstring turns the number 5 into "5", so {[5]=true} gives {"5":true} and comes back
    // from PushJson with a text key.
    const char* s = lua_tolstring(_L, -1, &len);
    std::string key(s, len);
    lua_pop(_L, 1);
    return key;
  }

  lua_State* _L;
  std::unordered_set<const void*> _path;
};

}  // namespace

// Each call starts a fresh walk, so table addresses left in _path by a conversion that threw
// cannot be mistaken for a cycle later.
Json LuaToJson(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  return JsonWalk(L).Value(idx, 0);
}

// Pushes exactly one value on success. If it throws, half-built tables can remain on the stack, so
// the caller has to restore the top, as NewRecord does with its guard.
void PushJson(lua_State* L, const Json& value) {
  if (!lua_checkstack(L, 3)) throw lua::LuaError("Lua stack overflow");
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      lua_pushnil(L);
      return;
    case Json::value_t::boolean:
      lua_pushboolean(L, value.get<bool>());
      return;
    case Json::value_t::number_integer:
      lua_pushinteger(L, static_cast<lua_Integer>(value.get<std::int64_t>()));
      return;
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The JSON library keeps parsed non-negative integers as unsigned. 5 still becomes a Lua
      // integer, while 9223372036854775808 is one past the range of a 64-bit lua_Integer and
      // becomes a float.
      if (std::in_range<lua_Integer>(u))
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      else
        lua_pushnumber(L, static_cast<lua_Number>(u));
      return;
    }
    case Json::value_t::number_float:
      lua_pushnumber(L, value.get<double>());
      return;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      lua::PushString(L, s);
      return;
    }
    case Json::value_t::array: {
      lua::CreateTable(L, value.size(), 0);
      lua_Integer i = 0;
      for (const auto& v : value) {
        PushJson(L, v);
        // A null element stores nil and leaves a gap: [1,null,3] gives a table with values at 1
        // and 3 only. The index is still counted on, so later elements keep their places.
        lua_rawseti(L, -2, ++i);
      }
      return;
    }
    case Json::value_t::object: {
      lua::CreateTable(L, 0, value.size());
      for (const auto& [k, v] : value.items()) {
        lua::PushString(L, k);
        PushJson(L, v);
        // A null member assigns nil, so its key is absent from the Lua table.
        lua_rawset(L, -3);
      }
      return;
    }
    case Json::value_t::binary:
      break;
  }
  throw lua::ConversionError("a JSON value of this kind has no Lua form");
}

void AddLuaJsonWriter(int classId, std::function<Json(const void*)> write) {
  JsonWriters()[classId] = std::move(write);
}

namespace {

// ---- Timed actions ----

// An action handed to Lua as its own kind, so the kind's members are reachable.
struct ActionResult {
  BaseActionPtr action;
};

}  // namespace
}  // namespace qel

namespace qel::lua {
// Stands before RegisterActions because a specialization must be declared before code that would
// otherwise instantiate the general template; the enclosing namespaces are closed and reopened for
// that.
template <>
struct Stack<qel::ActionResult> {
  static void Push(lua_State* L, const qel::ActionResult& v) {
    // The first cast that succeeds decides the kind Lua sees, so a new kind derived from one
    // tested here needs its own test placed ahead of it.
    if (auto q = std::dynamic_pointer_cast<qel::ActionQueue>(v.action))
      PushShared(L, q);
    else if (auto d = std::dynamic_pointer_cast<qel::DurationalAction>(v.action))
      PushShared(L, d);
    else
      PushShared(L, v.action);
  }
};
}  // namespace qel::lua

namespace qel {

namespace {

void RegisterActions(lua::LuaEnv& env) {
  SystemClass<BaseAction>(env, "BaseAction")
      .Constructor<int, int>()
      .Method("StartAction", &BaseAction::StartAction)
      .Method("UpdateAction", &BaseAction::UpdateAction)
      .Method("EndAction", &BaseAction::EndAction)
      .Method("OnStartActin", &BaseAction::OnStartActin)
      .Method("OnUpdateAction", &BaseAction::OnUpdateAction)
      .Method("OnEndAction", &BaseAction::OnEndAction)
      .Method("IsActionEnd", &BaseAction::IsActionEnd)
      .Field("actionType", &BaseAction::actionType)
      .Field("actionId", &BaseAction::actionId)
      .Field("startTime", &BaseAction::startTime)
      .Field("lastUpdateTime", &BaseAction::lastUpdateTime)
      .Field("endTime", &BaseAction::endTime)
      .Field("isStarted", &BaseAction::isStarted)
      .Field("isEnded", &BaseAction::isEnded);
  SystemClass<DurationalAction>(env, "DurationalAction")
      .Base<BaseAction>()
      .Constructor<int, int, float>()
      .Method("GetProgress", &DurationalAction::GetProgress)
      .Field("duration", &DurationalAction::duration);
  SystemClass<ActionQueue>(env, "ActionQueue")
      .Base<BaseAction>()
      .Constructor<int, int>()
      .Method("AddAction", [](ActionQueue& q, const BaseActionPtr& a) { q.AddAction(a); })
      .Method("IsEmpty", &ActionQueue::IsEmpty)
      .Method("RemoveAction", [](ActionQueue& q, const BaseActionPtr& a) { q.RemoveAction(a); })
      .Property("actionQueue", [](const ActionQueue& q) {
        // Lua gets a copy of the list, with the actions themselves shared. Adding to or removing
        // from the copy does not alter the queue; AddAction and RemoveAction do that.
        std::vector<ActionResult> out;
        for (const auto& a : q.actionQueue) out.push_back({a});
        return out;
      });
}

// ---- Text encryption ----

std::vector<std::uint8_t> BytesOf(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Lua has one string type for text and bytes, so keys, IVs and cipher bytes come in as string
// views and are copied into vectors by BytesOf, zero bytes included.
void RegisterCrypto(lua::LuaEnv& env) {
  using C = QelCrypto;
  SystemClass<QelCrypto>(env, "QelCrypto")
      .StaticProperty("KEY", [] { return C::KEY(); })
      .StaticProperty("IV", [] { return C::IV(); })
      .StaticMethod("EncryptToAesBase64", [](std::string_view text) { return C::EncryptToAesBase64(text); })
      .StaticMethod("DecryptFromAesBase64", [](std::string_view text) { return C::DecryptFromAesBase64(text); })
      .StaticMethod("DecryptFromBase64Bytes",
                    [](std::string_view bytes) { return C::DecryptFromBase64Bytes(BytesOf(bytes)); })
      .StaticMethod("EncryptStringToBytes_Aes",
                    [](std::string_view plain, std::string_view key, std::string_view iv) {
                      return C::EncryptStringToBytes_Aes(plain, BytesOf(key), BytesOf(iv));
                    })
      .StaticMethod("DecryptStringFromBytes_Aes",
                    [](std::string_view cipher, std::string_view key, std::string_view iv) {
                      return C::DecryptStringFromBytes_Aes(BytesOf(cipher), BytesOf(key), BytesOf(iv));
                    })
      .StaticMethod("ToBase64", [](std::string_view bytes) { return C::ToBase64(BytesOf(bytes)); })
      .StaticMethod("FromBase64", [](std::string_view text) { return C::FromBase64(text); });
}

// ---- Message handlers ----

void RegisterPackageHandleMap(lua::LuaEnv& env) {
  SystemClass<PackageHandleMap>(env, "PackageHandleMap")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(PackageHandleMap::Inst()); })
      .StaticMethod("CreateInstance", [] { return e::RefOf(PackageHandleMap::CreateInstance<PackageHandleMap>()); })
      .Method("HandlePackage", [](PackageHandleMap& m, int protoId, const std::vector<std::uint8_t>& bytes) {
        m.HandlePackage(protoId, bytes);
      });
}

// ---- Event bus ----

// The parameters of the events being delivered to Lua handlers, innermost last.
std::vector<QelEventParamPtr>& DeliveredParams() {
  // A stack rather than a single slot, because deliveries can nest. If a handler for event A
  // causes event B to be delivered, the list holds A's parameter and then B's; when B's handler
  // ends, CurrentParam is A's again.
  static std::vector<QelEventParamPtr> params;
  return params;
}

struct EventParamResult {
  QelEventParamPtr param;
};

// A Lua handler is one handler per Lua function, whatever object holds it.
QelEventCallback LuaHandler(const luacb::IntAction& fn) {
  // The Lua function can be recovered only from the exact callable type that holds it; an action
  // wrapping plain C++ code gives null and is refused.
  const auto* cb = fn.target<lua::LuaCallback<void(std::int32_t)>>();
  if (!cb) throw std::invalid_argument("a Lua function expected as event handler");
  lua_State* L = cb->fn.State();
  if (!L) throw std::invalid_argument("the handler's Lua state is closed");
  const lua::StackTopGuard guard(L);
  cb->fn.Push(L);
  // The function's address is its identity. UnRegisterEvent builds a second, separate callback for
  // the same function, and this address is what the two have in common.
  const void* identity = lua_topointer(L, -1);
  auto holder = std::make_shared<luacb::IntAction>(fn);
  // An aliasing pointer: it points at the Lua function's address but owns the holder. The holder
  // keeps the function from being collected, so the address cannot pass to a new function while
  // the callback exists.
  std::shared_ptr<const void> target(holder, identity);
  return QelEventCallback::FromFunction(std::move(target), 0,
                                        [holder](int id, const QelEventParamPtr& param) {
                                          auto& params = DeliveredParams();
                                          params.push_back(param);
                                          struct Pop {
                                            // Runs on a throw as well, so a failing handler cannot
                                            // leave its parameter behind for CurrentParam.
                                            ~Pop() { DeliveredParams().pop_back(); }
                                          } pop;
                                          (*holder)(id);
                                        });
}

}  // namespace
}  // namespace qel

namespace qel::lua {
// As with actions, the parameter is pushed under its real kind, so Lua can reach fields such as
// value or msg; QelEventParam itself has no fields registered. An event sent without a parameter
// gives nil.
template <>
struct Stack<qel::EventParamResult> {
  static void Push(lua_State* L, const qel::EventParamResult& v) {
    using namespace qel;
    const auto& p = v.param;
    if (!p)
      lua_pushnil(L);
    else if (auto a = std::dynamic_pointer_cast<OnVersionStateParam>(p))
      PushShared(L, a);
    else if (auto b = std::dynamic_pointer_cast<OnUpdateProgressParam>(p))
      PushShared(L, b);
    else if (auto c = std::dynamic_pointer_cast<OnVersionMsgBoxParam>(p))
      PushShared(L, c);
    else if (auto d = std::dynamic_pointer_cast<QelIntEventParam>(p))
      PushShared(L, d);
    else if (auto f = std::dynamic_pointer_cast<QelInt2EventParam>(p))
      PushShared(L, f);
    else
      PushShared(L, p);
  }
};
}  // namespace qel::lua

namespace qel {

namespace {

void RegisterEvents(lua::LuaEnv& env) {
  SystemClass<EventID>(env, "EventID")
      .Constant("OnFreeModeCountChanged", EventID::OnFreeModeCountChanged)
      .Constant("Event_OnActionStart", EventID::Event_OnActionStart)
      .Constant("Event_OnActionEnd", EventID::Event_OnActionEnd)
      .Constant("Event_OnVersionState", EventID::Event_OnVersionState)
      .Constant("Event_OnUpdateProgress", EventID::Event_OnUpdateProgress)
      .Constant("Event_OnUpdateEnd", EventID::Event_OnUpdateEnd)
      .Constant("Event_OnVersionMsgBox", EventID::Event_OnVersionMsgBox);

  SystemClass<QelEventParam>(env, "QelEventParam").Constructor<>();
  SystemClass<OnVersionStateParam>(env, "OnVersionStateParam")
      .Base<QelEventParam>()
      .Constructor<>()
      .Field("state", &OnVersionStateParam::state);
  SystemClass<OnUpdateProgressParam>(env, "OnUpdateProgressParam")
      .Base<QelEventParam>()
      .Constructor<>()
      .Field("totalUpdateSize", &OnUpdateProgressParam::totalUpdateSize)
      .Field("nowUpdatedSize", &OnUpdateProgressParam::nowUpdatedSize);
  SystemClass<OnVersionMsgBoxParam>(env, "OnVersionMsgBoxParam")
      .Base<QelEventParam>()
      .Constructor<>()
      .Field("msg", &OnVersionMsgBoxParam::msg)
      .Field("btnText", &OnVersionMsgBoxParam::btnText)
      .Field("callback", &OnVersionMsgBoxParam::callback);
  SystemClass<QelIntEventParam>(env, "QelIntEventParam")
      .Base<QelEventParam>()
      .Constructor<int>()
      .Field("value", &QelIntEventParam::value);
  SystemClass<QelInt2EventParam>(env, "QelInt2EventParam")
      .Base<QelEventParam>()
      .Constructor<int, int>()
      .Field("value1", &QelInt2EventParam::value1)
      .Field("value2", &QelInt2EventParam::value2);

  using M = QelEventManager;
  SystemClass<QelEventManager>(env, "QelEventManager")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(M::Inst()); })
      // The parameter of the event being delivered to the running Lua
      // handler; nil outside a delivery. Lua handlers take the event id.
      .StaticProperty("CurrentParam",
                      [] { return EventParamResult{DeliveredParams().empty() ? nullptr : DeliveredParams().back()}; })
      .Method("RegisterEvent", [](M& m, int id, const luacb::IntAction& fn) {
        // A nil function is ignored here, since LuaHandler would throw for it.
        if (fn) m.RegisterEvent(id, LuaHandler(fn));
      })
      .Method("UnRegisterEvent", [](M& m, int id, const luacb::IntAction& fn) {
        if (fn) m.UnRegisterEvent(id, LuaHandler(fn));
      })
      .Method("SendEvent", [](M& m, int id, QelEventParamPtr p) { m.SendEvent(id, std::move(p)); })
      .Method("SendEventNow", [](M& m, int id, const QelEventParamPtr& p) { m.SendEventNow(id, p); })
      .Method("ConsumeEvent", [](M& m, int id, const QelEventParamPtr& p) { m.ConsumeEvent(id, p); })
      .Method("Reset", &M::Reset)
      .Property("QueuedCount", [](const M& m) { return static_cast<std::int64_t>(m.QueuedCount()); })
      .Method("HasRegistrations", &M::HasRegistrations);
}

// ---- HTTP ----

void RegisterHttp(lua::LuaEnv& env) {
  using H = QelHttpNetClient;
  using Text = std::optional<std::string>;
  SystemClass<QelHttpNetClient>(env, "QelHttpNetClient")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(H::Inst()); })
      .Method("GetTextAsync", [](H& h, Text url, luacb::StringAction cb) { h.GetTextAsync(std::move(url), std::move(cb)); })
      .Method("GetJsonAsync", [](H& h, Text url, luacb::StringAction cb) { h.GetJsonAsync(std::move(url), std::move(cb)); })
      .Method("PostJsonAsync",
              [](H& h, Text url, Text json, luacb::StringAction cb) {
                h.PostJsonAsync(std::move(url), std::move(json), std::move(cb));
              })
      // The task forms answer through a callback: the reply text (Get), or
      // the reply to the JSON of a Lua value (Post); nil on failure.
      .Method("GetText",
              [](H& h, Text url, luacb::StringAction cb) {
                h.GetText(std::move(url)).Then([cb](const e::Task<Text>& t) {
                  // The callback may be empty: the request is still made and its reply dropped.
                  if (cb) cb(t.Error() ? std::nullopt : t.Result());
                });
              })
      .Method("Get",
              [](H& h, Text url, luacb::StringAction cb) {
                h.Get<Json>(std::move(url)).Then([cb](const e::Task<std::optional<Json>>& t) {
                  if (!cb) return;
                  if (t.Error() || !t.Result()) return cb(std::nullopt);
                  // The reply was parsed and is written out again, so the script gets the text as
                  // QelUtils::ToJson forms it, not the characters the server sent.
                  cb(QelUtils::ToJson(*t.Result()));
                });
              })
      .Method("Post",
              [](H& h, Text url, LuaJsonArg info, luacb::StringAction cb) {
                h.Post<Json, Json>(std::move(url), std::move(info.value))
                    .Then([cb](const e::Task<std::optional<Json>>& t) {
                      if (!cb) return;
                      if (t.Error() || !t.Result()) return cb(std::nullopt);
                      cb(QelUtils::ToJson(*t.Result()));
                    });
              })
      .StaticMethod("LoggedUrl", [](Text url) { return H::LoggedUrl(url); });

  SystemClass<QelNetUtils>(env, "QelNetUtils")
      .StaticMethod("Get", [](Text url, std::int32_t tryCount, luacb::StringAction cb) {
        QelNetUtils::Get(std::move(url), tryCount).Then([cb](const e::Task<Text>& t) {
          if (cb) cb(t.Error() ? std::nullopt : t.Result());
        });
      });
}

// ---- The save file and user-data records ----

// A record made in Lua, kept as the JSON object of its fields.
struct LuaRecordValue {
  Json value;
};

}  // namespace
}  // namespace qel

namespace qel::save {
// Lets QelLocalSave::Save store a record as it stands: the JSON object is itself the value, and
// Tag names its kind. It has to come before SaveLuaValue, which uses it.
template <>
struct SaveValue<qel::LuaRecordValue> {
  static std::string Tag() { return "LuaRecord,lua"; }
  static Json ToJson(const qel::LuaRecordValue& v) { return v.value; }
  static qel::LuaRecordValue FromJson(const Json& j) { return {j}; }
};
}  // namespace qel::save

namespace qel {

namespace {

// A value from Lua stored under its own kind: text, truth value, integer,
// number, or a record (a table or a bound record).
void SaveLuaValue(std::string_view key, const Json& v) {
  // The JSON kind picks the stored type, so 3 is saved as a 64-bit integer and 3.0 as a double.
  switch (v.type()) {
    case Json::value_t::string:
      QelLocalSave::Save<std::string>(key, v.get<std::string>());
      return;
    case Json::value_t::boolean:
      QelLocalSave::Save<bool>(key, v.get<bool>());
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      QelLocalSave::Save<std::int64_t>(key, v.get<std::int64_t>());
      return;
    case Json::value_t::number_float:
      QelLocalSave::Save<double>(key, v.get<double>());
      return;
    case Json::value_t::object:
    case Json::value_t::array:
      QelLocalSave::Save<LuaRecordValue>(key, LuaRecordValue{v});
      return;
    default:
      throw std::invalid_argument("QelLocalSave.Save: nil cannot be stored; use Remove");
  }
}

// The value under `key` whatever its kind (records as tables), or nothing:
// logged as QelLocalSave::Load logs.
std::optional<Json> LoadLuaValue(std::string_view key) {
  engine::Log::Info("LocalSave 加载数据: " + std::string(key) + ", Path: " + QelLocalSave::PATH());
  try {
    // The document is read directly because the kind of the stored value is not known here, so no
    // typed load can be chosen.
    auto doc = save::SaveFile::ReadDocument(QelLocalSave::PATH(), QelLocalSave::saveSettings());
    if (doc && doc->is_object()) {
      auto it = doc->find(std::string(key));
      // An entry has to be an object with a value member, and its kind is not looked at. An empty
      // document, an absent key and an absent member all end in the warning below.
      if (it != doc->end() && it->is_object() && it->contains("value")) return (*it)["value"];
    }
    engine::Log::Info("WARNING: QelLocalSave Key 不存在: " + std::string(key));
  } catch (const std::exception& ex) {
    // A read error is logged and then answered like a missing key, so callers see no value rather
    // than an exception.
    engine::Log::Error(std::string("QelLocalSave Load Exception: ") + ex.what());
  }
  return std::nullopt;
}

// Records made in Lua: a record class is a table of default field values and
// methods; an instance holds copies of the defaults and finds the methods
// through its metatable.
lua::LuaRef NewRecord(const lua::LuaTable& cls, const Json* fields) {
  lua_State* L = cls.State();
  if (!L || cls.Type() != LUA_TTABLE) throw std::invalid_argument("a record class (a table) expected");
  // Drops the working slots on a throw too, and on return only after the returned reference has
  // been made.
  const lua::StackTopGuard guard(L);
  if (!lua_checkstack(L, 6)) throw lua::LuaError("Lua stack overflow");
  cls.Push(L);
  const int c = lua_gettop(L);
  lua_newtable(L);
  const int inst = lua_gettop(L);
  if (fields) {
    PushJson(L, *fields);
    lua_replace(L, inst);
  } else {
    lua_pushnil(L);
    while (lua_next(L, c)) {
      // Methods stay in the class and are found through __index. Only the value is popped, as
      // lua_next needs the key.
      if (lua_type(L, -1) == LUA_TFUNCTION) {
        lua_pop(L, 1);
        continue;
      }
      if (lua_type(L, -1) == LUA_TTABLE) {
        // A table default is copied through JSON, since otherwise all instances would share and
        // change one table. It may therefore hold only what LuaToJson accepts: a function inside
        // such a table throws.
        Json copy = LuaToJson(L, -1);
        lua_pop(L, 1);
        PushJson(L, copy);
      }
      // The stack goes from key, value to key, value, key and then to key, key, value. The rawset
      // takes the upper two, and the key left over drives lua_next.
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, inst);
    }
  }
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, c);
  // This serves more than methods: a field that a saved record lacks is looked up in the class
  // too, and so reads as the default.
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, inst);
  return lua::LuaRef(L, inst);
}

struct LuaOptionUserData {
  EnUserDataResult result = EnUserDataResult::None;
  lua::LuaRef data;
};

lua::LuaRef CreateInstance(const lua::LuaTable& cls) {
  lua::LuaRef inst = NewRecord(cls, nullptr);
  // The hook is read raw from the class table, so one reachable only through the class's own
  // metatable is not run. It gets the finished record as its argument.
  auto hook = cls.RawGet<lua::LuaFunction>("OnInstanceCreated");
  if (!hook.IsNil()) hook.Call<void>(inst);
  return inst;
}

lua::LuaRef LoadLocalData(const lua::LuaTable& cls, std::string_view key) {
  auto value = LoadLuaValue(key);
  // Only a JSON object can become a record; stored text, a number or an array is treated as if
  // nothing had been saved.
  if (!value || !value->is_object()) {
    engine::Log::Info("本地数据加载失败: " + std::string(key));
    return {};
  }
  return NewRecord(cls, &*value);
}

void RegisterLocalSave(lua::LuaEnv& env) {
  using S = QelLocalSave;
  SystemClass<QelLocalSave>(env, "QelLocalSave")
      .Constant("DATA_FILE", std::string(S::DATA_FILE))
      .StaticProperty("PATH", [] { return S::PATH(); })
      .StaticMethod("Save", [](std::string_view key, LuaJsonArg value) { SaveLuaValue(key, value.value); })
      .StaticMethod("Load",
                    [](std::string_view key) {
                      auto v = LoadLuaValue(key);
                      return LuaJsonResult{v ? *v : Json()};
                    })
      .StaticMethod("HasKey", [](std::string_view key) { return S::HasKey(key); })
      .StaticMethod("Remove", [](std::string_view key) { S::Remove(key); })
      .StaticMethod("DeleteData", &S::DeleteData)
      .StaticMethod("LoadBytesFromPersistentPath",
                    [](std::string_view name) { return S::LoadBytesFromPersistentPath(name); })
      .StaticMethod("WriteBytesToPersistentPath", [](std::string_view name, const std::vector<std::uint8_t>& bytes) {
        S::WriteBytesToPersistentPath(name, bytes);
      });

  RegisterLuaEnum(env, kEnUserDataResultName,
                  {{"None", 0}, {"OK", 1}, {"NetworkError", 2}, {"NoData", 3}});
  SystemClass<UserDataBase>(env, "UserDataBase")
      .StaticMethod("CreateInstance", &CreateInstance)
      .StaticMethod("LoadLocalData", [](const lua::LuaTable& cls, std::string_view key) { return LoadLocalData(cls, key); })
      .StaticMethod("LoadOrCreateLocalData", [](const lua::LuaTable& cls, std::string_view key) {
        // A failed load gives an empty reference, which is not of table type, so a new instance is
        // made. OnInstanceCreated runs for that one, not for a loaded record.
        lua::LuaRef data = LoadLocalData(cls, key);
        return data.Type() == LUA_TTABLE ? data : CreateInstance(cls);
      });
  SystemClass<LuaOptionUserData>(env, "OptionUserData")
      .Factory([](EnUserDataResult r, lua::LuaRef data) {
        auto o = std::make_shared<LuaOptionUserData>();
        o->result = r;
        o->data = std::move(data);
        return o;
      })
      .Field("result", &LuaOptionUserData::result)
      .Field("data", &LuaOptionUserData::data);
  SystemClass<OptionUserNetData>(env, "OptionUserNetData")
      .Constructor<EnUserDataResult, std::optional<std::string>>()
      .Field("result", &OptionUserNetData::result)
      .Field("jsonData", &OptionUserNetData::jsonData);
}

}  // namespace

void RegisterCoreLuaBindings(lua::LuaEnv& env) {
  RegisterActions(env);
  RegisterCrypto(env);
  RegisterPackageHandleMap(env);
  RegisterEvents(env);
  RegisterHttp(env);
  RegisterLocalSave(env);
}

}  // namespace qel
