// Conversions between C++ values and Lua values, both ways, and the calling of
// C++ callables with arguments taken from the Lua stack. Numbers, strings and
// engine references convert without heap allocation; a value that does not fit
// throws ConversionError (never a Lua error), so callers stay free of longjmp.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/lua/LuaCall.h"
#include "platform/lua/LuaObject.h"
#include "platform/lua/LuaRef.h"

namespace qel::lua {

// Puts the Lua stack back to the height it had when the guard was made,
// whether the scope ends normally or by a C++ exception.
struct StackTopGuard {
  explicit StackTopGuard(lua_State* state) : L(state), top(lua_gettop(state)) {}
  ~StackTopGuard() { lua_settop(L, top); }
  StackTopGuard(const StackTopGuard&) = delete;
  StackTopGuard& operator=(const StackTopGuard&) = delete;
  lua_State* L;
  int top;
};

// Registered classes (engine objects by reference, others by value). Every
// other supported type has its own specialisation below.
template <class T, class = void>
struct Stack {
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static constexpr bool kBound = true;
  static void Push(lua_State* L, const T& v) { PushCopy(L, v); }
  static void Push(lua_State* L, T&& v) { PushCopy(L, std::move(v)); }
  static T Get(lua_State* L, int idx) { return *ToPointer<T>(L, idx, false, false); }
  static bool Is(lua_State* L, int idx) { return IsBoxOf<T>(L, idx); }
};

template <class T>
concept BoundClass = std::is_class_v<std::remove_cv_t<T>> && requires { Stack<std::remove_cv_t<T>>::kBound; };

bool IsCallableAt(lua_State* L, int idx);
[[noreturn]] void ThrowExpected(lua_State* L, int idx, const char* expected);

template <>
struct Stack<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TBOOLEAN) ThrowExpected(L, idx, "boolean");
    return lua_toboolean(L, idx) != 0;
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static T Get(lua_State* L, int idx) {
    int ok = 0;
    lua_Integer n = lua_tointegerx(L, idx, &ok);
    if (!ok) {
      if (lua_type(L, idx) == LUA_TNUMBER) throw ConversionError("number has no integer representation");
      ThrowExpected(L, idx, "number");
    }
    if constexpr (!std::is_same_v<T, lua_Integer>) {
      if (!std::in_range<T>(n)) throw ConversionError("number out of range");
    }
    return static_cast<T>(n);
  }
  static bool Is(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    int ok = 0;
    lua_Integer n = lua_tointegerx(L, idx, &ok);
    return ok && std::in_range<T>(n);
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    int ok = 0;
    lua_Number n = lua_tonumberx(L, idx, &ok);
    if (!ok) ThrowExpected(L, idx, "number");
    return static_cast<T>(n);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

// Enumerations travel as their integers.
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(static_cast<U>(v))); }
  static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
  static bool Is(lua_State* L, int idx) { return Stack<U>::Is(L, idx); }
};

template <>
struct Stack<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { PushString(L, v); }
  // The view stays valid while the Lua value stays on the stack. A number is
  // turned into a string in place (an allocation: inside a bound call or Protected).
  static std::string_view Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowExpected(L, idx, "string");
    std::size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return {s, n};
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

// A number as Lua's tostring writes it, made without Lua (so without a Lua allocation).
std::string NumberText(lua_State* L, int idx);

template <>
struct Stack<std::string> {
  static void Push(lua_State* L, const std::string& v) { PushString(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) return NumberText(L, idx);
    return std::string(Stack<std::string_view>::Get(L, idx));
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

template <>
struct Stack<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static const char* Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    return Stack<std::string_view>::Get(L, idx).data();
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING || lua_isnoneornil(L, idx); }
};

template <>
struct Stack<std::nullptr_t> {
  static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::nullptr_t Get(lua_State* L, int idx) {
    if (!lua_isnoneornil(L, idx)) ThrowExpected(L, idx, "nil");
    return nullptr;
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx); }
};

