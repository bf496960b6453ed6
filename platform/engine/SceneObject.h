// Scene objects and components of the headless engine. A scene object has a
// name, a tag, an own active flag, a parent and ordered children, a transform,
// ordered components, a keep-across-scenes flag and a scene. Components get
// their life hooks from the engine in a fixed order (created, enabled, started,
// frame, late frame, fixed step, GUI, disabled, destroyed); a hook that throws
// is logged and the frame goes on. The transform composes position, rotation
// and scale through the parent chain (conventions in Math.h); it lives and
// dies with its scene object.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace qel::engine {

class Component;
class SceneObject;

enum class Space { Self = 0, World = 1 };

// The placement of one scene object. Part of its object: a Ref to it shares
// the object's memory, and it reads as destroyed once the object is.
// World scale is the product of the local scales along the chain (a rotated,
// non-uniformly scaled parent shears its children; that shear is not kept).
class Transform final : public Object {
 public:
  Vec3 localPosition;
  Vec3 localEulerAngles;
  Vec3 localScale{1, 1, 1};

  Ref<SceneObject> GetSceneObject() const;
  Ref<Transform> Parent() const;
  // As SceneObject::SetParent.
  void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
  int ChildCount() const;
  Ref<Transform> Child(int index) const;
  Ref<Transform> Find(std::string_view path) const;
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  Quat LocalRotation() const { return Quat::Euler(localEulerAngles); }
  void SetLocalRotation(const Quat& q) { localEulerAngles = q.EulerAngles(); }
  Vec3 Position() const;
  void SetPosition(const Vec3& world);
  Quat Rotation() const;
  void SetRotation(const Quat& world);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(const Vec3& deg) { SetRotation(Quat::Euler(deg)); }
  Vec3 LossyScale() const;
  Vec3 Forward() const { return Rotation() * Vec3{0, 0, 1}; }
  Vec3 Right() const { return Rotation() * Vec3{1, 0, 0}; }
  Vec3 Up() const { return Rotation() * Vec3{0, 1, 0}; }

  // Points and directions between this object's local space and the world.
  Vec3 TransformPoint(const Vec3& local) const;
  Vec3 InverseTransformPoint(const Vec3& world) const;
  Vec3 TransformDirection(const Vec3& local) const { return Rotation() * local; }
  Vec3 InverseTransformDirection(const Vec3& world) const { return Rotation().Inverse() * world; }

  // Moves by `delta`, along this object's own axes (Self) or the world's.
  void Translate(const Vec3& delta, Space space = Space::Self);
  // Turns by Euler angles about this object's own axes (Self) or the world's.
  void Rotate(const Vec3& eulerDeg, Space space = Space::Self);

 private:
  friend class SceneObject;
  explicit Transform(SceneObject* owner) : _owner(owner) {}
  const Transform* ParentTransform() const;
  SceneObject* _owner;  // the object this transform is part of
};

class SceneObject final : public Object {
 public:
  // A copy of `original` with its children, placement, tag, active flags and
  // the components that can be copied, under `parent` (null: the root). Its
  // creation hooks run once the whole copy is made. A reference field that a
  // component kind registers for templates and that points inside the original
  // points at its copy; references to anything outside stay as they are.
  static Ref<SceneObject> Copy(const Ref<SceneObject>& original, const Ref<SceneObject>& parent = {},
                               bool worldPositionStays = false);

  // Creates an active object in the current scene (or under `parent`).
  static Ref<SceneObject> Create(std::string name, const Ref<SceneObject>& parent = {});

  explicit SceneObject(std::string name);
  ~SceneObject() override;

  const std::string& Tag() const { return _tag; }
  void SetTag(std::string tag) { _tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return _tag == tag; }

  bool ActiveSelf() const { return _activeSelf; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  Ref<SceneObject> Parent() const;
  // Moves the object under `parent` (null: to the root). With worldPositionStays
  // the local placement is recomputed so the world position, rotation and
  // scale are kept.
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
  Ref<Transform> TransformRef() const;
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
  friend class Transform;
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

  std::string _tag;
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

  // A fresh component holding this one's settings, for copying an object;
  // null for a kind that cannot be copied.
  virtual std::shared_ptr<Component> MakeCopy() const { return nullptr; }

 protected:
  // Copies the settings (name, enabled flag), not the identity, the owner,
  // the routines or the life state.
  Component(const Component& other);
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnStarted() {}
  virtual void OnFrame() {}
  virtual void OnLateFrame() {}
  virtual void OnFixedStep() {}
  virtual void OnGui() {}
  virtual void OnDisabled() {}
  virtual void OnDestroyed() {}
  // Runs once the component is destroyed, after its destroyed hook: kinds
  // holding callbacks (event listeners) drop them here, so a listener that
  // captures its own component is no cycle.
  virtual void ReleaseCallbacks() {}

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

// MakeCopy for a kind whose members are plain settings.
template <class T>
std::shared_ptr<Component> CopyComponent(const T& c) {
  return std::make_shared<T>(c);
}

// A component that can be switched on and off as a behaviour (every component
// has the flag; this kind marks those for which it means something).
class SwitchableComponent : public Component {
 protected:
  SwitchableComponent() = default;
  SwitchableComponent(const SwitchableComponent&) = default;
};

// One step of a scripted routine: what to wait for before the next step.
struct ScriptStep {
  enum class Kind { NextFrame, Seconds, RealSeconds };
  Kind kind = Kind::NextFrame;
  double seconds = 0;
};

// The base on which scripts run resumable routines: each routine is a source
// of steps, asked for the next one each time its wait is over, until it
// returns nothing. A source that throws ends that routine only (logged).
class ScriptComponent : public SwitchableComponent {
 public:
  using StepSource = std::function<std::optional<ScriptStep>()>;
  ScriptComponent() = default;
  RoutineHandle StartSteps(StepSource next);
  std::shared_ptr<Component> MakeCopy() const override { return std::make_shared<ScriptComponent>(*this); }
};

}  // namespace qel::engine
