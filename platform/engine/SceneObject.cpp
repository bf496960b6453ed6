/*
 * Implements the scene tree: objects with parents, children and components, the transform inside
 * each object, and the copying of whole subtrees. Children are held by shared pointers and parents
 * by weak ones, so ownership runs downward. World position, rotation and scale are not stored but
 * computed by walking up the parents. Changes to activity or parentage note the effective active
 * state first, then pass any difference down the tree, where the engine refreshes the components.
 * Transform forwards its hierarchy calls to its owner, and components hand their routines to the
 * engine.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Template.h"

namespace qel::engine {

// ---- SceneObject ----

SceneObject::SceneObject(std::string name) : Object(std::move(name)), _transform(this) {}
SceneObject::~SceneObject() = default;

Ref<SceneObject> SceneObject::Create(std::string name, const Ref<SceneObject>& parent) {
  auto o = std::make_shared<SceneObject>(std::move(name));
  Engine::Instance().RegisterObject(o);
  if (parent) o->SetParent(parent, false);
  return Ref<SceneObject>(o);
}

// An object is active only if it and each ancestor are switched on and not destroyed.
bool SceneObject::ActiveInHierarchy() const {
  if (IsDestroyed() || !_activeSelf) return false;
  auto p = _parent.lock();
  return p ? p->ActiveInHierarchy() : true;
}

// Takes the effective state from before the change, which the caller must read before touching
// anything. If the state is the same now, the subtree is unaffected and the walk stops.
void SceneObject::PropagateActive(bool wasActive) {
  if (ActiveInHierarchy() == wasActive) return;
  // Copies: hooks may add or remove components and children.
  auto comps = _components;
  for (auto& c : comps) Engine::Instance().RefreshComponent(*c);
  auto kids = _children;
  // A child that is itself switched off was inactive before and stays so. One switched on shared
  // its parent's old state, so wasActive holds for it too.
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
  // The walk starts at the new parent itself, so making an object its own parent is refused as
  // well.
  for (SceneObject* a = np; a; a = a->_parent.lock().get())
    if (a == this) return;  // would make a cycle
  const bool was = ActiveInHierarchy();
  // World values depend on the old parents, so they are read before the link is cut.
  const Vec3 position = _transform.Position();
  const Quat rotation = _transform.Rotation();
  const Vec3 scale = _transform.LossyScale();
  // The old parent's list may hold the last owning pointer; this one keeps the object alive while
  // it is in neither list.
  auto self = std::static_pointer_cast<SceneObject>(shared_from_this());
  DetachFromParent();
  if (np) {
    _parent = parent.Shared();
    np->_children.push_back(self);
    _scene = np->_scene;
  }
  if (worldPositionStays) {
    _transform.SetPosition(position);
    _transform.SetRotation(rotation);
    // Dividing by the parent's world scale gives the local one: world 6 under a parent of 2
    // becomes 3. A parent scale of zero yields 0 instead of a division by zero.
    const Vec3 ps = np ? np->_transform.LossyScale() : Vec3{1, 1, 1};
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    _transform.localScale = {div(scale.x, ps.x), div(scale.y, ps.y), div(scale.z, ps.z)};
  }
  // Runs last, so hooks see the new parent and the final transform.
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

// Does nothing for an object without a parent, which has no sibling list.
void SceneObject::SetSiblingIndex(int index) {
  auto p = _parent.lock();
  if (!p) return;
  auto& v = p->_children;
  auto it = std::find_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; });
  if (it == v.end()) return;
  auto self = *it;
  v.erase(it);
  // Clamped after the removal, so the upper limit is the end of the shortened list: with four
  // children, three remain and index 10 becomes 3.
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, self);
}

// Walks down one name per step, so "a/b" finds child a and then its child b. The first live child
// with a matching name is taken without going back to a later namesake. An empty path gives an
// empty Ref, not this object.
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

Vec3 SceneObject::WorldScale() const { return _transform.LossyScale(); }
Vec3 SceneObject::WorldPosition() const { return _transform.Position(); }
void SceneObject::SetWorldPosition(const Vec3& w) { _transform.SetPosition(w); }

Ref<Transform> SceneObject::TransformRef() const {
  auto self = std::static_pointer_cast<SceneObject>(std::const_pointer_cast<Object>(shared_from_this()));
  // The transform is a member and has no ownership count of its own. This pointer shares the
  // object's count, so holding a Transform keeps its whole object alive.
  return Ref<Transform>(std::shared_ptr<Transform>(self, &self->_transform));
}

namespace {
// Copies an object before its children and records each original with its counterpart in remap.
// References between components are not mended here, since their targets may not have been copied
// yet; Copy does that once the tree is complete.
Ref<SceneObject> CopyTree(const SceneObject& src, const Ref<SceneObject>& parent, RefRemap& remap,
                          std::vector<std::shared_ptr<Component>>& copied) {
  auto copy = SceneObject::Create(src.GetName(), parent);
  remap.Add(&src, copy.Shared());
  remap.Add(&src.GetTransform(), copy->TransformRef().Shared());
  copy->SetTag(src.Tag());
  auto& t = copy->GetTransform();
  // Local values are copied, so the tree keeps its shape under whatever parent the copy gets.
  t.localPosition = src.GetTransform().localPosition;
  t.localEulerAngles = src.GetTransform().localEulerAngles;
  t.localScale = src.GetTransform().localScale;
  if (!src.ActiveSelf()) copy->SetActive(false);
  for (auto& c : src.Components()) {
    if (c->IsDestroyed()) continue;
    if (auto made = c->MakeCopy()) {
      copy->AttachComponent(made, {});
      remap.Add(c.get(), made);
      copied.push_back(std::move(made));
    } else {
      Log::Warning("Copy of '" + src.GetName() + "' leaves out a component that cannot be copied");
    }
  }
  for (auto& ch : src.Children())
    if (!ch->IsDestroyed()) CopyTree(*ch, copy, remap, copied);
  return copy;
}
}  // namespace

Ref<SceneObject> SceneObject::Copy(const Ref<SceneObject>& original, const Ref<SceneObject>& parent,
                                   bool worldPositionStays) {
  if (!original) return {};
  auto& engine = Engine::Instance();
  // The batch must be closed on both ways out, hence the catch that ends it and rethrows.
  engine.BeginHookBatch();
  Ref<SceneObject> copy;
  try {
    RefRemap remap;
    std::vector<std::shared_ptr<Component>> copied;
    copy = CopyTree(*original, {}, remap, copied);
    // Mended before the batch ends, so the copy's creation hooks see it whole.
    for (auto& c : copied) ComponentKinds::RemapCopiedReferences(*c, remap);
    // The copy had no parent until now, so its local values count as world values here. An
    // original at local (1,0,0) gives a copy at world (1,0,0) if worldPositionStays is true, and
    // at local (1,0,0) if false.
    if (parent) copy->SetParent(parent, worldPositionStays);
  } catch (...) {
    engine.EndHookBatch();
    throw;
  }
  engine.EndHookBatch();
  return copy;
}

bool SceneObject::KeepAcrossScenes() const { return _keep; }
void SceneObject::SetKeepAcrossScenes(bool keep) { _keep = keep; }

bool SceneObject::IsDestroyedComponent(const Component& c) { return c.IsDestroyed(); }

// The owner is set before configure runs, so configure can reach the object. The engine is told
// last and receives a component that is already configured.
void SceneObject::AttachComponent(const std::shared_ptr<Component>& c, const std::function<void(Component&)>& configure) {
  c->_owner = std::static_pointer_cast<SceneObject>(shared_from_this());
  _components.push_back(c);
  if (configure) configure(*c);
  Engine::Instance().ComponentAttached(c);
}

void SceneObject::MarkDestroyed() {
  Object::MarkDestroyed();
  // The transform ends with its object, so Refs to it turn absent too. The cast reaches the
  // protected method through Object, which names SceneObject as a friend.
  static_cast<Object&>(_transform).MarkDestroyed();
}

// ---- Transform ----

Ref<SceneObject> Transform::GetSceneObject() const { return RefOf(_owner); }

// The result does not keep the parent alive, so use it at once and do not store it.
const Transform* Transform::ParentTransform() const {
  auto p = _owner->_parent.lock();
  return p ? &p->_transform : nullptr;
}

Ref<Transform> Transform::Parent() const {
  auto p = _owner->_parent.lock();
  return p ? p->TransformRef() : Ref<Transform>();
}

void Transform::SetParent(const Ref<Transform>& parent, bool worldPositionStays) {
  // A destroyed parent counts as none, so the object is detached.
  Transform* t = parent.Get();
  _owner->SetParent(t ? RefOf(t->_owner) : Ref<SceneObject>(), worldPositionStays);
}

int Transform::ChildCount() const { return _owner->ChildCount(); }

Ref<Transform> Transform::Child(int index) const {
  auto c = _owner->Child(index);
  return c ? c->TransformRef() : Ref<Transform>();
}

Ref<Transform> Transform::Find(std::string_view path) const {
  auto c = _owner->Find(path);
  return c ? c->TransformRef() : Ref<Transform>();
}

int Transform::SiblingIndex() const { return _owner->SiblingIndex(); }
void Transform::SetSiblingIndex(int index) { _owner->SetSiblingIndex(index); }
// SetSiblingIndex clamps this large index to the end of the list.
void Transform::SetAsLastSibling() { _owner->SetSiblingIndex(1 << 30); }

// Scales, rotates, then moves, and repeats this in each ancestor. With position (10,0,0), scale 2,
// no rotation and no parent, (1,0,0) becomes (12,0,0).
Vec3 Transform::TransformPoint(const Vec3& local) const {
  const Vec3 inParent = localPosition + LocalRotation() * local.Scaled(localScale);
  const Transform* p = ParentTransform();
  return p ? p->TransformPoint(inParent) : inParent;
}

// Undoes TransformPoint in reverse, starting from the outermost parent: (12,0,0) in that example
// goes back to (1,0,0). An axis with zero scale cannot be undone and gives 0.
Vec3 Transform::InverseTransformPoint(const Vec3& world) const {
  const Transform* p = ParentTransform();
  const Vec3 inParent = p ? p->InverseTransformPoint(world) : world;
  const Vec3 v = LocalRotation().Inverse() * (inParent - localPosition);
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  return {div(v.x, localScale.x), div(v.y, localScale.y), div(v.z, localScale.z)};
}

Vec3 Transform::Position() const {
  const Transform* p = ParentTransform();
  return p ? p->TransformPoint(localPosition) : localPosition;
}

void Transform::SetPosition(const Vec3& world) {
  const Transform* p = ParentTransform();
  localPosition = p ? p->InverseTransformPoint(world) : world;
}

Quat Transform::Rotation() const {
  const Transform* p = ParentTransform();
  return p ? p->Rotation() * LocalRotation() : LocalRotation();
}

void Transform::SetRotation(const Quat& world) {
  const Transform* p = ParentTransform();
  // World rotation is parent times local, so the parent's inverse goes on the left.
  SetLocalRotation(p ? p->Rotation().Inverse() * world : world);
}

// Multiplies scales axis by axis up the tree and takes no account of rotations between the levels.
Vec3 Transform::LossyScale() const {
  const Transform* p = ParentTransform();
  return p ? localScale.Scaled(p->LossyScale()) : localScale;
}

void Transform::Translate(const Vec3& delta, Space space) {
  // In Self space the delta is turned by the world rotation but not scaled, so its length stays in
  // world units.
  SetPosition(Position() + (space == Space::Self ? Rotation() * delta : delta));
}

void Transform::Rotate(const Vec3& eulerDeg, Space space) {
  const Quat turn = Quat::Euler(eulerDeg);
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  if (space == Space::Self)
    SetLocalRotation(LocalRotation() * turn);
  else
    SetRotation(turn * Rotation());
}

// ---- Component ----

Component::Component() = default;
// Carries over only the name and the enabled flag. The copy gets a new instance id and has no
// owner until AttachComponent sets one.
Component::Component(const Component& other) : Object(other.GetName()), _enabled(other._enabled) {}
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

namespace qel::engine {

namespace {
// Turns a step source into a routine, asking for the next step only after the previous wait is
// over. The source is taken by value, so it lives in the coroutine frame across suspensions.
Routine RunSteps(ScriptComponent::StepSource next) {
  for (;;) {
    const std::optional<ScriptStep> step = next();
    if (!step) co_return;
    const double seconds = step->seconds;
    if (step->kind == ScriptStep::Kind::Seconds) {
      co_await WaitSeconds{seconds};
    } else if (step->kind == ScriptStep::Kind::RealSeconds) {
      co_await WaitRealSeconds{seconds};
    } else {
      co_await engine::NextFrame{};
    }
  }
}
}  // namespace

RoutineHandle ScriptComponent::StartSteps(StepSource next) {
  // An empty source gives an invalid handle, whose Done is already true.
  if (!next) return {};
  return StartRoutine(RunSteps(std::move(next)));
}

}  // namespace qel::engine
