/*
 * Holds the one table that turns a component number into a kind, and runs a kind's search and
 * creation on a scene object. Find hands out a pointer into the table; the kind's matcher then
 * picks components in FindOn and FindAllOn, and its maker builds one in AddTo. Slots 21 to 23
 * start with a name alone and match nothing until BindMatcher fills them in.
 */
#include "host/ComponentType.h"

#include "platform/engine/Ui.h"

namespace qel {

namespace e = qel::engine;

namespace {
std::array<ComponentKind, ComponentTypes::Count>& Table() {
  // The position is the number: Text stands at index 7 because ComponentType::Text is 7. Dropping
  // a row shifts those after it without a compile error, since std::array fills a short list with
  // empty kinds.
  static std::array<ComponentKind, ComponentTypes::Count> t = {
      ComponentKind::Of<e::Canvas>("Canvas"),
      ComponentKind::Of<e::RectTransform>("RectTransform"),
      ComponentKind::Of<e::Animator>("Animator"),
      ComponentKind::Of<e::Graphic>("Graphic"),
      ComponentKind::Of<e::MaskableGraphic>("MaskableGraphic"),
      ComponentKind::Of<e::CanvasScaler>("CanvasScaler"),
      ComponentKind::Of<e::GraphicRaycaster>("GraphicRaycaster"),
      ComponentKind::Of<e::Text>("Text"),
      ComponentKind::Of<e::InputField>("InputField"),
      ComponentKind::Of<e::Button>("Button"),
      ComponentKind::Of<e::Image>("Image"),
      ComponentKind::Of<e::RawImage>("RawImage"),
      ComponentKind::Of<e::ScrollRect>("ScrollRect"),
      ComponentKind::Of<e::Scrollbar>("Scrollbar"),
      ComponentKind::Of<e::Toggle>("Toggle"),
      ComponentKind::Of<e::ToggleGroup>("ToggleGroup"),
      ComponentKind::Of<e::GridLayoutGroup>("GridLayoutGroup"),
      ComponentKind::Of<e::ContentSizeFitter>("ContentSizeFitter"),
      ComponentKind::Of<e::Slider>("Slider"),
      ComponentKind::Of<e::CanvasGroup>("CanvasGroup"),
      ComponentKind::Of<e::AudioSource>("AudioSource"),
      ComponentKind{"GameObjectLuaBridge", {}, {}},
      ComponentKind{"DynamicScrollView", {}, {}},
      ComponentKind{"DynamicScrollViewCell", {}, {}},
      ComponentKind::Of<e::HorizontalLayoutGroup>("HorizontalLayoutGroup"),
      ComponentKind::Of<e::VerticalLayoutGroup>("VerticalLayoutGroup"),
  };
  return t;
}
}  // namespace

e::Ref<e::Component> ComponentKind::FindOn(const e::SceneObject& obj) const {
  for (auto& c : obj.Components())
    if (!c->IsDestroyed() && Matches(*c)) return e::Ref<e::Component>(c);
  return {};
}

std::vector<e::Ref<e::Component>> ComponentKind::FindAllOn(const e::SceneObject& obj) const {
  std::vector<e::Ref<e::Component>> out;
  for (auto& c : obj.Components())
    if (!c->IsDestroyed() && Matches(*c)) out.emplace_back(c);
  return out;
}

const ComponentKind* ComponentTypes::Find(int value) {
  // Numbers 0 to 25 are valid, so -1 and 26 give null.
  if (value < 0 || value >= Count) return nullptr;
  return &Table()[static_cast<size_t>(value)];
}

void ComponentTypes::BindMatcher(ComponentType type, ComponentKind::Matcher m, ComponentKind::Maker make) {
  auto& kind = Table()[static_cast<size_t>(type)];
  // Both parts are replaced together, so binding without a maker also takes away one set earlier.
  kind.matches = std::move(m);
  kind.make = std::move(make);
}

e::Ref<e::Component> ComponentKind::AddTo(e::SceneObject& obj) const {
  // An unbound or abstract kind and a destroyed object give null before anything is built.
  if (!make || obj.IsDestroyed()) return {};
  auto c = make();
  obj.AttachComponent(c, {});
  return e::Ref<e::Component>(c);
}

const char* ComponentTypes::Name(ComponentType type) { return Table()[static_cast<size_t>(type)].name.c_str(); }

}  // namespace qel
