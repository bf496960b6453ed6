// The engine's own component kinds beyond those the template registry starts
// with, registered with their serialisable fields so templates can hold them.
// Kinds another module registers first keep that registration.
#include "platform/engine/EngineKinds.h"

#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"

namespace qel::engine {

namespace {
// Registration is tried only for a free name, so when another module came first its field list
// stands and the one passed here is dropped whole; the two are not merged.
template <class C>
void Add(const char* name, std::vector<TemplateField> fields) {
  if (!ComponentKinds::IsRegistered(name)) ComponentKinds::Register<C>(name, std::move(fields));
}

// Appends the alignment and the four padding sides to a group's own fields, so the three layout
// groups share one definition of them. G can't be deduced from the argument and must be named at
// each call. HorizontalLayoutGroup passes spacing and reverseArrangement and gets back seven
// entries, its own two first.
template <class G>
std::vector<TemplateField> GroupFields(std::vector<TemplateField> own) {
  own.push_back(TemplateMember("childAlignment", &G::childAlignment));
  // A member pointer to G can reach padding as a whole but not one side inside it, so each side
  // gets a flat name of its own and a setter that writes just that int.
  own.push_back(TemplateSetter<G, int>("paddingLeft", [](G& g, int v) { g.padding.left = v; }));
  own.push_back(TemplateSetter<G, int>("paddingRight", [](G& g, int v) { g.padding.right = v; }));
  own.push_back(TemplateSetter<G, int>("paddingTop", [](G& g, int v) { g.padding.top = v; }));
  own.push_back(TemplateSetter<G, int>("paddingBottom", [](G& g, int v) { g.padding.bottom = v; }));
  return own;
}
}  // namespace

// The work hangs on the initialiser of a local static: the first call runs it, threads arriving
// meanwhile wait, and later calls do nothing. If a registration throws, the static stays unset and
// the next call starts over, where Add passes by the kinds already registered.
void RegisterEngineComponentKinds() {
  static const bool done = [] {
    Add<RawImage>("RawImage", {TemplateMember("texture", &RawImage::texture), TemplateMember("color", &RawImage::color)});
    Add<InputField>("InputField", {TemplateMember("text", &InputField::text),
                                   TemplateMember("interactable", &InputField::interactable)});
    // Here isOn is given as a member pointer, whereas the value of Slider below goes through a
    // setter.
    Add<Toggle>("Toggle", {TemplateMember("isOn", &Toggle::isOn), TemplateMember("interactable", &Toggle::interactable)});
    Add<ToggleGroup>("ToggleGroup", {TemplateMember("allowSwitchOff", &ToggleGroup::allowSwitchOff)});
    // The value is set through SetValue, so whatever that method does on a change also applies to
    // a value held in a template. It is listed after the range and wholeNumbers.
    Add<Slider>("Slider", {TemplateMember("minValue", &Slider::minValue), TemplateMember("maxValue", &Slider::maxValue),
                           TemplateMember("wholeNumbers", &Slider::wholeNumbers),
                           TemplateSetter<Slider, float>("value", [](Slider& s, float v) { s.SetValue(v); }),
                           TemplateMember("interactable", &Slider::interactable)});
    Add<ScrollRect>("ScrollRect", {TemplateMember("content", &ScrollRect::content),
                                   TemplateMember("horizontal", &ScrollRect::horizontal),
                                   TemplateMember("vertical", &ScrollRect::vertical)});
    Add<Scrollbar>("Scrollbar", {TemplateMember("value", &Scrollbar::value), TemplateMember("size", &Scrollbar::size)});
    Add<CanvasScaler>("CanvasScaler", {TemplateMember("referenceResolution", &CanvasScaler::referenceResolution),
                                       TemplateMember("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)});
    // An empty list still registers the kind, so its name is known although no field is offered
    // for it here.
    Add<AudioSource>("AudioSource", {});
    // Six fields of its own and the five shared ones make eleven entries.
    Add<GridLayoutGroup>("GridLayoutGroup",
                         GroupFields<GridLayoutGroup>({TemplateMember("cellSize", &GridLayoutGroup::cellSize),
                                                       TemplateMember("spacing", &GridLayoutGroup::spacing),
                                                       TemplateMember("startCorner", &GridLayoutGroup::startCorner),
                                                       TemplateMember("startAxis", &GridLayoutGroup::startAxis),
                                                       TemplateMember("constraint", &GridLayoutGroup::constraint),
                                                       TemplateMember("constraintCount", &GridLayoutGroup::constraintCount)}));
    Add<HorizontalLayoutGroup>("HorizontalLayoutGroup", GroupFields<HorizontalLayoutGroup>(
                                                            {TemplateMember("spacing", &HorizontalLayoutGroup::spacing),
                                                             TemplateMember("reverseArrangement",
                                                                            &HorizontalLayoutGroup::reverseArrangement)}));
    // The field names match the horizontal group's, but the member pointers belong to another
    // class, so each kind needs its own list.
    Add<VerticalLayoutGroup>("VerticalLayoutGroup", GroupFields<VerticalLayoutGroup>(
                                                        {TemplateMember("spacing", &VerticalLayoutGroup::spacing),
                                                         TemplateMember("reverseArrangement",
                                                                        &VerticalLayoutGroup::reverseArrangement)}));
    Add<ContentSizeFitter>("ContentSizeFitter", {TemplateMember("horizontalFit", &ContentSizeFitter::horizontalFit),
                                                 TemplateMember("verticalFit", &ContentSizeFitter::verticalFit)});
    Add<TypewriterText>("TypewriterText", {TemplateMember("skippable", &TypewriterText::skippable)});
    Add<Animator>("Animator", {TemplateMember("speed", &Animator::speed)});
    Add<LegacyAnimation>("LegacyAnimation", {TemplateMember("playAutomatically", &LegacyAnimation::playAutomatically)});
    Add<ScriptComponent>("ScriptComponent", {});
    // The result carries no information; it only gives the static something to initialise.
    return true;
  }();
  (void)done;
}

}  // namespace qel::engine
