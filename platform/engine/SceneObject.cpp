#include "platform/engine/SceneObject.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace qel::engine {

// ---- SceneObject ----

SceneObject::SceneObject(std::string name) : Object(std::move(name)) {}
SceneObject::~SceneObject() = default;

Ref<SceneObject> SceneObject::Create(std::string name, const Ref<SceneObject>& parent) {
  auto o = std::make_shared<SceneObject>(std::move(name));
  Engine::Instance().RegisterObject(o);
  if (parent) o->SetParent(parent, false);
  return Ref<SceneObject>(o);
}

bool SceneObject::ActiveInHierarchy() const {
  if (IsDestroyed() || !_activeSelf) return false;
  auto p = _parent.lock();
  return p ? p->ActiveInHierarchy() : true;
}

void SceneObject::PropagateActive(bool wasActive) {
  if (ActiveInHierarchy() == wasActive) return;
  // Copies: hooks may add or remove components and children.
  auto comps = _components;
  for (auto& c : comps) Engine::Instance().RefreshComponent(*c);
  auto kids = _children;
  for (auto& ch : kids)
    if (ch->_activeSelf) ch->PropagateActive(wasActive);
}

void SceneObject::SetActive(bool active) {
  if (IsDestroyed() || active == _activeSelf) return;
  const bool was = ActiveInHierarchy();
  _activeSelf = active;
  PropagateActive(was);
}

Ref<SceneObject> SceneObject::Parent() const { return Ref<SceneObject>(_parent.lock()); }

void SceneObject::DetachFromParent() {
  if (auto p = _parent.lock()) {
    auto& v = p->_children;
    v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; }), v.end());
  }
  _parent.reset();
}

void SceneObject::SetParent(const Ref<SceneObject>& parent, bool worldPositionStays) {
  if (IsDestroyed()) return;
  SceneObject* np = parent.Get();
  for (SceneObject* a = np; a; a = a->_parent.lock().get())
    if (a == this) return;  // would make a cycle
  const bool was = ActiveInHierarchy();
  const Vec3 world = WorldPosition();
  auto self = std::static_pointer_cast<SceneObject>(shared_from_this());
  DetachFromParent();
  if (np) {
    _parent = parent.Shared();
    np->_children.push_back(self);
    _scene = np->_scene;
    if (worldPositionStays) SetWorldPosition(world);
  }
  PropagateActive(was);
}

Ref<SceneObject> SceneObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return {};
  return Ref<SceneObject>(_children[index]);
}

int SceneObject::SiblingIndex() const {
  auto p = _parent.lock();
  if (!p) return 0;
  for (size_t i = 0; i < p->_children.size(); ++i)
    if (p->_children[i].get() == this) return static_cast<int>(i);
  return 0;
}

void SceneObject::SetSiblingIndex(int index) {
  auto p = _parent.lock();
  if (!p) return;
  auto& v = p->_children;
  auto it = std::find_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; });
  if (it == v.end()) return;
  auto self = *it;
  v.erase(it);
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, self);
}

Ref<SceneObject> SceneObject::Find(std::string_view path) const {
  const SceneObject* cur = this;
  std::shared_ptr<SceneObject> found;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    found.reset();
    for (auto& c : cur->_children)
      if (!c->IsDestroyed() && c->GetName() == part) {
        found = c;
        break;
      }
    if (!found) return {};
    cur = found.get();
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return Ref<SceneObject>(found);
}

Vec3 SceneObject::WorldScale() const {
  auto p = _parent.lock();
  return p ? _transform.localScale.Scaled(p->WorldScale()) : _transform.localScale;
}

Vec3 SceneObject::WorldPosition() const {
  auto p = _parent.lock();
  if (!p) return _transform.localPosition;
  return p->WorldPosition() + _transform.localPosition.Scaled(p->WorldScale());
}

void SceneObject::SetWorldPosition(const Vec3& w) {
  auto p = _parent.lock();
  if (!p) {
    _transform.localPosition = w;
    return;
  }
  const Vec3 base = p->WorldPosition();
  const Vec3 s = p->WorldScale();
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  _transform.localPosition = {div(w.x - base.x, s.x), div(w.y - base.y, s.y), div(w.z - base.z, s.z)};
}

bool SceneObject::KeepAcrossScenes() const { return _keep; }
void SceneObject::SetKeepAcrossScenes(bool keep) { _keep = keep; }

bool SceneObject::IsDestroyedComponent(const Component& c) { return c.IsDestroyed(); }

void SceneObject::AttachComponent(const std::shared_ptr<Component>& c, const std::function<void(Component&)>& configure) {
  c->_owner = std::static_pointer_cast<SceneObject>(shared_from_this());
  _components.push_back(c);
  if (configure) configure(*c);
  Engine::Instance().ComponentAttached(c);
}

void SceneObject::MarkDestroyed() { Object::MarkDestroyed(); }

// ---- Component ----

Component::Component() = default;
Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
  if (enabled == _enabled || IsDestroyed()) return;
  _enabled = enabled;
  Engine::Instance().RefreshComponent(*this);
}

bool Component::IsActiveAndEnabled() const {
  auto o = _owner.lock();
  return !IsDestroyed() && _enabled && o && o->ActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return RoutineHandle(Engine::Instance().StartRoutineOn(*this, std::move(routine)));
}

void Component::StopRoutine(const RoutineHandle& handle) {
  if (handle.Valid()) Engine::Instance().StopRoutine(handle.State());
}

void Component::StopAllRoutines() { Engine::Instance().StopRoutinesOf(this); }

}  // namespace qel::engine
