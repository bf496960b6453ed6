// The Lua boundary: the types prepared for calls from Lua, the callback
// signatures a Lua function converts to, and the members that must stay out of
// reach; plus the registration of the system's classes with a Lua environment.
// Which registrations run, and in which order, is one list handed to the host
// at start by the application (the layers above the host never register
// themselves); a host handed none binds its own layer and those below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"

namespace qel {

// The callable types the binding converts a Lua function into, in list order.
namespace luacb {
using Action = std::function<void()>;
using DoubleBinary = std::function<double(double, double)>;
using StringAction = std::function<void(const std::optional<std::string>&)>;
using DoubleAction = std::function<void(double)>;
using IntAction = std::function<void(std::int32_t)>;
using BoolAction = std::function<void(bool)>;
using FloatAction = std::function<void(float)>;
using IntSceneObjectAction = std::function<void(int, const engine::Ref<engine::SceneObject>&)>;
using UiEventAction = engine::Button::Listener;
using Iterator = lua::LuaIterator;
}  // namespace luacb

class QelBindingLists {
 public:
  // Type names as this host knows them (engine kinds carry our stand-in names).
  static const std::vector<std::string>& PreBoundTypes();
  // Readable signatures of the callback types above, in the same order.
  static const std::vector<std::string>& CallbackDelegates();
  // {type, member[, parameter types...]}; duplicates are kept as listed.
  static const std::vector<std::vector<std::string>>& BindingExclusions();
  // True when `member` of `type` is listed (any overload).
  static bool IsExcluded(std::string_view type, std::string_view member);

  // ---- Checks of the lists against what an environment binds ----
  // The entries of `types` that name no registration this host knows, or
  // whose registration is missing from `env`. A type the stand-in does not
  // provide is known and counts as present (there is nothing to bind).
  static std::vector<std::string> UnboundTypes(lua::LuaEnv& env, const std::vector<std::string>& types);
  // The entries of `delegates` that name no converter, or whose converter
  // does not turn a Lua function into a callable that reaches it.
  static std::vector<std::string> UnconvertibleDelegates(lua::LuaEnv& env, const std::vector<std::string>& delegates);
  // "type.member" of every listed member of a bound type that Lua can reach.
  static std::vector<std::string> ReachableExclusions(lua::LuaEnv& env);
  // "type.member: callback" of every bound callback parameter whose type is
  // not in the callback delegate list.
  static std::vector<std::string> UnlistedCallbacks();
};

// ---- What the system's own registrations bind ----

// A callback parameter of a member bound through SystemClass: the type the
// Lua function is converted to, which must be one of the list's.
struct BoundCallback {
  std::string type;
  std::string member;
  std::type_index callback;
  std::string callbackName;  // the compiler's name, for messages
};
// Every callback parameter bound so far, once per (type, member, callback).
const std::vector<BoundCallback>& BoundCallbacks();
// The callable types of the callback delegate list, in list order.
const std::vector<std::type_index>& CallbackDelegateTypes();
// The Lua names of the system's own types bound so far, in order of first binding.
const std::vector<std::string>& SystemTypeNames();

namespace binding_detail {

template <class P>
struct IsCallbackParam : std::false_type {};
template <class R, class... A>
struct IsCallbackParam<std::function<R(A...)>> : std::true_type {};
template <>
struct IsCallbackParam<lua::LuaFunction> : std::true_type {};
template <>
struct IsCallbackParam<lua::LuaIterator> : std::true_type {};
// An optional callback is the callback it may hold.
template <class P>
struct CallbackOf {
  using Type = P;
};
template <class P>
struct CallbackOf<std::optional<P>> {
  using Type = P;
};

void NoteCallback(std::string_view type, std::string_view member, const std::type_info& callback);
void NoteType(std::string_view type);

template <class... A>
void NoteParams(std::string_view type, std::string_view member, lua::TypeList<A...>) {
  (void)type;
  (void)member;
  (
      [&] {
        using P = typename CallbackOf<std::remove_cvref_t<A>>::Type;
        if constexpr (IsCallbackParam<P>::value) NoteCallback(type, member, typeid(P));
      }(),
      ...);
}

template <class F>
void NoteCallable(std::string_view type, std::string_view member) {
  if constexpr (!std::is_same_v<F, std::nullptr_t>) NoteParams(type, member, typename lua::Callable<F>::Args{});
}

}  // namespace binding_detail

// lua::ClassBuilder for the system's own types: the same members, and every
// callback parameter is noted, so that a check can hold them against the
// callback delegate list.
template <class T>
class SystemClass {
 public:
  SystemClass(lua::LuaEnv& env, std::string_view name) : _b(env.Class<T>(name)), _type(name) {
    binding_detail::NoteType(name);
  }

