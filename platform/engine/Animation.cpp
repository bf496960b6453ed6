/*
 * Evaluates keyframe curves and advances playback for two players: an animator that runs a
 * controller's named states, and a legacy one that plays clips by name. The animator keeps only a
 * state name and resolves it through the controller on each query and frame, so a clip override
 * set meanwhile takes effect at once. An override controller answers clip lookups from its own
 * table before asking its base. Each frame adds the engine's frame time, as a fraction of the
 * clip's length in the animator and as seconds in the legacy player.
 */
#include "platform/engine/Animation.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine/Engine.h"

namespace qel::engine {

// ---- curve ----

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  // AddKey does the sorting, so the keys may come in any order; of several at the same time, the
  // first given stays.
  for (auto& k : keys) AddKey(k);
}

int AnimationCurve::AddKey(const Keyframe& key) {
  // A NaN time would break the ordering that the binary searches rely on, so non-finite times are
  // refused with the same -1 as duplicates.
  if (!std::isfinite(key.time)) return -1;
  auto it = std::lower_bound(_keys.begin(), _keys.end(), key.time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  if (it != _keys.end() && it->time == key.time) return -1;
  it = _keys.insert(it, key);
  return static_cast<int>(it - _keys.begin());
}

void AnimationCurve::RemoveKey(int index) {
  if (index < 0 || index >= Length()) throw std::out_of_range("key index out of range");
  _keys.erase(_keys.begin() + index);
}

const Keyframe& AnimationCurve::Key(int index) const {
  if (index < 0 || index >= Length()) throw std::out_of_range("key index out of range");
  return _keys[static_cast<std::size_t>(index)];
}

float AnimationCurve::Evaluate(float time) const {
  if (_keys.empty()) return 0;
  // Written as a negation so that a NaN time also ends here; the search below would return end()
  // for it. Past these two tests the time lies strictly between the first and last key, so both
  // neighbours exist.
  if (!(time > _keys.front().time)) return _keys.front().value;
  if (time >= _keys.back().time) return _keys.back().value;
  auto right = std::upper_bound(_keys.begin(), _keys.end(), time,
                                [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k1 = *right;
  const Keyframe& k0 = *(right - 1);
  // Above zero, because AddKey lets no two keys share a time.
  const float dt = k1.time - k0.time;
  const float s = (time - k0.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  // Tangents are slopes per second, so dt scales them to the 0..1 range of s. Keys (0, 0) and (2,
  // 10) with flat tangents give, at time 1, s = 0.5, h01 = 0.5 and the value 5.
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  // Equal times would divide by zero. AddKey then drops the second key, which leaves a constant
  // curve at v0.
  const float slope = t1 == t0 ? 0 : (v1 - v0) / (t1 - t0);
  return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

// ---- controllers ----

void AnimatorController::AddClip(const Ref<AnimationClip>& clip) {
  if (clip) _clips.push_back(clip);
}

void AnimatorController::AddState(std::string name, std::string clipName, float speed) {
  _states.push_back({std::move(name), std::move(clipName), speed});
}

const AnimatorController::State* AnimatorController::FindState(std::string_view name) const {
  for (auto& s : _states)
    if (s.name == name) return &s;
  return nullptr;
}

Ref<AnimationClip> AnimatorController::ClipOf(std::string_view clipName) const {
  for (auto& c : _clips)
    if (c && c->GetName() == clipName) return c;
  return {};
}

std::vector<Ref<AnimationClip>> AnimatorController::Clips() const {
  std::vector<Ref<AnimationClip>> out;
  for (auto& c : _clips)
    if (c) out.push_back(ClipOf(c->GetName()));
  return out;
}

AnimatorOverrideController::AnimatorOverrideController(std::string name, const Ref<AnimatorController>& base)
    : AnimatorController(std::move(name)), _base(base) {}

Ref<AnimationClip> AnimatorOverrideController::Override(std::string_view original) const {
  auto it = _overrides.find(original);
  return it == _overrides.end() ? Ref<AnimationClip>() : it->second;
}

void AnimatorOverrideController::SetOverride(const std::string& original, const Ref<AnimationClip>& replacement) {
  if (replacement)
    _overrides[original] = replacement;
  else
    _overrides.erase(original);
}

Ref<AnimationClip> AnimatorOverrideController::ClipOf(std::string_view clipName) const {
  // A replacement is returned as it is, not looked up again by its own name, so overrides within
  // one controller do not chain.
  if (auto r = Override(clipName)) return r;
  return _base ? _base->ClipOf(clipName) : Ref<AnimationClip>();
}

const AnimatorController::State* AnimatorOverrideController::FindBaseState(std::string_view name) const {
  return _base ? _base->FindState(name) : nullptr;
}

// ---- animator ----

const AnimatorController::State* Animator::Lookup(std::string_view name) const {
  if (!_controller) return nullptr;
  // The controller's own states come first and hide base states of the same name.
  if (auto* s = _controller->FindState(name)) return s;
  if (auto* o = dynamic_cast<const AnimatorOverrideController*>(_controller.Get())) return o->FindBaseState(name);
  return nullptr;
}

void Animator::SetController(const Ref<AnimatorController>& controller) {
  _controller = controller;
  // Cleared before the early return, so a null controller leaves no old state name behind.
  // Parameters and triggers are kept.
  _state.clear();
  _normalizedTime = 0;
  if (!controller) return;
  const auto* states = &controller->States();
  // An override controller without states of its own starts in the first state of its base.
  if (states->empty())
    if (auto* o = dynamic_cast<const AnimatorOverrideController*>(controller.Get()); o && o->Base())
      states = &o->Base()->States();
  if (!states->empty()) _state = states->front().name;
}

bool Animator::HasState(std::string_view state) const { return Lookup(state) != nullptr; }

bool Animator::Play(std::string_view state, float normalizedTime) {
  // Checked before anything changes, so an unknown name leaves the current state and its time as
  // they were.
  if (!Lookup(state)) {
    Log::Warning("Animator has no state '" + std::string(state) + "'");
    return false;
  }
  _state = std::string(state);
  _normalizedTime = normalizedTime;
  return true;
}

AnimatorStateInfo Animator::CurrentStateInfo() const {
  AnimatorStateInfo info;
  const auto* s = Lookup(_state);
  if (!s) return info;
  info.name = s->name;
  info.normalizedTime = _normalizedTime;
  // The two speeds multiply: a state at 2 on an animator at 0.5 reports 1.
  info.speed = s->speed * speed;
  if (auto clip = _controller->ClipOf(s->clipName)) {
    info.length = clip->length;
    info.loop = clip->IsLooping();
  }
  return info;
}

std::vector<AnimatorClipInfo> Animator::CurrentClipInfo() const {
  const auto* s = Lookup(_state);
  if (!s) return {};
  auto clip = _controller->ClipOf(s->clipName);
  if (!clip) return {};
  return {AnimatorClipInfo{clip, 1}};
}

void Animator::OnFrame() {
  const auto* s = Lookup(_state);
  if (!s) return;
  auto clip = _controller->ClipOf(s->clipName);
  // The length is a divisor below; the negated test refuses NaN along with zero and negative
  // lengths.
  if (!clip || !(clip->length > 0)) return;
  // A frame of 0.5 s on a 2 s clip at normal speeds adds 0.25. The sum is neither wrapped nor
  // clamped, so it counts on past 1.
  _normalizedTime += static_cast<float>(Engine::Instance().DeltaTime()) * speed * s->speed / clip->length;
}

std::shared_ptr<Component> Animator::MakeCopy() const {
  auto copy = std::make_shared<Animator>();
  copy->speed = speed;
  copy->_params = _params;
  // Starts the copy in the controller's first state at time 0; the playback position is not
  // carried over.
  copy->SetController(_controller);
  return copy;
}

// ---- legacy animation ----

void LegacyAnimation::AddClip(const Ref<AnimationClip>& c, const std::string& name) {
  if (c) _clips[name] = c;
}

Ref<AnimationClip> LegacyAnimation::GetClip(std::string_view name) const {
  auto it = _clips.find(name);
  return it == _clips.end() ? Ref<AnimationClip>() : it->second;
}

bool LegacyAnimation::Play() {
  if (!clip) return false;
  // Registers the default clip under its own name so that the call below can find it. A clip
  // already stored under that name stays and is the one played.
  if (!GetClip(clip->GetName())) _clips[clip->GetName()] = clip;
  return Play(clip->GetName());
}

bool LegacyAnimation::Play(std::string_view name) {
  if (!GetClip(name)) return false;
  _playing = std::string(name);
  // Playing the clip that is already running restarts it.
  _time = 0;
  return true;
}

void LegacyAnimation::Stop() {
  _playing.clear();
  _time = 0;
}

void LegacyAnimation::Stop(std::string_view name) {
  if (_playing == name) Stop();
}

void LegacyAnimation::OnFrame() {
  if (_playing.empty()) return;
  auto c = GetClip(_playing);
  if (!c) {
    Stop();
    return;
  }
  _time += static_cast<float>(Engine::Instance().DeltaTime());
  // For looping and ClampForever clips _time keeps growing past the length. Others stop on the
  // frame that reaches it, which also sets _time back to 0.
  if (!c->IsLooping() && c->wrapMode != WrapMode::ClampForever && _time >= c->length) Stop();
}

}  // namespace qel::engine
