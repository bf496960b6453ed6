/*
 * Describes the UI classes to a Lua environment so that scripts can open and close panels, read
 * widget links and drive the scroll view, buttons and bars. RegisterUiLuaBindings is the entry: it
 * registers the template kinds, then the panel framework, then the separate controls. Many entries
 * are small lambdas that forward to the C++ method, and default arguments are offered as one
 * overload per argument count. Panel data comes in as UIDataArg; the equality of data made from
 * Lua values is defined at the end.
 */
#include "ui/UiLuaBindings.h"

#include <optional>
#include <string>

#include "host/EngineLuaBindings.h"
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
#include "ui/UiTemplateKinds.h"

namespace qel {

namespace e = qel::engine;

namespace {

// The panel framework as the game's Lua code drives it: the panel table, the
// manager's opening and closing, the panels' data and self-closing, and the
// widgets' public links. Hooks and protected helpers stay on the C++ side.
void RegisterPanels(lua::LuaEnv& env) {
  // These numbers repeat the values of the C++ UILayer enum and must change together with it.
  RegisterLuaEnum(env, kUILayerName, {{"Panel", 0}, {"Constant", 1}, {"Popup", 2}, {"Highest", 3}});

  SystemClass<UIDataObject>(env, "UIDataObject").Method("Equals", [](const UIDataObject& self, UIDataArg other) {
    // Equals takes a reference, so missing data is answered with false before it could be
    // dereferenced.
    return other.data != nullptr && self.Equals(*other.data);
  });

  SystemClass<UIConfig>(env, "UIConfig")
      .ReadOnlyField("uiKey", &UIConfig::uiKey)
      .ReadOnlyField("uiResName", &UIConfig::uiResName)
      .ReadOnlyField("uiLayer", &UIConfig::uiLayer);
  // Registrations live for the whole run, so Lua may hold them by reference.
  SystemClass<UIConfigs>(env, "UIConfigs").StaticMethod("GetUIConfig", [](std::int32_t uiKey) {
    // The cast only drops const to fit the bound type; the fields above are read-only, so scripts
    // can't alter a registration through them. An unknown key gives null.
    return const_cast<UIConfig*>(UIConfigs::GetUIConfig(uiKey));
  });

  using W = QelUIWidget;
  SystemClass<W::CompItem>(env, "CompItem")
      .Field("Name", &W::CompItem::Name)
      .Field("Obj", &W::CompItem::Obj);
  // compItemList is returned by value and has no setter: a script gets a copy of the list, and
  // adding to it doesn't change the widget.
  SystemClass<QelUIWidget>(env, "QelUIWidget")
      .Base<e::Component>()
      .Property("compItemList", [](const W& w) { return w.compItemList; })
      .Property("rectTrans", [](W& w) { return w.rectTrans(); })
      .Method("UpdateData", [](W& w) { w.UpdateData(); });

  SystemClass<BaseItemWidget>(env, "BaseItemWidget")
      .Base<QelUIWidget>()
      .Method("SetData", [](BaseItemWidget& w, UIDataArg data) { w.SetData(std::move(data.data)); })
      .Method("RefreshUI", [](BaseItemWidget& w) { w.RefreshUI(); });

  using P = QelUIPanel;
  // A lambda doesn't carry over the default arguments of the method it calls, so each argument
  // count is bound separately. Calling SetData or OpenUI without an argument passes null and so
  // clears the panel's data.
  SystemClass<QelUIPanel>(env, "QelUIPanel")
      .Base<QelUIWidget>()
      .Field("transGroup", &P::transGroup)
      .Field("contentRoot", &P::contentRoot)
      .Field("transDuration", &P::transDuration)
      .Field("uiKey", &P::uiKey)
      .Field("PanelLayer", &P::PanelLayer)
      .Field("Signature", &P::Signature)
      .Method("SetData", [](P& p) { p.SetData(); })
      .Method("SetData", [](P& p, UIDataArg data) { p.SetData(std::move(data.data)); })
      .Method("OpenUI", [](P& p) { p.OpenUI(); })
      .Method("OpenUI", [](P& p, UIDataArg data) { p.OpenUI(std::move(data.data)); })
      .Method("GetData", [](const P& p) { return UIDataResult{p.GetData()}; })
      .Constant("kTopInset", P::kTopInset)
      .Method("CloseSelf", [](P& p) { p.CloseSelf(); })
      .Method("EnableCanvas", [](P& p) { p.EnableCanvas(); })
      .Method("DisableCanvas", [](P& p) { p.DisableCanvas(); })
      .Method("ActiveUI", [](P& p) { p.ActiveUI(); });
  SystemClass<NativeInterface>(env, "NativeInterface").StaticMethod("IsNotchScreen", [] { return NativeInterface::IsNotchScreen(); });

  using M = QelUIManager;
  using I = std::int32_t;
  // The short forms differ in reach. With key 5 queued under signatures 1 and 2, CloseUI(5) closes
  // both entries, while ClosePanel(5) passes the default signature 1. CloseUI(5, -1) takes the
  // last queued entry of the key, whatever its signature. Opening without a signature also uses 1.
  SystemClass<QelUIManager>(env, "QelUIManager")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(M::Inst()); })
      .Field("uiCamera", &M::uiCamera)
      .Field("uncloseUIPanelId", &M::uncloseUIPanelId)
      .Method("OpenUI", [](M& m, I key) { m.OpenUI(key); })
      .Method("OpenUI", [](M& m, I key, I signature) { m.OpenUI(key, signature); })
      .Method("OpenUI", [](M& m, I key, I signature, UIDataArg data) { m.OpenUI(key, signature, std::move(data.data)); })
      .StaticMethod("OpenPanel", [](I key) { M::OpenPanel(key); })
      .StaticMethod("OpenPanel", [](I key, I signature) { M::OpenPanel(key, signature); })
      .StaticMethod("OpenPanel", [](I key, I signature, UIDataArg data) { M::OpenPanel(key, signature, std::move(data.data)); })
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

}  // namespace

