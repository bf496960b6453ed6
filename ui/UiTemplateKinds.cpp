/*
 * Fills the registry of component kinds that templates are built from, pairing a kind name with a
 * C++ type and the fields a template may set on it. Control enters through
 * RegisterUiTemplateKinds, either from a caller or from a static initialiser here, and its body
 * runs once per process. It lets the manager and the scroll view register their own kinds first,
 * then offers the remaining UI kinds, and ends with the engine's. These offers pass through one
 * helper that skips names already taken, so the order of calls decides whose field list a name
 * keeps. Plain members are bound by pointer, while values needing conversion or a component's own
 * setter go through lambdas.
 */
#include "ui/UiTemplateKinds.h"

#include "content/address/QelAssetUpdateUI.h"
#include "host/QelCameraController.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Animation.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Layout.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/LoaderRotation.h"
#include "ui/QelHFillBar.h"
#include "ui/QelUIManager.h"
#include "ui/QelUIWidget.h"

namespace qel {

namespace e = qel::engine;

namespace {

// The first registration of a name wins. If the name is taken, the field list passed here is
// dropped whole, not merged, so a field added below has no effect on a kind that was registered
// elsewhere earlier. Only the name is tested, not whether C matches the type already registered.
template <class C>
void Kind(const char* name, std::vector<e::TemplateField> fields) {
  if (!e::ComponentKinds::IsRegistered(name)) e::ComponentKinds::Register<C>(name, std::move(fields));
}

// Fields that are records of the stand-in, written as lists of numbers.
template <class C>
e::TemplateField PaddingField() {
  // The list is taken by position and always replaces all four values. Resizing first makes the
  // indexing valid for any length: {8, 4} becomes {8, 4, 0, 0}, an empty list gives four zeros,
  // and a fifth number is dropped.
  return e::TemplateSetter<C, std::vector<int>>("padding", [](C& c, std::vector<int> v) {
    v.resize(4, 0);
    c.padding = {v[0], v[1], v[2], v[3]};
  });
}
// Shared by the horizontal and vertical groups so that both accept the same fields. C must have
// every member named here, or the instantiation fails to compile.
template <class C>
std::vector<e::TemplateField> LinearLayoutFields() {
  return {PaddingField<C>(), e::TemplateMember("childAlignment", &C::childAlignment),
          e::TemplateMember("spacing", &C::spacing), e::TemplateMember("reverseArrangement", &C::reverseArrangement)};
}

// The stand-in's kinds beyond the three it registers itself.
void RegisterEngineTemplateKinds() {
  using namespace e;
  Kind<CanvasScaler>("CanvasScaler", {TemplateMember("referenceResolution", &CanvasScaler::referenceResolution),
                                      TemplateMember("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)});
  Kind<ToggleGroup>("ToggleGroup", {TemplateMember("allowSwitchOff", &ToggleGroup::allowSwitchOff)});
  Kind<RawImage>("RawImage", {TemplateMember("texture", &RawImage::texture), TemplateMember("color", &RawImage::color),
                              TemplateMember("raycastTarget", &RawImage::raycastTarget),
                              TemplateMember("maskable", &RawImage::maskable),
                              TemplateSetter<RawImage, std::vector<float>>("uvRect", [](RawImage& r, std::vector<float> v) {
                                // As with padding, missing numbers become zero rather than keeping
                                // the component's previous value: {0.25, 0.5} sets {0.25, 0.5, 0,
                                // 0}. A template that wants to change one number must therefore
                                // write all four.
                                v.resize(4, 0.0f);
                                r.uvRect = {v[0], v[1], v[2], v[3]};
                              })});
  Kind<InputField>("InputField",
                   {TemplateMember("text", &InputField::text), TemplateMember("interactable", &InputField::interactable)});
  Kind<Scrollbar>("Scrollbar", {TemplateMember("value", &Scrollbar::value), TemplateMember("size", &Scrollbar::size)});
  Kind<Toggle>("Toggle", {TemplateMember("isOn", &Toggle::isOn), TemplateMember("interactable", &Toggle::interactable)});
  Kind<Slider>("Slider", {TemplateMember("value", &Slider::value), TemplateMember("minValue", &Slider::minValue),
                          TemplateMember("maxValue", &Slider::maxValue), TemplateMember("wholeNumbers", &Slider::wholeNumbers),
                          TemplateMember("interactable", &Slider::interactable)});
  // An empty list still makes the name known, so a template can hold the component, but this
  // registration offers no field to set on it.
  Kind<AudioSource>("AudioSource", {});
  // The text goes through SetText instead of being written to a member, so the component handles
  // it the same way as text set from code.
  Kind<TypewriterText>("TypewriterText",
                       {TemplateMember("skippable", &TypewriterText::skippable),
                        TemplateSetter<TypewriterText, std::string>(
                            "text", [](TypewriterText& t, std::string text) { t.SetText(std::move(text)); })});
  using G = GridLayoutGroup;
  // The grid lists its fields itself because it lacks the linear groups' reverseArrangement entry
  // and adds cell, corner, axis and constraint settings. Only the padding conversion is shared.
  Kind<G>("GridLayoutGroup", {PaddingField<G>(), TemplateMember("childAlignment", &G::childAlignment),
                              TemplateMember("cellSize", &G::cellSize), TemplateMember("spacing", &G::spacing),
                              TemplateMember("startCorner", &G::startCorner), TemplateMember("startAxis", &G::startAxis),
                              TemplateMember("constraint", &G::constraint),
                              TemplateMember("constraintCount", &G::constraintCount)});
  Kind<HorizontalLayoutGroup>("HorizontalLayoutGroup", LinearLayoutFields<HorizontalLayoutGroup>());
  Kind<VerticalLayoutGroup>("VerticalLayoutGroup", LinearLayoutFields<VerticalLayoutGroup>());
  Kind<ContentSizeFitter>("ContentSizeFitter", {TemplateMember("horizontalFit", &ContentSizeFitter::horizontalFit),
                                                TemplateMember("verticalFit", &ContentSizeFitter::verticalFit)});
  Kind<Animator>("Animator", {TemplateMember("speed", &Animator::speed)});
  Kind<LegacyAnimation>("LegacyAnimation", {TemplateMember("playAutomatically", &LegacyAnimation::playAutomatically)});
  Kind<Camera>("Camera", {TemplateMember("orthographic", &Camera::orthographic),
                          TemplateMember("orthographicSize", &Camera::orthographicSize)});
}

// Initialising this constant makes the call when the program or library loads; the comma operator
// discards the void call and yields true. The order against initialisers in other source files
// isn't fixed, so another file may register a name before or after this runs, which the check in
// Kind allows for.
[[maybe_unused]] const bool kRegistered = (RegisterUiTemplateKinds(), true);

}  // namespace

// The function-local static gives the once-only behaviour: the first call runs the lambda and
// later calls find it initialised. Nothing called from the lambda may call this function again,
// since re-entering the initialisation of a static is undefined behaviour. If the lambda throws,
// the static stays uninitialised and the next call starts over, with Kind passing over the names
// that were already registered.
void RegisterUiTemplateKinds() {
  static const bool done = [] {
    QelUIManager::RegisterKind();  // the widgets, panels and canvas kinds too
    DynamicScrollView::RegisterKinds();
    using D = DynamicScrollView;
    // Runs after the class's own RegisterKinds, so this list counts only if the name is still free
    // at this point.
    Kind<D>("DynamicScrollView", {e::TemplateMember("prefab", &D::prefab), e::TemplateMember("itemWidth", &D::itemWidth),
                                  e::TemplateMember("itemHeight", &D::itemHeight),
                                  e::TemplateMember("ySpacing", &D::ySpacing), e::TemplateMember("xSpacing", &D::xSpacing),
                                  e::TemplateMember("xStartOffset", &D::xStartOffset),
                                  e::TemplateMember("alignCenter", &D::alignCenter),
                                  e::TemplateMember("AddWidth", &D::AddWidth),
                                  e::TemplateMember("additionalRender", &D::additionalRender)});
    Kind<e::ScrollRect>("ScrollRect", {e::TemplateMember("content", &e::ScrollRect::content),
                                       e::TemplateMember("horizontal", &e::ScrollRect::horizontal),
                                       e::TemplateMember("vertical", &e::ScrollRect::vertical),
                                       e::TemplateMember("normalizedPosition", &e::ScrollRect::normalizedPosition)});
    // The label is stored directly, but the button and clicker references go through the class's
    // setters, so that whatever those do on assignment also happens when a template is loaded.
    Kind<CommonButton>(
        "CommonButton",
        {e::TemplateMember("mLabel", &CommonButton::mLabel),
         e::TemplateSetter<CommonButton, e::Ref<e::Button>>(
             "button", [](CommonButton& b, e::Ref<e::Button> button) { b.SetButton(std::move(button)); }),
         e::TemplateSetter<CommonButton, e::Ref<e::RectTransform>>(
             "clicker", [](CommonButton& b, e::Ref<e::RectTransform> clicker) { b.SetClicker(std::move(clicker)); })});
    Kind<LoaderRotation>("LoaderRotation", {e::TemplateMember("rotateSpeed", &LoaderRotation::rotateSpeed)});
    Kind<QelHFillBar>("QelHFillBar", {e::TemplateMember("mBackground", &QelHFillBar::mBackground),
                                      e::TemplateMember("mFill", &QelHFillBar::mFill)});
    // Kinds of the layers below that a scene or panel holds.
    Kind<QelCameraController>("QelCameraController", {});
    Kind<QelAssetUpdateUI>("QelAssetUpdateUI", {e::TemplateMember("mProgressImage", &QelAssetUpdateUI::mProgressImage)});
    Kind<LuaMemoryDebuger>("LuaMemoryDebuger", {e::TemplateMember("mText", &LuaMemoryDebuger::mText)});
    // Comes last, so an engine kind that one of the calls above has already registered under the
    // same name keeps its earlier fields.
    RegisterEngineTemplateKinds();
    // The value carries no result; it only gives the static something to be initialised with.
    return true;
  }();
  (void)done;
}

}  // namespace qel
