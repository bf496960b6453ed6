// Engine objects and the liveness-aware reference to them.
// Every engine object is owned through shared ownership, so memory behind a Ref
// stays valid after the object is destroyed; the Ref then tests as absent
// (compares equal to nullptr) while GetRaw() still reaches the dead object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace qel::engine {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  const std::string& GetName() const { return _name; }
  virtual void SetName(std::string name) { _name = std::move(name); }
  bool IsDestroyed() const { return _destroyed.load(std::memory_order_acquire); }
  std::uint64_t InstanceId() const { return _instanceId; }

  // One process-wide watcher, told (on the main thread) when an object that
  // asked for it with Watch() is destroyed: for layers that hold things on an
  // object's behalf and must let go of them with it.
  using DestroyWatcher = void (*)(const Object&);
  static void SetDestroyWatcher(DestroyWatcher watcher);
  void Watch() { _watched = true; }

 protected:
  Object();
  explicit Object(std::string name);
  // Called once when the engine destroys the object; overriders call the base.
  virtual void MarkDestroyed();

 private:
  friend class Engine;
  friend class SceneObject;
  std::string _name;
  std::atomic<bool> _destroyed{false};
  bool _watched = false;
  std::uint64_t _instanceId;
};

// A reference that keeps the object's memory alive but reports a destroyed
// object as absent. Comparison is by identity.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(std::shared_ptr<T> p) : _p(std::move(p)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : _p(other.Shared()) {}

  // Live object or nullptr.
  T* Get() const { return (_p && !_p->IsDestroyed()) ? _p.get() : nullptr; }
  // The object as stored, destroyed or not (memory is always valid).
  T* GetRaw() const { return _p.get(); }
  const std::shared_ptr<T>& Shared() const { return _p; }
  bool IsAlive() const { return Get() != nullptr; }
  explicit operator bool() const { return IsAlive(); }
  // Reaches the object even when destroyed: its memory is valid and its
  // operations are harmless on a dead object.
  T* operator->() const { return _p.get(); }
  T& operator*() const { return *_p; }
  void Reset() { _p.reset(); }

  template <class U>
  Ref<U> As() const { return Ref<U>(std::dynamic_pointer_cast<U>(_p)); }

  friend bool operator==(const Ref& a, std::nullptr_t) { return !a.IsAlive(); }
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) {
    return static_cast<const void*>(a.GetRaw()) == static_cast<const void*>(b.GetRaw());
  }

 private:
  std::shared_ptr<T> _p;
};

// The Ref of an object from inside one of its own methods.
template <class T>
Ref<T> RefOf(T* self) {
  if (!self) return {};
  return Ref<T>(std::static_pointer_cast<T>(
      std::const_pointer_cast<Object>(static_cast<const Object*>(self)->shared_from_this())));
}

}  // namespace qel::engine