void RegisterUiLuaBindings(lua::LuaEnv& env) {
  // The component kinds templates name must be known before Lua instantiates one.
  RegisterUiTemplateKinds();
  RegisterPanels(env);
  // The texts are optional so that a call without one can be passed on as such instead of being
  // turned into an empty string.
  SystemClass<BadWordsDetection>(env, "BadWordsDetection")
      .StaticMethod("Init", &BadWordsDetection::Init)
      .StaticMethod("IsExistBadWords",
                    [](std::optional<std::string> text) { return BadWordsDetection::IsExistBadWords(text); })
      .StaticMethod("Filter", [](std::optional<std::string> text, std::optional<std::string> mask) {
        return BadWordsDetection::Filter(text, mask);
      });

  // The type that the scroll view's prefab property below takes and returns.
  env.Class<e::Template>("Template").Base<e::Object>();
  using D = DynamicScrollView;
  // ScrollTo is overloaded on its first argument: a whole number is an item index, a Vec2 is a
  // position. The prefab is held as a pointer to const, so the getter casts const away for the
  // bound type, and the setter stores a shared pointer. Setting OnFill replaces the previous
  // callback rather than adding to it.
  SystemClass<DynamicScrollView>(env, "DynamicScrollView")
      .Base<e::Component>()
      .Method("InitData", [](D& d, int count) { d.InitData(count); })
      .Method("InitData", [](D& d, int count, bool toPosZero) { d.InitData(count, toPosZero); })
      .Method("ScrollTo", [](D& d, int index) { d.ScrollTo(index); })
      .Method("ScrollToWithDuration", &D::ScrollToWithDuration)
      .Method("ScrollTo", [](D& d, e::Vec2 pos, float duration) { d.ScrollTo(pos, duration); })
      .Method("ScrollTo", [](D& d, e::Vec2 pos) { d.ScrollTo(pos); })
      .Method("IsVertical", &D::IsVertical)
      .Property("Columns", &D::Columns)
      .Property("Rows", &D::Rows)
      .Method("ShownIndices", &D::ShownIndices)
      .Property("PooledCount", &D::PooledCount)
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

  // onClick is a shared pointer, so a script gets the button's own event object, not a copy, and
  // may put another in its place; the ClickEvent factory below makes new ones.
  SystemClass<CommonButton>(env, "CommonButton")
      .Base<e::Component>()
      .Field("mLabel", &CommonButton::mLabel)
      .Property(
          "onClick", [](const CommonButton& b) { return b.onClick; },
          [](CommonButton& b, std::shared_ptr<e::ClickEvent> ev) { b.onClick = std::move(ev); });
  env.Class<e::ClickEvent>("ClickEvent").Factory([] { return std::make_shared<e::ClickEvent>(); });
  SystemClass<LoaderRotation>(env, "LoaderRotation").Base<e::Component>().Field("rotateSpeed", &LoaderRotation::rotateSpeed);
  SystemClass<QelHFillBar>(env, "QelHFillBar")
      .Base<e::Component>()
      .Field("mBackground", &QelHFillBar::mBackground)
      .Field("mFill", &QelHFillBar::mFill)
      .Method("SetValue", &QelHFillBar::SetValue);
}

// Compares the held Lua values, not the wrappers: two objects holding the same table are equal,
// but two tables with the same contents are not, and neither are 1 and "1". Data of another C++
// kind is never equal.
bool LuaUIData::Equals(const UIDataObject& other) const {
  const auto* o = dynamic_cast<const LuaUIData*>(&other);
  if (!o) return false;
  lua_State* L = _value.State();
  // Without a Lua state there is no value to compare, so the answer is false even for an object
  // compared with itself.
  if (!L || o->_value.State() == nullptr) return false;
  // Placed before the pushes so that each return below leaves the Lua stack at its former height.
  const lua::StackTopGuard guard(L);
  // Room for the two values pushed next; if the stack can't grow, the data counts as different.
  if (!lua_checkstack(L, 2)) return false;
  _value.Push(L);
  o->_value.Push(L);
  // Raw equality: texts and numbers by value, everything else by identity.
  return lua_rawequal(L, -1, -2) != 0;
}

}  // namespace qel
