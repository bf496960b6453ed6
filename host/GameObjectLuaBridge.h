// The component on UI templates and scene objects through which Lua finds
// named child objects without walking the hierarchy: a list of named links,
// indexed by the name itself (the first link of a name wins and is never
// replaced; two different names never share an entry), plus component lookup
// by ComponentType and self-destruction.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/ComponentType.h"
#include "platform/engine/SceneObject.h"

namespace qel {

class GameObjectLuaBridge : public engine::Component {
 public:
  struct LinkItem {
    std::string Name;
    engine::Ref<engine::SceneObject> Widget;
  };

  // Filled by the template or scene, in its order.
  std::vector<LinkItem> Links;

  GameObjectLuaBridge();

  // Adds the links whose names are not in the table yet.
  void InitWidgets();
  // The component of the kind on the linked object itself, or null.
  engine::Ref<engine::Component> GetComponentFromChildObj(ComponentType eType, std::string_view objectName) const;
  engine::Ref<engine::SceneObject> GetGameObjectFromChildObj(std::string_view objectName) const;
  engine::Ref<engine::Component> GetComponentFromSelf(ComponentType eType) const;
  // Destroys the own scene object (and its children) at the end of the frame.
  void Delete();
  // The same after `delaySeconds` of scaled time (at the end of this frame
  // when the delay is not positive; never for an infinite delay).
  void DeleteDelay(float delaySeconds);

  // Binds the kind's ComponentType number and makes "GameObjectLuaBridge"
  // (field "Links": [{"Name": ..., "Widget": {"ref": id}}]) a template kind.
  // Idempotent; main thread.
  static void RegisterKind();

 protected:
  void OnCreated() override;
  void OnDestroyed() override;

 private:
  // Keyed by the exact name: a hash key let distinct names that collide
  // answer with each other's link.
  std::map<std::string, LinkItem, std::less<>> _linkItemMap;
};

}  // namespace qel