  template <class B>
  SystemClass& Base() {
    _b.template Base<B>();
    return *this;
  }
  template <class... A>
  SystemClass& Constructor() {
    binding_detail::NoteParams(_type, "(construction)", lua::TypeList<A...>{});
    _b.template Constructor<A...>();
    return *this;
  }
  template <class F>
  SystemClass& Factory(F f) {
    binding_detail::NoteCallable<F>(_type, "(construction)");
    _b.Factory(std::move(f));
    return *this;
  }
  template <class F>
  SystemClass& Method(std::string_view name, F f) {
    binding_detail::NoteCallable<F>(_type, name);
    _b.Method(name, std::move(f));
    return *this;
  }
  template <class F>
  SystemClass& StaticMethod(std::string_view name, F f) {
    binding_detail::NoteCallable<F>(_type, name);
    _b.StaticMethod(name, std::move(f));
    return *this;
  }
  template <class G>
  SystemClass& Property(std::string_view name, G get) {
    _b.Property(name, std::move(get));
    return *this;
  }
  template <class G, class S>
  SystemClass& Property(std::string_view name, G get, S set) {
    binding_detail::NoteCallable<S>(_type, name);
    _b.Property(name, std::move(get), std::move(set));
    return *this;
  }
  template <class M, class C>
  SystemClass& Field(std::string_view name, M C::*field) {
    if constexpr (binding_detail::IsCallbackParam<std::remove_cv_t<M>>::value)
      binding_detail::NoteCallback(_type, name, typeid(std::remove_cv_t<M>));
    _b.Field(name, field);
    return *this;
  }
  template <class M, class C>
  SystemClass& ReadOnlyField(std::string_view name, M C::*field) {
    _b.ReadOnlyField(name, field);
    return *this;
  }
  template <class G>
  SystemClass& StaticProperty(std::string_view name, G get) {
    _b.StaticProperty(name, std::move(get));
    return *this;
  }
  template <class G, class S>
  SystemClass& StaticProperty(std::string_view name, G get, S set) {
    binding_detail::NoteCallable<S>(_type, name);
    _b.StaticProperty(name, std::move(get), std::move(set));
    return *this;
  }
  template <class V>
  SystemClass& StaticField(std::string_view name, V* variable) {
    if constexpr (binding_detail::IsCallbackParam<std::remove_cv_t<V>>::value)
      binding_detail::NoteCallback(_type, name, typeid(std::remove_cv_t<V>));
    _b.StaticField(name, variable);
    return *this;
  }
  template <class V>
  SystemClass& Constant(std::string_view name, const V& value) {
    _b.Constant(name, value);
    return *this;
  }

 private:
  lua::ClassBuilder<T> _b;
  std::string _type;
};

using LuaRegistration = std::function<void(lua::LuaEnv&)>;

// The classes of the host and of the layers below it (engine kinds, core,
// config, content, host), lowest first: the first entry of every list.
void RegisterHostLuaBindings(lua::LuaEnv& env);

// The registrations every Lua environment the host makes from now on runs, in
// the order given (the order of the layers). An empty list means the host's
// own, RegisterHostLuaBindings alone.
void SetLuaRegistrations(std::vector<LuaRegistration> registrations);

// Runs the registrations handed to the host, then removes any listed member
// that a registration exposed.
void RegisterSystemBindings(lua::LuaEnv& env);

}  // namespace qel