// Nil (or a missing argument) is the empty optional.
template <class T>
struct Stack<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Stack<T>::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Stack<T>::Get(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Is(L, idx); }
};

// Bytes are Lua strings.
template <>
struct Stack<std::vector<std::uint8_t>> {
  static void Push(lua_State* L, const std::vector<std::uint8_t>& v) {
    PushString(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::vector<std::uint8_t> Get(lua_State* L, int idx) {
    std::string_view s = Stack<std::string_view>::Get(L, idx);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

// Other vectors are sequences (tables indexed from 1), read raw.
template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    if (!lua_checkstack(L, 3)) throw LuaError("Lua stack overflow");
    CreateTable(L, v.size(), 0);
    lua_Integer i = 0;
    for (const auto& e : v) {
      Stack<T>::Push(L, e);
      lua_rawseti(L, -2, ++i);
    }
  }
  static std::vector<T, A> Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE) ThrowExpected(L, idx, "table");
    if (!lua_checkstack(L, 3)) throw LuaError("Lua stack overflow");
    idx = lua_absindex(L, idx);
    lua_Unsigned n = lua_rawlen(L, idx);
    std::vector<T, A> out;
    out.reserve(static_cast<std::size_t>(n));
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
      try {
        out.push_back(Stack<T>::Get(L, -1));
      } catch (const ConversionError& e) {
        lua_pop(L, 1);
        throw ConversionError("element [" + std::to_string(i) + "]: " + e.what());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
};

// Engine references: nil is the empty reference; a destroyed object converts
// (testing it is the holder's business) but cannot be used through T* / T&.
template <class T>
struct Stack<engine::Ref<T>> {
  static void Push(lua_State* L, const engine::Ref<T>& v) { PushObject(L, v.Shared()); }
  static engine::Ref<T> Get(lua_State* L, int idx) { return engine::Ref<T>(ToShared<T>(L, idx)); }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsBoxOf<T>(L, idx); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { PushShared(L, v); }
  static std::shared_ptr<T> Get(lua_State* L, int idx) { return ToShared<T>(L, idx); }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsBoxOf<T>(L, idx); }
};

template <>
struct Stack<LuaRef> {
  static void Push(lua_State* L, const LuaRef& v) { v.Push(L); }
  static LuaRef Get(lua_State* L, int idx) { return LuaRef(L, idx); }
  static bool Is(lua_State*, int) { return true; }
};

template <>
struct Stack<LuaTable> {
  static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
  static LuaTable Get(lua_State* L, int idx) {
    if (!Is(L, idx)) ThrowExpected(L, idx, "table");
    return LuaTable(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE || lua_isnoneornil(L, idx); }
};

template <>
struct Stack<LuaFunction> {
  static void Push(lua_State* L, const LuaFunction& v) { v.Push(L); }
  static LuaFunction Get(lua_State* L, int idx) {
    if (!Is(L, idx)) ThrowExpected(L, idx, "function");
    return LuaFunction(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsCallableAt(L, idx); }
};

template <>
struct Stack<LuaIterator> {
  static void Push(lua_State* L, const LuaIterator& v) { v.Source().Push(L); }
  static LuaIterator Get(lua_State* L, int idx) {
    if (!Is(L, idx)) ThrowExpected(L, idx, "function or coroutine");
    return LuaIterator(LuaRef(L, idx));
  }
  static bool Is(lua_State* L, int idx) {
    return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TTHREAD || IsCallableAt(L, idx);
  }
};

// ---------------------------------------------------------------------------
// Calling C++ from Lua.

template <class... A>
struct TypeList {
  static constexpr std::size_t kSize = sizeof...(A);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How one parameter of a bound callable is taken from the stack: registered
// classes by reference or pointer are not copied.
template <class P>
struct Arg {
  using Raw = std::remove_cvref_t<P>;
  using Storage = Raw;
  static constexpr bool kOptional = IsOptional<Raw>::value;
  static Storage Get(lua_State* L, int idx) { return Stack<Raw>::Get(L, idx); }
  static bool Is(lua_State* L, int idx) { return Stack<Raw>::Is(L, idx); }
  static decltype(auto) Unwrap(Storage& s) {
    if constexpr (std::is_lvalue_reference_v<P>)
      return static_cast<P>(s);
    else
      return std::move(s);
  }
};

template <class P>
  requires(std::is_lvalue_reference_v<P> && BoundClass<std::remove_reference_t<P>>)
struct Arg<P> {
  using Obj = std::remove_reference_t<P>;
  using Storage = Obj*;
  static constexpr bool kOptional = false;
  static Storage Get(lua_State* L, int idx) { return ToPointer<std::remove_cv_t<Obj>>(L, idx, false, false); }
  static bool Is(lua_State* L, int idx) { return IsBoxOf<std::remove_cv_t<Obj>>(L, idx); }
  static P Unwrap(Storage s) { return *s; }
};

template <class P>
  requires(std::is_pointer_v<P> && BoundClass<std::remove_pointer_t<P>>)
struct Arg<P> {
  using Obj = std::remove_pointer_t<P>;
  using Storage = Obj*;
  static constexpr bool kOptional = true;
  static Storage Get(lua_State* L, int idx) { return ToPointer<std::remove_cv_t<Obj>>(L, idx, true, false); }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsBoxOf<std::remove_cv_t<Obj>>(L, idx); }
  static P Unwrap(Storage s) { return s; }
};

// Lua values held by C++ through a registry reference.
template <class T>
inline constexpr bool kHoldsLua = std::is_base_of_v<LuaRef, T> || std::is_same_v<T, LuaIterator>;
template <class R, class... A>
inline constexpr bool kHoldsLua<std::function<R(A...)>> = true;
template <class T>
inline constexpr bool kHoldsLua<std::optional<T>> = kHoldsLua<T>;

// The engine object that owns what the bound call at the top of `L` works on:
// its first value's engine object, or the object that value belongs to. Null
// when there is none (a plain function, a static, a value of its own).
engine::Object* CallOwner(lua_State* L);

template <class R, class... A>
void TieFunctionToCallOwner(const std::function<R(A...)>& f, engine::Object& owner);

// A Lua value converted as an argument of a bound call on an engine object
// (or on a value that belongs to one) is released when that object is
// destroyed, whoever on the C++ side still holds it: a listener that captures
// its own button is then no cycle.
template <class T>
void TieToCallOwner(lua_State* L, const T& value) {
  engine::Object* owner = CallOwner(L);
  if (!owner) return;
  if constexpr (std::is_base_of_v<LuaRef, T>) {
    value.ReleaseWith(*owner);
  } else if constexpr (std::is_same_v<T, LuaIterator>) {
    value.Source().ReleaseWith(*owner);
  } else if constexpr (IsOptional<T>::value) {
    if (value) TieToCallOwner(L, *value);
  } else {
    TieFunctionToCallOwner(value, *owner);
  }
}

// Arguments numbered as Lua numbers them, so a mismatch reads as Lua's own
// "bad argument #n" error.
template <class P>
[[gnu::always_inline]] inline typename Arg<P>::Storage ArgGet(lua_State* L, int idx) {
  try {
    if constexpr (kHoldsLua<std::remove_cvref_t<P>>) {
      typename Arg<P>::Storage value = Arg<P>::Get(L, idx);
      TieToCallOwner(L, value);
      return value;
    } else {
      return Arg<P>::Get(L, idx);
    }
  } catch (const ArgumentError&) {
    throw;
  } catch (const ConversionError& e) {
    throw ArgumentError(idx, e.what());
  }
}

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// How a result is pushed: registered classes returned by reference or pointer
// become plain references (engine objects: their one box); a tuple gives
// several results.
template <class R>
int PushResult(lua_State* L, R&& value) {
  using Raw = std::remove_cvref_t<R>;
  if constexpr (IsTuple<Raw>::value) {
    constexpr int n = static_cast<int>(std::tuple_size_v<Raw>);
    if (!lua_checkstack(L, n)) throw LuaError("Lua stack overflow");
    std::apply([L](auto&&... v) { (PushResult<decltype(v)>(L, std::forward<decltype(v)>(v)), ...); },
               std::forward<R>(value));
    return n;
  } else if constexpr (std::is_pointer_v<Raw> && BoundClass<std::remove_pointer_t<Raw>>) {
    PushReference(L, value);
  } else if constexpr (std::is_lvalue_reference_v<R> && BoundClass<std::remove_reference_t<R>>) {
    PushReference(L, &value);
  } else {
    Stack<Raw>::Push(L, std::forward<R>(value));
  }
  return 1;
}

// The shape of a bound callable.
template <class F, class = void>
struct Callable;

template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

template <class R, class C, class... A>
struct Callable<R (C::*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  using Self = C;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {
  using Self = const C;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...) const> {};

template <class F>
struct Callable<F, std::void_t<decltype(&F::operator())>> {
 private:
  using Op = Callable<decltype(&F::operator())>;

 public:
  using Ret = typename Op::Ret;
  using Args = typename Op::Args;
  static constexpr bool kMember = false;
};

template <class List>
struct ArgCount;
template <class... A>
struct ArgCount<TypeList<A...>> {
  // Trailing optional parameters may be left out.
  static constexpr int Required() {
    constexpr bool optional[] = {Arg<A>::kOptional..., false};
    int required = static_cast<int>(sizeof...(A));
    while (required > 0 && optional[required - 1]) --required;
    return required;
  }
  static constexpr int kMax = static_cast<int>(sizeof...(A));
  static constexpr int kMin = Required();
};

// A registered value handed out by reference or shared by a bound call on an
// engine object (a button's click event) belongs to that object: what Lua
// then gives it is tied to the object too.
template <class R>
inline constexpr bool kBelongsToCallOwner = [] {
  using Raw = std::remove_cvref_t<R>;
  if constexpr (std::is_pointer_v<Raw>) {
    return BoundClass<std::remove_pointer_t<Raw>> && !std::is_base_of_v<engine::Object, std::remove_cv_t<std::remove_pointer_t<Raw>>>;
  } else if constexpr (std::is_lvalue_reference_v<R>) {
    return BoundClass<Raw> && !std::is_base_of_v<engine::Object, Raw>;
  } else {
    return false;
  }
}();
template <class T>
inline constexpr bool kBelongsToCallOwner<std::shared_ptr<T>> = !std::is_base_of_v<engine::Object, std::remove_cv_t<T>>;
template <class T>
inline constexpr bool kBelongsToCallOwner<const std::shared_ptr<T>&> = kBelongsToCallOwner<std::shared_ptr<T>>;
template <class T>
inline constexpr bool kBelongsToCallOwner<std::shared_ptr<T>&> = kBelongsToCallOwner<std::shared_ptr<T>>;

// Marks the box at the top (if any) as belonging to CallOwner(L).
void AnchorResultToCallOwner(lua_State* L);

template <class F, class R, class... A, std::size_t... I>
[[gnu::always_inline]] inline int InvokeWith(lua_State* L, F& f, int first, TypeList<A...>, std::index_sequence<I...>) {
  std::tuple<typename Arg<A>::Storage...> args{ArgGet<A>(L, first + static_cast<int>(I))...};
  (void)args;
  if constexpr (std::is_void_v<R>) {
    std::invoke(f, Arg<A>::Unwrap(std::get<I>(args))...);
    return 0;
  } else {
    int n = PushResult<R>(L, std::invoke(f, Arg<A>::Unwrap(std::get<I>(args))...));
    if constexpr (kBelongsToCallOwner<R>) AnchorResultToCallOwner(L);
    return n;
  }
}

// Calls `f` with its parameters from Lua index `first` on; a member function
// takes its object from `first` and its parameters after it.
template <class F>
[[gnu::always_inline]] inline int Invoke(lua_State* L, F& f, int first) {
  using C = Callable<F>;
  using R = typename C::Ret;
  constexpr std::size_t n = C::Args::kSize;
  if constexpr (C::kMember) {
    using Self = typename C::Self;
    Self* self = ArgGet<Self&>(L, first);
    auto bound = [&](auto&&... a) -> decltype(auto) { return (self->*f)(std::forward<decltype(a)>(a)...); };
    return InvokeWith<decltype(bound), R>(L, bound, first + 1, typename C::Args{}, std::make_index_sequence<n>{});
  } else {
    return InvokeWith<F, R>(L, f, first, typename C::Args{}, std::make_index_sequence<n>{});
  }
}

template <class F, class... A, std::size_t... I>
bool MatchWith(lua_State* L, int first, TypeList<A...>, std::index_sequence<I...>) {
  int top = lua_gettop(L);
  return ((first + static_cast<int>(I) > top || Arg<A>::Is(L, first + static_cast<int>(I))) && ...);
}

// Whether the Lua arguments from `first` fit `f`'s parameters by count and type.
template <class F>
bool Matches(lua_State* L, int first) {
  using C = Callable<F>;
  using Count = ArgCount<typename C::Args>;
  constexpr int self = C::kMember ? 1 : 0;
  int given = lua_gettop(L) - first + 1 - self;
  if (given < Count::kMin || given > Count::kMax) return false;
  if constexpr (C::kMember) {
    if (!Arg<typename C::Self&>::Is(L, first)) return false;
  }
  return MatchWith<F>(L, first + self, typename C::Args{}, std::make_index_sequence<C::Args::kSize>{});
}

// ---------------------------------------------------------------------------
// Callbacks: Lua functions as std::function, C++ functions as Lua functions.

template <class Sig>
struct LuaCallback;

// The callable stored in a std::function made from a Lua function.
template <class R, class... A>
struct LuaCallback<R(A...)> {
  LuaFunction fn;
  R operator()(A... args) const { return fn.template Call<R>(args...); }
};

template <class R, class... A>
void TieFunctionToCallOwner(const std::function<R(A...)>& f, engine::Object& owner) {
  if (auto* cb = f.template target<LuaCallback<R(A...)>>()) cb->fn.ReleaseWith(owner);
}

// A C++ callable in a Lua userdata; the closure calling it holds the userdata.
struct FunctionBoxHeader {
  void (*destroy)(FunctionBoxHeader*);
};
template <class F>
struct FunctionBox : FunctionBoxHeader {
  explicit FunctionBox(F fn) : FunctionBoxHeader{&Destroy}, f(std::move(fn)) {}
  static void Destroy(FunctionBoxHeader* h) { static_cast<FunctionBox*>(h)->~FunctionBox(); }
  F f;
};

// Pushes a fresh userdata holding `f` with the environment's function metatable.
void* NewFunctionBox(lua_State* L, std::size_t size);
void SealFunctionBox(lua_State* L);

template <class F>
int CallFunctionBox(lua_State* L) {
  auto* box = static_cast<FunctionBox<F>*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!box->destroy) throw BindingError("call of a collected C++ function");
  return Invoke(L, box->f, 1);
}

template <class F>
void PushFunction(lua_State* L, F f) {
  void* mem = NewFunctionBox(L, sizeof(FunctionBox<F>));
  new (mem) FunctionBox<F>(std::move(f));
  SealFunctionBox(L);
  lua_pushcclosure(L, &Trampoline<&CallFunctionBox<F>>, 1);
}

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using Fn = std::function<R(A...)>;
  static void Push(lua_State* L, const Fn& f) {
    if (!f) {
      lua_pushnil(L);
    } else if (auto* cb = f.template target<LuaCallback<R(A...)>>()) {
      cb->fn.Push(L);  // back to the Lua function it came from
    } else {
      PushFunction(L, f);
    }
  }
  static Fn Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    if (!IsCallableAt(L, idx)) ThrowExpected(L, idx, "function");
    return Fn(LuaCallback<R(A...)>{LuaFunction(L, idx)});
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || IsCallableAt(L, idx); }
};

// ---------------------------------------------------------------------------
// Templated members of the reference types.

template <class T>
T LuaRef::As() const {
  lua_State* L = State();
  if (!L) throw ConversionError("value of an empty Lua reference or a closed Lua state");
  const StackTopGuard guard(L);
  std::optional<T> out;
  Protected(L, 0, [&] {
    Push(L);
    out.emplace(Stack<T>::Get(L, -1));
  });
  return std::move(*out);
}

template <class T>
T LuaTable::RawGet(std::string_view key) const {
  lua_State* L = State();
  if (!L || Type() != LUA_TTABLE) throw ConversionError("not a live Lua table");
  const StackTopGuard guard(L);
  std::optional<T> out;
  Protected(L, 0, [&] {
    Push(L);
    PushString(L, key);
    lua_rawget(L, -2);
    out.emplace(Stack<T>::Get(L, -1));
  });
  return std::move(*out);
}

template <class V>
void LuaTable::RawSet(std::string_view key, const V& value) const {
  lua_State* L = State();
  if (!L || Type() != LUA_TTABLE) throw ConversionError("not a live Lua table");
  const StackTopGuard guard(L);
  Protected(L, 0, [&] {
    Push(L);
    PushString(L, key);
    Stack<std::decay_t<const V>>::Push(L, value);
    lua_rawset(L, -3);
  });
}

// Pushing these never allocates, so a call with only such arguments pushes
// them before its protected call; any other argument is pushed inside it.
template <class T>
inline constexpr bool kPushWithoutAllocation =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::nullptr_t>;

// The hot path of a callback: with arguments that push without allocation,
// ProtectedCall on what the registry holds, no CallFrame bookkeeping and no
// allocation; otherwise the function and its arguments are pushed inside the
// protected call.
template <class R, class... A>
R LuaFunction::Call(const A&... args) const {
  static_assert(!std::is_same_v<std::remove_cvref_t<R>, std::string_view> && !std::is_same_v<R, const char*>,
                "a callback result must own its data");
  constexpr int n = static_cast<int>(sizeof...(A));
  constexpr int nresults = std::is_void_v<R> ? 0 : 1;
  lua_State* L = Prepare(n);
  if (!L) {
    if constexpr (std::is_void_v<R>)
      return;
    else
      return R{};
  }
  const EntryCheck check(L);
  if constexpr ((kPushWithoutAllocation<std::decay_t<const A>> && ...)) {
    lua_pushcfunction(L, &TracebackHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, _holder->ref);
    (Stack<std::decay_t<const A>>::Push(L, args), ...);
    ProtectedCall(L, n, nresults);
    if constexpr (std::is_void_v<R>) {
      lua_pop(L, 1);
    } else {
      struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 2); }
      } pop{L};
      return Stack<std::remove_cvref_t<R>>::Get(L, -1);
    }
  } else {
    const StackTopGuard guard(L);
    const int ref = _holder->ref;
    Protected(L, 0, [&] {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      (Stack<std::decay_t<const A>>::Push(L, args), ...);
      lua_call(L, n, nresults);
    });
    if constexpr (!std::is_void_v<R>) return Stack<std::remove_cvref_t<R>>::Get(L, -1);
  }
}

}  // namespace qel::lua
