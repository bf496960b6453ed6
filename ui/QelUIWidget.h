// Base of the framework's UI pieces: named links to scene objects (looked up
// by the exact name; the first link of a name wins), an event-bus
// registration that is undone when the widget's object is destroyed, and hooks
// run at fixed points of its life. Also the base of data handed to panels and
// list items, compared by its own equality. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/QelEventManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"

namespace qel {

// Data given to a panel or a list item. Two data objects are the same when
// Equals says so; the default is identity.
class UIDataObject {
 public:
  virtual ~UIDataObject() = default;
  virtual bool Equals(const UIDataObject& other) const { return this == &other; }
};
using UIData = std::shared_ptr<UIDataObject>;

// Typed panel data: each concrete kind says when it holds the same data.
template <class T>
class UIPanelData : public UIDataObject {
 public:
  virtual bool IsSameData(const T& other) const = 0;

 protected:
  UIPanelData() = default;
};

class QelUIWidget : public engine::Component {
 public:
  struct CompItem {
    std::string Name;
    engine::Ref<engine::SceneObject> Obj;
  };

  // Set in the template or scene, in its order.
  std::vector<CompItem> compItemList;

  // The widget's own rectangle, fetched again once the cached one is gone.
  engine::Ref<engine::RectTransform> rectTrans();

  virtual void UpdateData() {}

  // Makes "QelUIWidget", "QelUIPanel" and "BaseItemWidget" and the engine's
  // canvas kinds template kinds. Idempotent; main thread.
  static void RegisterKinds();
  // The template fields of a widget ("compItemList"), for kinds derived for a game.
  static std::vector<engine::TemplateField> WidgetFields();

  QelUIWidget();

 protected:
  void OnCreated() override;
  void OnStarted() override;
  void OnDestroyed() override;

  virtual void OnInitCompos() {}
  virtual void OnAfterInitCompos() {}
  virtual void OnStart() {}
  virtual void OnRefreshUI() {}
  virtual void OnClose() {}
  virtual void OnEvent(int eventId, const QelEventParamPtr& eventParam) {
    (void)eventId;
    (void)eventParam;
  }

  void RegisterEvent(int eventId);
  // The parameter object is passed on as it is, not copied.
  void SendEvent(int eventId, QelEventParamPtr eventParam);
  engine::Ref<engine::SceneObject> GetComp(std::string_view compName) const;
  template <class T>
  engine::Ref<T> GetComp(std::string_view compName) const {
    auto obj = GetComp(compName);
    return obj ? obj->GetComponent<T>() : engine::Ref<T>();
  }
  std::string GetLan(int lanId) const;

 private:
  void ProcessEvent(int eventId, const QelEventParamPtr& eventParam);

  // Keyed by the exact name: with a hash key, distinct names that collide
  // would answer with each other's object.
  std::map<std::string, CompItem, std::less<>> compItemDict;
  std::unique_ptr<std::vector<int>> eventList = std::make_unique<std::vector<int>>();
  engine::Ref<engine::RectTransform> _rectTrans;
};

}  // namespace qel
