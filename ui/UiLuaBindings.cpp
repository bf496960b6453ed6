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
#include "ui/BaseItemWidget.h"
#include "ui/QelUIManager.h"
#include "ui/QelUIPanel.h"
#include "ui/QelUIWidget.h"
#include "ui/UIConfigs.h"

namespace qel {

namespace e = qel::engine;

namespace {

// The panel framework as the game's Lua code drives it: the panel table, the
// manager's opening and closing, the panels' data and self-closing, and the
// widgets' public links. Hooks and protected helpers stay on the C++ side.
void RegisterPanels(lua::LuaEnv& env) {
  env.Enum<UILayer>("UILayer", {{"Panel", UILayer::Panel},
                                {"Constant", UILayer::Constant},
                                {"Popup", UILayer::Popup},
                                {"Highest", UILayer::Highest}});

  env.Class<UIDataObject>("UIDataObject").Method("Equals", [](const UIDataObject& self, const UIData& other) {
    return other != nullptr && self.Equals(*other);
  });

  env.Class<UIConfig>("UIConfig")
      .ReadOnlyField("uiKey", &UIConfig::uiKey)
      .ReadOnlyField("uiResName", &UIConfig::uiResName)
      .ReadOnlyField("uiLayer", &UIConfig::uiLayer);
  // Registrations live for the whole run, so Lua may hold them by reference.
  env.Class<UIConfigs>("UIConfigs").StaticMethod("GetUIConfig", [](std::int32_t uiKey) {
    return const_cast<UIConfig*>(UIConfigs::GetUIConfig(uiKey));
  });

  using W = QelUIWidget;
  env.Class<W::CompItem>("CompItem")
      .Field("Name", &W::CompItem::Name)
      .Field("Obj", &W::CompItem::Obj);
  env.Class<QelUIWidget>("QelUIWidget")
      .Base<e::Component>()
      .Property("compItemList", [](const W& w) { return w.compItemList; })
      .Property("rectTrans", [](W& w) { return w.rectTrans(); })
      .Method("UpdateData", [](W& w) { w.UpdateData(); });

  env.Class<BaseItemWidget>("BaseItemWidget")
      .Base<QelUIWidget>()
      .Method("SetData", [](BaseItemWidget& w, const UIData& data) { w.SetData(data); })
      .Method("RefreshUI", [](BaseItemWidget& w) { w.RefreshUI(); });

  using P = QelUIPanel;
  env.Class<QelUIPanel>("QelUIPanel")
      .Base<QelUIWidget>()
      .Field("transGroup", &P::transGroup)
      .Field("contentRoot", &P::contentRoot)
      .Field("transDuration", &P::transDuration)
      .Field("uiKey", &P::uiKey)
      .Field("PanelLayer", &P::PanelLayer)
      .Field("Signature", &P::Signature)
      .Method("SetData", [](P& p) { p.SetData(); })
      .Method("SetData", [](P& p, const UIData& data) { p.SetData(data); })
      .Method("OpenUI", [](P& p) { p.OpenUI(); })
      .Method("OpenUI", [](P& p, const UIData& data) { p.OpenUI(data); })
      .Method("GetData", [](const P& p) { return p.GetData(); })
      .Method("CloseSelf", [](P& p) { p.CloseSelf(); })
      .Method("EnableCanvas", [](P& p) { p.EnableCanvas(); })
      .Method("DisableCanvas", [](P& p) { p.DisableCanvas(); })
      .Method("ActiveUI", [](P& p) { p.ActiveUI(); });
  env.Class<NativeInterface>("NativeInterface").StaticMethod("IsNotchScreen", [] { return NativeInterface::IsNotchScreen(); });

  using M = QelUIManager;
  using I = std::int32_t;
  env.Class<QelUIManager>("QelUIManager")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(M::Inst()); })
      .Field("uiCamera", &M::uiCamera)
      .Field("uncloseUIPanelId", &M::uncloseUIPanelId)
      .Method("OpenUI", [](M& m, I key) { m.OpenUI(key); })
      .Method("OpenUI", [](M& m, I key, I signature) { m.OpenUI(key, signature); })
      .Method("OpenUI", [](M& m, I key, I signature, const UIData& data) { m.OpenUI(key, signature, data); })
      .StaticMethod("OpenPanel", [](I key) { M::OpenPanel(key); })
      .StaticMethod("OpenPanel", [](I key, I signature) { M::OpenPanel(key, signature); })
      .StaticMethod("OpenPanel", [](I key, I signature, const UIData& data) { M::OpenPanel(key, signature, data); })
      .Method("CloseUI", [](M& m, I key, I signature) { m.CloseUI(key, signature); })
      .Method("CloseUI", [](M& m, I key) { m.CloseUI(key); })
      .Method("CloseUI", [](M& m, const e::Ref<QelUIPanel>& panel) { m.CloseUI(panel); })
      .Method("CloseAllPanel", [](M& m, I key) { m.CloseAllPanel(key); })
      .StaticMethod("ClosePanel", [](I key) { M::ClosePanel(key); })
      .StaticMethod("ClosePanel", [](I key, I signature) { M::ClosePanel(key, signature); })
      .Method("CloseAll", [](M& m) { m.CloseAll(); })
      .Method("CloseAllExcept", [](M& m, I key) { m.CloseAllExcept(key); })
      .Method("GetTopint", [](const M& m, UILayer layer) { return m.GetTopint(layer); })
      .Method("GetPanel", [](const M& m, I key) { return m.GetPanel(key); })
      .Method("GetTopPanel", [](const M& m, UILayer layer) { return m.GetTopPanel(layer); });
}

void Register(lua::LuaEnv& env) {
  RegisterPanels(env);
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
