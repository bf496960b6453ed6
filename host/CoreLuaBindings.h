// The Lua registrations of the core and content services the host does not
// bind itself, and the one conversion between Lua values and JSON that the
// boundary uses: nil, booleans, numbers, texts and tables (keys 1..n make an
// array, other keys an object), at most kLuaJsonDepth tables deep. A table
// found again inside itself is an error, never an endless walk.
#pragma once

#include <functional>
#include <string>

#include "core/QelJson.h"
#include "core/QelLocalSave.h"
#include "host/LuaInterface.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

inline constexpr int kLuaJsonDepth = 512;
inline constexpr char kEnUserDataResultName[] = "EnUserDataResult";

// The JSON value of the Lua value at `idx`. Throws lua::ConversionError for a
// value a record cannot hold (a function, a thread, an unknown userdata), a
// key that is not a text or number, a number that is not finite, a table
// nested deeper than kLuaJsonDepth, and a cyclic table.
Json LuaToJson(lua_State* L, int idx);
// Pushes `value`: objects and arrays become tables, null becomes nil.
void PushJson(lua_State* L, const Json& value);

// A bound record class whose boxes LuaToJson writes with `write` (for the
// records of higher layers, such as the ad counter).
void AddLuaJsonWriter(int classId, std::function<Json(const void*)> write);

// Any Lua value as the JSON it converts to (a bound parameter type).
struct LuaJsonArg {
  Json value;
};
// A JSON value handed to Lua as Lua values.
struct LuaJsonResult {
  Json value;
};

void RegisterCoreLuaBindings(lua::LuaEnv& env);
void RegisterContentLuaBindings(lua::LuaEnv& env);

}  // namespace qel

namespace qel::lua {

template <>
struct Stack<qel::LuaJsonArg> {
  static qel::LuaJsonArg Get(lua_State* L, int idx) { return {qel::LuaToJson(L, idx)}; }
  static bool Is(lua_State*, int) { return true; }
};
template <>
struct Stack<qel::EnUserDataResult> : qel::LuaEnumStack<qel::EnUserDataResult, qel::kEnUserDataResultName> {};
template <>
struct Stack<qel::LuaJsonResult> {
  static void Push(lua_State* L, const qel::LuaJsonResult& v) { qel::PushJson(L, v.value); }
};

}  // namespace qel::lua
