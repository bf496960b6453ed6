// The Lua bindings of the UI layer's classes, an entry of the registration
// list the application hands the host. Panel and item data from Lua is any Lua
// value: texts and numbers are the same data when equal, tables and functions
// only when they are the same one.
#pragma once

#include "host/LuaInterface.h"
#include "ui/QelUIWidget.h"
#include "ui/UIConfigs.h"

namespace qel {

void RegisterUiLuaBindings(lua::LuaEnv& env);

inline constexpr char kUILayerName[] = "UILayer";

// Data made from a Lua value.
class LuaUIData : public UIDataObject {
 public:
  explicit LuaUIData(lua::LuaRef value) : _value(std::move(value)) {}
  bool Equals(const UIDataObject& other) const override;
  const lua::LuaRef& Value() const { return _value; }

 private:
  lua::LuaRef _value;
};

// A data argument from Lua: nil is no data, a data object is itself, any
// other value is wrapped as LuaUIData.
struct UIDataArg {
  UIData data;
};
// Data handed to Lua: LuaUIData as the Lua value it wraps.
struct UIDataResult {
  UIData data;
};

}  // namespace qel

namespace qel::lua {

template <>
struct Stack<qel::UILayer> : qel::LuaEnumStack<qel::UILayer, qel::kUILayerName> {};

template <>
struct Stack<qel::UIDataArg> {
  static qel::UIDataArg Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    if (IsBoxOf<qel::UIDataObject>(L, idx)) return {ToShared<qel::UIDataObject>(L, idx)};
    return {std::make_shared<qel::LuaUIData>(LuaRef(L, idx))};
  }
  static bool Is(lua_State*, int) { return true; }
};

template <>
struct Stack<qel::UIDataResult> {
  static void Push(lua_State* L, const qel::UIDataResult& v) {
    if (auto* lua = dynamic_cast<const qel::LuaUIData*>(v.data.get()))
      lua->Value().Push(L);
    else if (v.data)
      PushShared(L, v.data);
    else
      lua_pushnil(L);
  }
};

}  // namespace qel::lua
