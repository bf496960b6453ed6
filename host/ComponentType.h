// The component kinds the Lua code names by number (0 to 25), and the table
// from number to kind through which the Lua-facing helpers find components.
// Kinds of layers above the host (the scroll list and its cell) bind their
// finders by name when those layers start.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/SceneObject.h"

namespace qel {

enum class ComponentType : int {
  Canvas = 0,
  RectTransform = 1,
  Animator = 2,
  Graphic = 3,
  MaskableGraphic = 4,
  CanvasScaler = 5,
  GraphicRaycaster = 6,
  Text = 7,
  InputField = 8,
  Button = 9,
  Image = 10,
  RawImage = 11,
  ScrollRect = 12,
  Scrollbar = 13,
  Toggle = 14,
  ToggleGroup = 15,
  GridLayoutGroup = 16,
  ContentSizeFitter = 17,
  Slider = 18,
  CanvasGroup = 19,
  AudioSource = 20,
  GameObjectLuaBridge = 21,
  DynamicScrollView = 22,
  DynamicScrollViewCell = 23,
  HorizontalLayoutGroup = 24,
  VerticalLayoutGroup = 25,
};

// A runtime component kind: its name and how to find components of it.
struct ComponentKind {
  using Matcher = std::function<bool(const engine::Component&)>;
  using Maker = std::function<std::shared_ptr<engine::Component>()>;
  std::string name;
  Matcher matches;  // empty while a late-bound kind is not bound yet
  Maker make;       // empty for a kind that cannot be added by itself (an abstract base)

  bool Matches(const engine::Component& c) const { return matches && matches(c); }
  // The first component of this kind on `obj` (destroyed ones skipped).
  engine::Ref<engine::Component> FindOn(const engine::SceneObject& obj) const;
  std::vector<engine::Ref<engine::Component>> FindAllOn(const engine::SceneObject& obj) const;

  // Adds a new component of this kind to `obj`; null when the kind cannot be added.
  engine::Ref<engine::Component> AddTo(engine::SceneObject& obj) const;

  template <class T>
  static Maker MakerOf() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      return [] { return std::shared_ptr<engine::Component>(std::make_shared<T>()); };
    else
      return {};
  }
  template <class T>
  static ComponentKind Of(std::string name) {
    return {std::move(name), [](const engine::Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
            MakerOf<T>()};
  }
};

class ComponentTypes {
 public:
  static constexpr int Count = 26;
  // The kind a number names, or null for a number without an entry.
  static const ComponentKind* Find(int value);
  // Binds the finder of a kind defined above the host (by its name).
  template <class T>
  static void Bind(ComponentType type) {
    BindMatcher(type, [](const engine::Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
                ComponentKind::MakerOf<T>());
  }
  static void BindMatcher(ComponentType type, ComponentKind::Matcher m, ComponentKind::Maker make = {});
  static const char* Name(ComponentType type);
};

}  // namespace qel
