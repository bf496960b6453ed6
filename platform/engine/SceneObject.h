// Scene objects and components of the headless engine. A scene object has a
// name, an own active flag, a parent and ordered children, a transform, ordered
// components, a keep-across-scenes flag and a scene. Components get their life
// hooks from the engine in a fixed order (created, enabled, started, frame,
// late frame, fixed step, GUI, disabled, destroyed); a hook that throws is
// logged and the frame goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace qel::engine {

class Component;
class SceneObject;

struct Transform {
  Vec3 localPosition;
  Vec3 localEulerAngles;
  Vec3 localScale{1, 1, 1};
};

class SceneObject final : public Object {
 public:
  // Creates an active object in the current scene (or under `parent`).
  static Ref<SceneObject> Create(std::string name, const Ref<SceneObject>& parent = {});

  explicit SceneObject(std::string name);
  ~SceneObject() override;

  bool ActiveSelf() const { return _activeSelf; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  Ref<SceneObject> Parent() const;
  // Moves the object under `parent` (null: to the root). With worldPositionStays
  // the local position is recomputed so the world position is kept.
  void SetParent(const Ref<SceneObject>& parent, bool worldPositionStays = true);
  const std::vector<std::shared_ptr<SceneObject>>& Children() const { return _children; }
  int ChildCount() const { return static_cast<int>(_children.size()); }
  Ref<SceneObject> Child(int index) const;
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  // First descendant with that name, depth first ("a/b" walks a path).
  Ref<SceneObject> Find(std::string_view path) const;

  Transform& GetTransform() { return _transform; }
  const Transform& GetTransform() const { return _transform; }
  Vec3 WorldPosition() const;
  void SetWorldPosition(const Vec3& p);
  Vec3 WorldScale() const;

  bool KeepAcrossScenes() const;
  void SetKeepAcrossScenes(bool keep);
  int SceneHandle() const { return _scene; }

  // Adds a component; `configure` runs on it before any of its hooks.
  template <class T, class... Args>
  Ref<T> AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    AttachComponent(c, {});
    return Ref<T>(c);
  }
  template <class T>
  Ref<T> AddComponentWith(const std::function<void(T&)>& configure) {
    auto c = std::make_shared<T>();
    AttachComponent(c, [&configure](Component& comp) { configure(static_cast<T&>(comp)); });
    return Ref<T>(c);
  }
  template <class T>
  Ref<T> GetComponent() const {
    for (auto& c : _components)
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !IsDestroyedComponent(*c)) return Ref<T>(t);
    return {};
  }
  template <class T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> out;
    for (auto& c : _components)
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !IsDestroyedComponent(*c)) out.emplace_back(t);
    return out;
  }
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const {
    if (includeInactive || ActiveInHierarchy())
      if (auto r = GetComponent<T>()) return r;
    for (auto& ch : _children)
      if (auto r = ch->GetComponentInChildren<T>(includeInactive)) return r;
    return {};
  }
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<Ref<T>> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  const std::vector<std::shared_ptr<Component>>& Components() const { return _components; }

  void AttachComponent(const std::shared_ptr<Component>& c, const std::function<void(Component&)>& configure);

 protected:
  void MarkDestroyed() override;

 private:
  friend class Engine;
  friend class Component;
  static bool IsDestroyedComponent(const Component& c);
  template <class T>
  void CollectInChildren(std::vector<Ref<T>>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    auto mine = GetComponents<T>();
    out.insert(out.end(), mine.begin(), mine.end());
    for (auto& ch : _children) ch->CollectInChildren<T>(out, includeInactive);
  }
  void DetachFromParent();
  void PropagateActive(bool wasActive);

  bool _activeSelf = true;
  bool _keep = false;
  int _scene = 0;
  std::weak_ptr<SceneObject> _parent;
  std::vector<std::shared_ptr<SceneObject>> _children;
  std::vector<std::shared_ptr<Component>> _components;
  Transform _transform;
};

class Component : public Object {
 public:
  Component();
  ~Component() override;

  Ref<SceneObject> GetSceneObject() const { return Ref<SceneObject>(_owner.lock()); }
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;
  bool Started() const { return _started; }

  template <class T>
  Ref<T> GetComponent() const {
    auto o = _owner.lock();
    return o ? o->GetComponent<T>() : Ref<T>();
  }

  // Runs `release` once the component is destroyed, after its destroyed hook:
  // for dropping references that could otherwise keep destroyed objects alive
  // through a cycle (shared ownership cannot break cycles by itself).
  void ReleaseOnDestroy(std::function<void()> release) { _releasers.push_back(std::move(release)); }

  // Starts a routine owned by this component; its first step runs now.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

 protected:
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnStarted() {}
  virtual void OnFrame() {}
  virtual void OnLateFrame() {}
  virtual void OnFixedStep() {}
  virtual void OnGui() {}
  virtual void OnDisabled() {}
  virtual void OnDestroyed() {}

 private:
  friend class Engine;
  friend class SceneObject;
  std::weak_ptr<SceneObject> _owner;
  std::vector<std::function<void()>> _releasers;
  bool _enabled = true;
  bool _created = false;
  bool _enabledHookRan = false;  // last enabled/disabled hook was "enabled"
  bool _started = false;
  bool _startQueued = false;
  std::uint64_t _order = 0;
};

}  // namespace qel::engine
