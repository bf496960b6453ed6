// Registration of C++ classes, enumerations and functions with one Lua
// environment: methods (overloads tried in registration order by argument count
// and type), properties, fields, statics and constructors. A class without
// instance properties finds its methods in a plain table, at raw-C-call cost.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/lua/LuaStack.h"

namespace qel::lua {

// One way of calling a bound name.
struct Candidate : Record {
  std::string name;
  int first = 1;  // Lua index of the first C++ parameter
  bool (*match)(lua_State*, const Candidate*) = nullptr;
  int (*invoke)(lua_State*, const Candidate*) = nullptr;
};

template <class F>
struct CandidateOf : Candidate {
  explicit CandidateOf(F fn) : f(std::move(fn)) {}
  mutable F f;

  static bool Match(lua_State* L, const Candidate* c) { return Matches<F>(L, c->first); }
  static int Call(lua_State* L, const Candidate* c) {
    auto* self = static_cast<const CandidateOf*>(c);
    return Invoke(L, self->f, c->first);
  }
  // The closure body of a name with one way of calling it: no dispatch, and
  // for a stateless callable not even a look at the closure's upvalue.
  template <int First>
  static int Single(lua_State* L) {
    if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>) {
      F f{};
      return Invoke(L, f, First);
    } else {
      auto* self = static_cast<const CandidateOf*>(lua_touserdata(L, lua_upvalueindex(1)));
      return Invoke(L, self->f, First);
    }
  }
};

struct OverloadSet : Record {
  std::string name;
  std::vector<const Candidate*> candidates;
};

struct PropertyRecord : Record {
  std::string name;
  // Push the value (self at index 1) / store the value at index 2 (self at 1).
  int (*get)(lua_State*, const PropertyRecord*) = nullptr;
  int (*set)(lua_State*, const PropertyRecord*) = nullptr;
};

template <class G, class S>
struct PropertyOf : PropertyRecord {
  PropertyOf(G g, S s) : getter(std::move(g)), setter(std::move(s)) {}
  mutable G getter;
  mutable S setter;
};

namespace detail {

ClassSlot* OpenClass(lua_State* L, int id, std::type_index type, std::string_view name, bool isObject,
                     void* (*fromObject)(engine::Object*));
void SetClassBase(lua_State* L, ClassSlot* slot, int baseId, void* (*toBase)(void*));
// Adds `c` to the set `name` in `sets` and pushes the Lua function to bind.
void PushCandidate(lua_State* L, std::map<std::string, OverloadSet*, std::less<>>& sets, std::string_view name,
                   std::unique_ptr<Candidate> c, lua_CFunction single);
void SetMember(lua_State* L, ClassSlot* slot, std::string_view name);        // pops the value
void SetStaticMember(lua_State* L, ClassSlot* slot, std::string_view name);  // pops the value
void SetConstructor(lua_State* L, ClassSlot* slot);                          // pops the function
void AddProperty(lua_State* L, ClassSlot* slot, std::unique_ptr<PropertyRecord> p, bool isStatic);
void SetGlobalPath(lua_State* L, std::string_view path);  // pops the value
void PushEnumTable(lua_State* L, const std::vector<std::pair<std::string, lua_Integer>>& values);
[[noreturn]] void ThrowPropertyError(const PropertyRecord* p, const ConversionError& e);

template <class T, class F, class... A>
auto AsMethodOf(F f, TypeList<A...>) {
  return [f](T& self, A... a) -> decltype(auto) { return (self.*f)(std::forward<A>(a)...); };
}

// Member function pointers become callables taking T& first, so methods
// declared in unregistered bases work too.
template <class T, class F>
auto Normalize(F f) {
  if constexpr (std::is_member_function_pointer_v<F>)
    return AsMethodOf<T>(f, typename Callable<F>::Args{});
  else
    return f;
}

template <class F>
std::unique_ptr<CandidateOf<F>> MakeCandidate(std::string_view name, F f, int first) {
  auto c = std::make_unique<CandidateOf<F>>(std::move(f));
  c->name = std::string(name);
  c->first = first;
  c->match = &CandidateOf<F>::Match;
  c->invoke = &CandidateOf<F>::Call;
  return c;
}

template <int First, class F>
void PushBound(lua_State* L, std::map<std::string, OverloadSet*, std::less<>>& sets, std::string_view name, F f) {
  PushCandidate(L, sets, name, MakeCandidate(name, std::move(f), First),
                &Trampoline<&CandidateOf<F>::template Single<First>>);
}

template <class T, auto M, class... A>
auto AsFixedMethodOf(TypeList<A...>) {
  return [](T& self, A... a) -> decltype(auto) { return (self.*M)(std::forward<A>(a)...); };
}

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(lua_State* L, ClassSlot* slot) : _L(L), _slot(slot) {}

