// Animation, as much as a headless host needs: curves of keyframes evaluated
// by cubic Hermite interpolation, clips (name, length, wrap mode), controllers
// holding named states on clips, override controllers replacing clips by name,
// an animator that plays one state at a time and advances its normalised time
// by scaled time x speed each frame (parameters are stored and read back; there
// is no transition graph), and the legacy animation that plays clips by name.
// Times are in seconds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/engine/Ui.h"

namespace qel::engine {

struct Keyframe {
  float time = 0, value = 0;
  float inTangent = 0, outTangent = 0;  // slopes (value per second) arriving and leaving
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// Keys kept sorted by time. Before the first key the curve holds the first
// value, after the last the last value; between two keys it follows the cubic
// Hermite spline of their values and of the left key's out- and the right
// key's in-tangent.
class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // The index of the new key, or -1 when a key already sits at that time.
  int AddKey(const Keyframe& key);
  int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }
  void RemoveKey(int index);
  int Length() const { return static_cast<int>(_keys.size()); }
  // The key at `index`; std::out_of_range outside 0..Length()-1.
  const Keyframe& Key(int index) const;
  const std::vector<Keyframe>& Keys() const { return _keys; }
  float Evaluate(float time) const;
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);

 private:
  std::vector<Keyframe> _keys;
};

enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip final : public Object {
 public:
  AnimationClip(std::string name, float length, WrapMode wrap = WrapMode::Once)
      : Object(std::move(name)), length(length), wrapMode(wrap) {}
  float length;
  WrapMode wrapMode;
  float frameRate = 60;
  bool IsLooping() const { return wrapMode == WrapMode::Loop || wrapMode == WrapMode::PingPong; }
};

// Named states, each playing one clip at a speed; the first added is where an
// animator starts.
class AnimatorController : public Object {
 public:
  struct State {
    std::string name;
    std::string clipName;
    float speed = 1;
  };
  explicit AnimatorController(std::string name) : Object(std::move(name)) {}

  void AddClip(const Ref<AnimationClip>& clip);
  // A state on the clip named `clipName` (added with AddClip).
  void AddState(std::string name, std::string clipName, float speed = 1);
  const State* FindState(std::string_view name) const;
  const std::vector<State>& States() const { return _states; }
  // The clip a state plays, after any override; null when there is none.
  virtual Ref<AnimationClip> ClipOf(std::string_view clipName) const;
  std::vector<Ref<AnimationClip>> Clips() const;

 private:
  std::vector<State> _states;
  std::vector<Ref<AnimationClip>> _clips;
};

// A controller that plays another controller's states with some of its clips
// replaced, by the original clip's name.
class AnimatorOverrideController final : public AnimatorController {
 public:
  AnimatorOverrideController(std::string name, const Ref<AnimatorController>& base);
  Ref<AnimatorController> Base() const { return _base; }
  void SetBase(const Ref<AnimatorController>& base) { _base = base; }
  // The replacement for the clip named `original`, or null.
  Ref<AnimationClip> Override(std::string_view original) const;
  // Replaces (null: restores) the clip named `original`.
  void SetOverride(const std::string& original, const Ref<AnimationClip>& replacement);
  Ref<AnimationClip> ClipOf(std::string_view clipName) const override;
  const State* FindBaseState(std::string_view name) const;

 private:
  Ref<AnimatorController> _base;
  std::map<std::string, Ref<AnimationClip>, std::less<>> _overrides;
};

struct AnimatorStateInfo {
  std::string name;
  float normalizedTime = 0;
  float length = 0;  // of the state's clip, seconds (0 without a clip)
  float speed = 1;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

struct AnimatorClipInfo {
  Ref<AnimationClip> clip;
  float weight = 1;
};

class Animator : public SwitchableComponent {
 public:
  float speed = 1;

  Ref<AnimatorController> Controller() const { return _controller; }
  // Starts the controller's first state.
  void SetController(const Ref<AnimatorController>& controller);
  // Plays the state named `state` from `normalizedTime`; false (logged) when
  // the controller has no such state.
  bool Play(std::string_view state, float normalizedTime = 0);
  bool HasState(std::string_view state) const;

  AnimatorStateInfo CurrentStateInfo() const;
  std::vector<AnimatorClipInfo> CurrentClipInfo() const;

  void SetBool(const std::string& name, bool v) { _params[name] = v; }
  bool GetBool(std::string_view name) const { return Param<bool>(name); }
  void SetInteger(const std::string& name, int v) { _params[name] = v; }
  int GetInteger(std::string_view name) const { return Param<int>(name); }
  void SetFloat(const std::string& name, float v) { _params[name] = v; }
  float GetFloat(std::string_view name) const { return Param<float>(name); }
  void SetTrigger(const std::string& name) { _triggers[name] = true; }
  void ResetTrigger(const std::string& name) { _triggers.erase(name); }
  bool IsTriggerSet(std::string_view name) const { return _triggers.find(name) != _triggers.end(); }

  std::shared_ptr<Component> MakeCopy() const override;

 protected:
  void OnFrame() override;

 private:
  template <class T>
  T Param(std::string_view name) const {
    auto it = _params.find(name);
    if (it == _params.end()) return T{};
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return T{};
  }
  const AnimatorController::State* Lookup(std::string_view name) const;
  Ref<AnimatorController> _controller;
  std::string _state;
  float _normalizedTime = 0;
  std::map<std::string, std::variant<bool, int, float>, std::less<>> _params;
  std::map<std::string, bool, std::less<>> _triggers;
};

// Plays clips by name; a clip that does not loop stops at its end.
class LegacyAnimation : public SwitchableComponent {
 public:
  Ref<AnimationClip> clip;  // the default clip
  bool playAutomatically = true;

  void AddClip(const Ref<AnimationClip>& c, const std::string& name);
  Ref<AnimationClip> GetClip(std::string_view name) const;
  int ClipCount() const { return static_cast<int>(_clips.size()); }
  // The default clip; false when there is none.
  bool Play();
  // False (nothing changes) for an unknown name.
  bool Play(std::string_view name);
  void Stop();
  void Stop(std::string_view name);
  bool IsPlaying() const { return !_playing.empty(); }
  bool IsPlaying(std::string_view name) const { return _playing == name; }
  // Seconds into the clip playing.
  float Time() const { return _time; }

  std::shared_ptr<Component> MakeCopy() const override { return CopyComponent(*this); }

 protected:
  void OnStarted() override {
    if (playAutomatically && clip && _playing.empty()) Play();
  }
  void OnFrame() override;

 private:
  std::map<std::string, Ref<AnimationClip>, std::less<>> _clips;
  std::string _playing;
  float _time = 0;
};

}  // namespace qel::engine
