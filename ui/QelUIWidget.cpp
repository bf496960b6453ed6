/*
 * Gives widgets their template kinds, named links and event registrations. Reading a template
 * fills compItemList through the field reader; OnCreated then turns that list into the lookup
 * GetComp uses, before the init hooks run. Events arrive through ProcessEvent, which passes them
 * to the OnEvent hook. OnDestroyed undoes the registrations, drops the links and calls OnClose
 * last.
 */
#include "ui/QelUIWidget.h"

#include "config/LanguageConfigTable.h"
#include "platform/engine/Template.h"
#include "ui/BaseItemWidget.h"
#include "ui/QelUIPanel.h"

namespace qel::engine {

// {"Name": "title", "Obj": {"ref": 3}}; a missing or null object leaves the link unset.
template <>
struct TemplateFieldReader<qel::QelUIWidget::CompItem> {
  // Each failure writes its reason to why and returns false through the comma operator. The output
  // may already hold the name when the object is refused, so a caller must not use it after false.
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, qel::QelUIWidget::CompItem& out,
                   std::string& why) {
    if (!v.is_object()) return (why = "expected {\"Name\": text, \"Obj\": {\"ref\": id}}", false);
    // Unknown keys are refused so that a misspelling such as "obj" is reported instead of quietly
    // leaving the link unset.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != "Name" && it.key() != "Obj") return (why = "unknown key \"" + it.key() + "\"", false);
    auto name = v.find("Name");
    if (name == v.end()) return (why = "a link needs a \"Name\"", false);
    if (!TemplateFieldReader<std::string>::Read(*name, refs, out.Name, why)) return (why = "Name: " + why, false);
    auto obj = v.find("Obj");
    if (obj == v.end()) return true;
    if (!TemplateFieldReader<Ref<SceneObject>>::Read(*obj, refs, out.Obj, why)) return (why = "Obj: " + why, false);
    return true;
  }
};

}  // namespace qel::engine

namespace qel {

namespace e = engine;

void QelUIWidget::RegisterKinds() {
  static const bool registered = [] {
    auto add = [](const char* name, auto registerIt) {
      // A kind that already has a registration under this name keeps it.
      if (!e::ComponentKinds::IsRegistered(name)) registerIt(name);
    };
    add("Canvas", [](const char* n) {
      e::ComponentKinds::Register<e::Canvas>(n, {e::TemplateMember("overrideSorting", &e::Canvas::overrideSorting),
                                                 e::TemplateMember("sortingOrder", &e::Canvas::sortingOrder)});
    });
    add("CanvasGroup", [](const char* n) {
      e::ComponentKinds::Register<e::CanvasGroup>(n, {e::TemplateMember("alpha", &e::CanvasGroup::alpha),
                                                      e::TemplateMember("interactable", &e::CanvasGroup::interactable),
                                                      e::TemplateMember("blocksRaycasts", &e::CanvasGroup::blocksRaycasts)});
    });
    add("GraphicRaycaster", [](const char* n) { e::ComponentKinds::Register<e::GraphicRaycaster>(n, {}); });
    add("RectTransform", [](const char* n) {
      e::ComponentKinds::Register<e::RectTransform>(n, {e::TemplateMember("anchoredPosition", &e::RectTransform::anchoredPosition),
                                                        e::TemplateMember("sizeDelta", &e::RectTransform::sizeDelta),
                                                        e::TemplateMember("anchorMin", &e::RectTransform::anchorMin),
                                                        e::TemplateMember("anchorMax", &e::RectTransform::anchorMax),
                                                        e::TemplateMember("pivot", &e::RectTransform::pivot)});
    });
    add("QelUIWidget", [](const char* n) { e::ComponentKinds::Register<QelUIWidget>(n, WidgetFields()); });
    add("QelUIPanel", [](const char* n) { e::ComponentKinds::Register<QelUIPanel>(n, QelUIPanel::PanelFields()); });
    add("BaseItemWidget", [](const char* n) { e::ComponentKinds::Register<BaseItemWidget>(n, WidgetFields()); });
    return true;
  }();
  (void)registered;
}

// Building any widget makes the kinds known; after the first call this costs only the check of a
// static.
QelUIWidget::QelUIWidget() { RegisterKinds(); }

std::vector<e::TemplateField> QelUIWidget::WidgetFields() {
  return {e::TemplateMember("compItemList", &QelUIWidget::compItemList)};
}

// Starts from the widget's fields so that panel templates can carry links too. The key, layer and
// signature are left out because the manager writes them.
std::vector<e::TemplateField> QelUIPanel::PanelFields() {
  auto fields = WidgetFields();
  fields.push_back(e::TemplateMember("transGroup", &QelUIPanel::transGroup));
  fields.push_back(e::TemplateMember("contentRoot", &QelUIPanel::contentRoot));
  fields.push_back(e::TemplateMember("transDuration", &QelUIPanel::transDuration));
  return fields;
}

e::Ref<e::RectTransform> QelUIWidget::rectTrans() {
  if (!_rectTrans) _rectTrans = GetComponent<e::RectTransform>();
  return _rectTrans;
}

void QelUIWidget::OnCreated() {
  // With two links named "title", the first one stays. The lookup is filled only here, so later
  // changes to compItemList don't reach GetComp.
  for (const auto& item : compItemList) compItemDict.try_emplace(item.Name, item);
  OnInitCompos();
  OnAfterInitCompos();
}

void QelUIWidget::OnStarted() { OnStart(); }

void QelUIWidget::RegisterEvent(int eventId) {
  // The list doubles as the life flag: OnDestroyed resets it, and from then on nothing can be
  // registered that would outlive the widget.
  if (!eventList) return;  // destroyed
  // An id already in the list is ignored, so registering twice doesn't bind the callback twice.
  for (int id : *eventList)
    if (id == eventId) return;
  eventList->push_back(eventId);
  QelEventManager::Inst()->RegisterEvent(eventId, QelEventCallback::Bind(this, &QelUIWidget::ProcessEvent));
}

void QelUIWidget::SendEvent(int eventId, QelEventParamPtr eventParam) {
  QelEventManager::Inst()->SendEvent(eventId, std::move(eventParam));
}

// One non-virtual target for each widget class keeps the bound callback the same at registration
// and removal, while OnEvent stays overridable.
void QelUIWidget::ProcessEvent(int eventId, const QelEventParamPtr& eventParam) { OnEvent(eventId, eventParam); }

// An unknown name and a link without an object both give a null Ref, so callers can't tell them
// apart.
e::Ref<e::SceneObject> QelUIWidget::GetComp(std::string_view compName) const {
  auto it = compItemDict.find(compName);
  return it == compItemDict.end() ? e::Ref<e::SceneObject>() : it->second.Obj;
}

std::string QelUIWidget::GetLan(int lanId) const { return LanguageConfigTable::Inst()->GetLan(lanId).value_or(""); }

void QelUIWidget::OnDestroyed() {
  if (eventList) {
    // The bus is not made just to unregister from it.
    if (auto bus = QelEventManager::GetInstance()) {
      // Built anew rather than stored, so it must name the same object and method as in
      // RegisterEvent.
      const auto callback = QelEventCallback::Bind(this, &QelUIWidget::ProcessEvent);
      for (int id : *eventList) bus->UnRegisterEvent(id, callback);
    }
    eventList.reset();
  }
  // Links often point back into the widget's own copy; dropping them lets its memory go.
  compItemDict.clear();
  compItemList.clear();
  _rectTrans.Reset();
  // Runs after the links are gone: GetComp finds nothing inside OnClose, and RegisterEvent does
  // nothing.
  OnClose();
}

}  // namespace qel