  // Declares the registered base class B: its members are found on T, and a T
  // converts to B.
  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
    detail::SetClassBase(_L, _slot, ClassId<B>(),
                         [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // T(args...) called from Lua as Class(args...); Lua gets a shared T.
  template <class... A>
  ClassBuilder& Constructor() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are made by the engine: use Factory");
    return Factory([](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
  }
  // Class(args...) calls `f(args...)` and returns its result.
  template <class F>
  ClassBuilder& Factory(F f) {
    detail::PushBound<2>(_L, _slot->constructors, _slot->name, std::move(f));
    detail::SetConstructor(_L, _slot);
    return *this;
  }

  // obj:Name(args...). `f` is a member function of T (or of a base) or any
  // callable whose first parameter is the object (T&, T*, Ref<T>...).
  template <class F>
  ClassBuilder& Method(std::string_view name, F f) {
    detail::PushBound<1>(_L, _slot->methods, name, detail::Normalize<T>(std::move(f)));
    detail::SetMember(_L, _slot, name);
    return *this;
  }
  // The same for a member function fixed at compile time: the call needs
  // no stored pointer and can be inlined.
  template <auto M>
  ClassBuilder& Method(std::string_view name) {
    static_assert(std::is_member_function_pointer_v<decltype(M)>);
    return Method(name, detail::AsFixedMethodOf<T, M>(typename Callable<decltype(M)>::Args{}));
  }

  // Class.Name(args...).
  template <class F>
  ClassBuilder& StaticMethod(std::string_view name, F f) {
    detail::PushBound<1>(_L, _slot->statics, name, std::move(f));
    detail::SetStaticMember(_L, _slot, name);
    return *this;
  }

  // obj.Name, read-only. `get` is a member function of T or a callable taking the object.
  template <class G>
  ClassBuilder& Property(std::string_view name, G get) {
    return AddProperty(name, detail::Normalize<T>(std::move(get)), nullptr);
  }
  // obj.Name, read and written. `set` is a member function of T or a callable (object, value).
  template <class G, class S>
  ClassBuilder& Property(std::string_view name, G get, S set) {
    return AddProperty(name, detail::Normalize<T>(std::move(get)), detail::Normalize<T>(std::move(set)));
  }

  // obj.name for a data member. A field of a registered class is handed out
  // by reference and keeps its owner alive; other fields are copied.
  template <class M, class C>
  ClassBuilder& Field(std::string_view name, M C::*field) {
    static_assert(std::is_base_of_v<C, T>);
    return AddField(name, field, true);
  }
  template <class M, class C>
  ClassBuilder& ReadOnlyField(std::string_view name, M C::*field) {
    static_assert(std::is_base_of_v<C, T>);
    return AddField(name, field, false);
  }

  // Class.Name through a getter (and setter).
  template <class G>
  ClassBuilder& StaticProperty(std::string_view name, G get) {
    return AddStaticProperty(name, std::move(get), nullptr);
  }
  template <class G, class S>
  ClassBuilder& StaticProperty(std::string_view name, G get, S set) {
    return AddStaticProperty(name, std::move(get), std::move(set));
  }
  // Class.Name for a static variable, read and written.
  template <class V>
  ClassBuilder& StaticField(std::string_view name, V* variable) {
    auto get = [variable]() -> V& { return *variable; };
    if constexpr (std::is_const_v<V>)
      return AddStaticProperty(name, get, nullptr);
    else
      return AddStaticProperty(name, get, [variable](V v) { *variable = std::move(v); });
  }
  // Class.Name, a value fixed at registration.
  template <class V>
  ClassBuilder& Constant(std::string_view name, const V& value) {
    Protected(_L, 0, [&] { Stack<std::decay_t<const V>>::Push(_L, value); });
    detail::SetStaticMember(_L, _slot, name);
    return *this;
  }
  // Class.Name, a table of the enumeration's integers.
  template <class E>
  ClassBuilder& Enum(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> values) {
    std::vector<std::pair<std::string, lua_Integer>> v;
    for (auto& [n, e] : values) v.emplace_back(std::string(n), static_cast<lua_Integer>(e));
    detail::PushEnumTable(_L, v);
    detail::SetStaticMember(_L, _slot, name);
    return *this;
  }

 private:
  template <class G, class S>
  ClassBuilder& AddProperty(std::string_view name, G get, S set) {
    constexpr bool kSettable = !std::is_same_v<S, std::nullptr_t>;
    auto p = std::make_unique<PropertyOf<G, S>>(std::move(get), std::move(set));
    p->name = std::string(name);
    p->get = [](lua_State* L, const PropertyRecord* r) -> int {
      try {
        return Invoke(L, static_cast<const PropertyOf<G, S>*>(r)->getter, 1);
      } catch (const ConversionError& e) {
        detail::ThrowPropertyError(r, e);
      }
    };
    if constexpr (kSettable) {
      p->set = [](lua_State* L, const PropertyRecord* r) -> int {
        try {
          return Invoke(L, static_cast<const PropertyOf<G, S>*>(r)->setter, 1);
        } catch (const ConversionError& e) {
          detail::ThrowPropertyError(r, e);
        }
      };
    }
    detail::AddProperty(_L, _slot, std::move(p), false);
    return *this;
  }

  template <class M, class C>
  ClassBuilder& AddField(std::string_view name, M C::*field, bool settable) {
    using F = M C::*;
    auto p = std::make_unique<PropertyOf<F, F>>(field, field);
    p->name = std::string(name);
    p->get = [](lua_State* L, const PropertyRecord* r) -> int {
      try {
        T* self = ToPointer<T>(L, 1, false, false);
        auto& value = static_cast<C*>(self)->*(static_cast<const PropertyOf<F, F>*>(r)->getter);
        if constexpr (BoundClass<M>) {
          static_assert(!std::is_base_of_v<engine::Object, M>);
          using U = std::remove_cv_t<M>;
          U* ptr = const_cast<U*>(&value);
          Box* owner = ToBox(L, 1);
          if (PushCachedBox(L, ptr, ClassId<U>(), owner->owner != nullptr)) return 1;
          const ClassSlot* slot = EnvOf(L)->Find<U>();
          if (!slot) ThrowNotRegistered(typeid(U).name());
          std::shared_ptr<void> alias = owner->owner ? std::shared_ptr<void>(owner->owner, ptr) : nullptr;
          PushNewBox(L, slot, ptr, nullptr, std::move(alias), ptr);
          // A field is part of its owner: what Lua gives it goes with the owner.
          ToBox(L, -1)->anchor = owner->object ? owner->object->weak_from_this() : owner->anchor;
          return 1;
        } else {
          return PushResult<const M&>(L, value);
        }
      } catch (const ConversionError& e) {
        detail::ThrowPropertyError(r, e);
      }
    };
    if (settable && !std::is_const_v<M>) {
      p->set = [](lua_State* L, const PropertyRecord* r) -> int {
        if constexpr (!std::is_const_v<M>) {
          try {
            T* self = ToPointer<T>(L, 1, false, false);
            auto value = ArgGet<M>(L, 2);
            static_cast<C*>(self)->*(static_cast<const PropertyOf<F, F>*>(r)->setter) = std::move(value);
          } catch (const ConversionError& e) {
            detail::ThrowPropertyError(r, e);
          }
        }
        (void)L;
        (void)r;
        return 0;
      };
    }
    detail::AddProperty(_L, _slot, std::move(p), false);
    return *this;
  }

  template <class G, class S>
  ClassBuilder& AddStaticProperty(std::string_view name, G get, S set) {
    constexpr bool kSettable = !std::is_same_v<S, std::nullptr_t>;
    auto p = std::make_unique<PropertyOf<G, S>>(std::move(get), std::move(set));
    p->name = std::string(name);
    // Static accessors see the class table at 1 and the value at 2.
    p->get = [](lua_State* L, const PropertyRecord* r) -> int {
      return Invoke(L, static_cast<const PropertyOf<G, S>*>(r)->getter, 2);
    };
    if constexpr (kSettable) {
      p->set = [](lua_State* L, const PropertyRecord* r) -> int {
        try {
          return Invoke(L, static_cast<const PropertyOf<G, S>*>(r)->setter, 2);
        } catch (const ConversionError& e) {
          detail::ThrowPropertyError(r, e);
        }
      };
    }
    detail::AddProperty(_L, _slot, std::move(p), true);
    return *this;
  }

  lua_State* _L;
  ClassSlot* _slot;
};

// Opens (or reopens, to add members) the class T under the dotted global name.
template <class T>
ClassBuilder<T> RegisterClass(lua_State* L, std::string_view name) {
  void* (*fromObject)(engine::Object*) = nullptr;
  if constexpr (std::is_base_of_v<engine::Object, T>)
    fromObject = [](engine::Object* o) -> void* { return dynamic_cast<T*>(o); };
  ClassSlot* slot = detail::OpenClass(L, ClassId<T>(), std::type_index(typeid(T)), name,
                                      std::is_base_of_v<engine::Object, T>, fromObject);
  return ClassBuilder<T>(L, slot);
}

// A table of the enumeration's integers under the dotted global name.
template <class E>
void RegisterEnum(lua_State* L, std::string_view name, std::initializer_list<std::pair<std::string_view, E>> values) {
  std::vector<std::pair<std::string, lua_Integer>> v;
  for (auto& [n, e] : values) v.emplace_back(std::string(n), static_cast<lua_Integer>(e));
  detail::PushEnumTable(L, v);
  detail::SetGlobalPath(L, name);
}

// A global function (overloads accumulate under the same name).
template <class F>
void RegisterFunction(lua_State* L, std::string_view name, F f) {
  detail::PushBound<1>(L, EnvOf(L)->functions, name, std::move(f));
  detail::SetGlobalPath(L, name);
}

}  // namespace qel::lua
