// The one component that opens and closes UI panels. Panels are queued in the
// order of their last opening; each layer's panels get drawing orders counting
// up from the layer's start order in that order (renumbered only on opening).
// Templates load asynchronously by content address; a copy is made under the
// manager's object and moved under its layer's parent. Of several templates at
// one address, the first that carries a panel makes the entry's only panel.
// A failing panel hook is logged and the queue's bookkeeping goes on. The manager keeps its
// object across scene loads; the last one created is Inst(). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "ui/QelUIPanel.h"
#include "ui/UIConfigs.h"

namespace qel {

// Where one layer's panels go and the drawing order of its first queued panel.
struct UILayerConfig {
  UILayer layer = UILayer::Panel;
  engine::Ref<engine::SceneObject> parent;
  std::int32_t startSortingLayer = 0;  // a drawing order, despite the name
};

class QelUIManager : public engine::Component {
 public:
  class UIQueueItem {
   public:
    explicit UIQueueItem(const UIConfig& uiConfig) : uiConfig(uiConfig) {}

    void Open(UIData uiData, std::int32_t signature = 1);
    bool DataDirty(const UIData& uiData, std::int32_t signature) const;
    void ResetOrder(std::int32_t sortingOrder);
    void ActiveUI();
    void OnPanelLoaded(const engine::Ref<QelUIPanel>& uiPanel, const engine::Ref<engine::Camera>& uiCamera = {});

    UIConfig uiConfig;
    engine::Ref<QelUIPanel> uiPanel;  // null while loading
    std::int32_t sortingOrder = 0;
    UIData uiData;
    engine::Ref<engine::Canvas> uiCanvas;  // null while loading
    std::int32_t signature = 1;

   private:
    void SetUIPanel();
  };

  // Scene settings.
  engine::Ref<engine::Camera> uiCamera;
  std::vector<UILayerConfig> layerConfigs;
  std::int32_t uncloseUIPanelId = 0;  // below 1: no never-close panel

  // The registered manager, or null.
  static QelUIManager* Inst() { return _inst.Get(); }

  void OpenUI(std::int32_t uiKey, std::int32_t signature = 1, UIData data = nullptr);
  static void OpenPanel(std::int32_t uiKey, std::int32_t signature = 1, UIData data = nullptr);
  // The last queued entry of the key whose signature matches (negative: any).
  void CloseUI(std::int32_t uiKey, std::int32_t signature);
  void CloseAllPanel(std::int32_t uiKey);
  static void ClosePanel(std::int32_t uiKey, std::int32_t signature = 1);
  // Every queued entry of the key.
  void CloseUI(std::int32_t uiKey);
  // The first entry holding the panel.
  void CloseUI(const engine::Ref<QelUIPanel>& uiPanel);
  void CloseAll();
  void CloseAllExcept(std::int32_t uiKey);

  std::int32_t GetTopint(UILayer layer) const;
  engine::Ref<QelUIPanel> GetPanel(std::int32_t uiKey) const;
  engine::Ref<QelUIPanel> GetTopPanel(UILayer layer) const;

  // For inspection: the queue in order.
  const std::vector<std::shared_ptr<UIQueueItem>>& Queue() const { return uiQueue; }

  // Makes "QelUIManager" a template kind (fields "uiCamera", "layerConfigs"
  // as [{"layer", "parent", "startSortingLayer"}], "uncloseUIPanelId").
  // Idempotent; main thread.
  static void RegisterKind();

 protected:
  void OnCreated() override;

 private:
  using ItemPtr = std::shared_ptr<UIQueueItem>;

  ItemPtr GetUIQueueItem(std::int32_t uiKey, std::int32_t signature) const;
  ItemPtr GetTopItem(UILayer layer, std::int32_t signature) const;
  void CorrectingSortingLayer(UILayer layer);
  void LoadUI(const ItemPtr& entry);
  // True when the entry is settled: its panel made, or its late copy destroyed.
  bool OnTemplateLoaded(const ItemPtr& entry, const engine::Ref<engine::Template>& tmpl);
  void CloseItems(const std::vector<ItemPtr>& removed);

  static engine::Ref<QelUIManager> _inst;
  std::map<UILayer, UILayerConfig> layerConfigDict;
  std::vector<ItemPtr> uiQueue;
};

}  // namespace qel
