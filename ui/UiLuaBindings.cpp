#include "ui/UiLuaBindings.h"

#include <optional>
#include <string>

#include "host/QelBindingLists.h"
#include "platform/engine/Template.h"
#include "ui/BadWordsDetection.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/LoaderRotation.h"
#include "ui/QelHFillBar.h"

namespace qel {

namespace e = qel::engine;

namespace {

void Register(lua::LuaEnv& env) {
  env.Class<BadWordsDetection>("BadWordsDetection")
      .StaticMethod("Init", &BadWordsDetection::Init)
      .StaticMethod("IsExistBadWords",
                    [](std::optional<std::string> text) { return BadWordsDetection::IsExistBadWords(text); })
      .StaticMethod("Filter", [](std::optional<std::string> text, std::optional<std::string> mask) {
        return BadWordsDetection::Filter(text, mask);
      });

  env.Class<e::Template>("Template").Base<e::Object>();
  using D = DynamicScrollView;
  env.Class<DynamicScrollView>("DynamicScrollView")
      .Base<e::Component>()
      .Method("InitData", [](D& d, int count) { d.InitData(count); })
      .Method("InitData", [](D& d, int count, bool toPosZero) { d.InitData(count, toPosZero); })
      .Method("ScrollTo", [](D& d, int index) { d.ScrollTo(index); })
      .Method("ScrollToWithDuration", &D::ScrollToWithDuration)
      .Method("Refresh", [](D& d) { d.Refresh(); })
      .Method("Refresh", [](D& d, bool dataChanged) { d.Refresh(dataChanged); })
      .Property(
          "prefab", [](const D& d) { return e::Ref<e::Template>(std::const_pointer_cast<e::Template>(d.prefab)); },
          [](D& d, const e::Ref<e::Template>& t) { d.prefab = t.Shared(); })
      .Field("itemWidth", &D::itemWidth)
      .Field("itemHeight", &D::itemHeight)
      .Field("xSpacing", &D::xSpacing)
      .Field("ySpacing", &D::ySpacing)
      .Field("xStartOffset", &D::xStartOffset)
      .Field("alignCenter", &D::alignCenter)
      .Field("AddWidth", &D::AddWidth)
      .Field("additionalRender", &D::additionalRender)
      .Property(
          "OnFill", [](const D& d) { return d.OnFill; },
          [](D& d, luacb::IntSceneObjectAction f) { d.OnFill = std::move(f); })
      .Property("DataCount", &D::DataCount);

  env.Class<CommonButton>("CommonButton")
      .Base<e::Component>()
      .Field("mLabel", &CommonButton::mLabel)
      .Property("onClick", [](const CommonButton& b) { return b.onClick; });
  env.Class<LoaderRotation>("LoaderRotation").Base<e::Component>().Field("rotateSpeed", &LoaderRotation::rotateSpeed);
  env.Class<QelHFillBar>("QelHFillBar")
      .Base<e::Component>()
      .Field("mBackground", &QelHFillBar::mBackground)
      .Field("mFill", &QelHFillBar::mFill)
      .Method("SetValue", &QelHFillBar::SetValue);
}

[[maybe_unused]] const bool kAdded = (RegisterUiLuaBindings(), true);

}  // namespace

void RegisterUiLuaBindings() { AddLuaRegistration("ui", &Register); }

}  // namespace qel
