#include "host/GameObjectLuaBridge.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Template.h"

namespace qel::engine {

// {"Name": "title", "Widget": {"ref": 3}}; a missing or null widget leaves the link unset.
template <>
struct TemplateFieldReader<qel::GameObjectLuaBridge::LinkItem> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, qel::GameObjectLuaBridge::LinkItem& out,
                   std::string& why) {
    if (!v.is_object()) return (why = "expected {\"Name\": text, \"Widget\": {\"ref\": id}}", false);
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != "Name" && it.key() != "Widget") return (why = "unknown key \"" + it.key() + "\"", false);
    auto name = v.find("Name");
    if (name == v.end()) return (why = "a link needs a \"Name\"", false);
    if (!TemplateFieldReader<std::string>::Read(*name, refs, out.Name, why)) return (why = "Name: " + why, false);
    auto widget = v.find("Widget");
    if (widget == v.end()) return true;
    if (!TemplateFieldReader<Ref<SceneObject>>::Read(*widget, refs, out.Widget, why)) return (why = "Widget: " + why, false);
    return true;
  }
};

}  // namespace qel::engine

namespace qel {

namespace {

engine::Routine DestroyAfter(engine::Ref<engine::SceneObject> obj, double seconds) {
  co_await engine::WaitSeconds{seconds};
  engine::Destroy(obj);
}

}  // namespace

GameObjectLuaBridge::GameObjectLuaBridge() { RegisterKind(); }

void GameObjectLuaBridge::RegisterKind() {
  static const bool registered = [] {
    ComponentTypes::Bind<GameObjectLuaBridge>(ComponentType::GameObjectLuaBridge);
    if (!engine::ComponentKinds::IsRegistered("GameObjectLuaBridge"))
      engine::ComponentKinds::Register<GameObjectLuaBridge>(
          "GameObjectLuaBridge", {engine::TemplateMember("Links", &GameObjectLuaBridge::Links)});
    return true;
  }();
  (void)registered;
}

void GameObjectLuaBridge::OnCreated() { InitWidgets(); }

void GameObjectLuaBridge::OnDestroyed() {
  // Links may point at this very object; dropping them lets its memory go.
  _linkItemMap.clear();
  Links.clear();
}

void GameObjectLuaBridge::InitWidgets() {
  for (const auto& link : Links) _linkItemMap.try_emplace(link.Name, link);
}

engine::Ref<engine::Component> GameObjectLuaBridge::GetComponentFromChildObj(ComponentType eType,
                                                                             std::string_view objectName) const {
  const ComponentKind* kind = ComponentTypes::Find(static_cast<int>(eType));
  if (!kind) return {};
  auto it = _linkItemMap.find(objectName);
  if (it == _linkItemMap.end() || !it->second.Widget) return {};
  return kind->FindOn(*it->second.Widget);
}

engine::Ref<engine::SceneObject> GameObjectLuaBridge::GetGameObjectFromChildObj(std::string_view objectName) const {
  auto it = _linkItemMap.find(objectName);
  return it == _linkItemMap.end() ? engine::Ref<engine::SceneObject>() : it->second.Widget;
}

engine::Ref<engine::Component> GameObjectLuaBridge::GetComponentFromSelf(ComponentType eType) const {
  const ComponentKind* kind = ComponentTypes::Find(static_cast<int>(eType));
  if (!kind) return {};
  auto self = GetSceneObject();
  return self ? kind->FindOn(*self) : engine::Ref<engine::Component>();
}

void GameObjectLuaBridge::Delete() { engine::Destroy(GetSceneObject()); }

void GameObjectLuaBridge::DeleteDelay(float delaySeconds) {
  auto self = GetSceneObject();
  if (!self) return;
  if (!(delaySeconds > 0)) {
    engine::Destroy(self);  // zero, negative and NaN: like a plain Delete
    return;
  }
  if (std::isinf(delaySeconds)) return;
  StartRoutine(DestroyAfter(self, static_cast<double>(delaySeconds)));
}

}  // namespace qel
