/*
 * Keeps the open panels in one queue, where a later entry lies above earlier ones of its layer.
 * OpenUI raises an existing entry or queues a new one, renumbers the layer's drawing orders and
 * starts the template load. OnTemplateLoaded attaches the built panel only if its entry is still
 * queued, so an entry may exist for a while without a panel and may be closed in that state.
 * Entries carry data, signature and order until the panel arrives to receive them.
 */
#include "ui/QelUIManager.h"

#include <algorithm>
#include <string>

#include "content/address/QelResManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "ui/CallbackFailure.h"

namespace qel::engine {

// {"layer": 0, "parent": {"ref": id}, "startSortingLayer": 100}; missing keys keep their defaults.
template <>
struct TemplateFieldReader<qel::UILayerConfig> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, qel::UILayerConfig& out, std::string& why) {
    if (!v.is_object()) return (why = "expected {\"layer\", \"parent\", \"startSortingLayer\"}", false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      bool ok = true;
      if (key == "layer")
        ok = TemplateFieldReader<qel::UILayer>::Read(*it, refs, out.layer, why);
      else if (key == "parent")
        ok = TemplateFieldReader<Ref<SceneObject>>::Read(*it, refs, out.parent, why);
      else if (key == "startSortingLayer")
        ok = TemplateFieldReader<std::int32_t>::Read(*it, refs, out.startSortingLayer, why);
      else
        return (why = "unknown key \"" + key + "\"", false);
      // Each level puts its key in front of the reason, so the final message shows where in the
      // nested value reading failed.
      if (!ok) return (why = key + ": " + why, false);
    }
    return true;
  }
};

}  // namespace qel::engine

namespace qel {

namespace e = engine;

e::Ref<QelUIManager> QelUIManager::_inst;

namespace {

// Changed when exactly one side is null, or both are set and not equal.
bool DataChanged(const UIData& queued, const UIData& fresh) {
  if (!queued || !fresh) return static_cast<bool>(queued) != static_cast<bool>(fresh);
  return !queued->Equals(*fresh);
}

// `UI template "<name>" (root "<root>") at <address>`, for the content's authors.
std::string TemplateLabel(const e::Template& tmpl, const std::string& address) {
  return "UI template \"" + tmpl.GetName() + "\" (root \"" + tmpl.Root().name + "\") at " + address;
}

void DestroyPanelObject(const QelUIManager::UIQueueItem& item) {
  // No panel means that loading has not delivered one. Once the entry is out of the queue,
  // OnTemplateLoaded destroys the late copy.
  if (!item.uiPanel) return;
  if (auto obj = item.uiPanel->GetSceneObject()) e::Destroy(obj);
}

}  // namespace

// ---- queue entries ----

void QelUIManager::UIQueueItem::Open(UIData newData, std::int32_t newSignature) {
  signature = newSignature;
  const bool changed = DataChanged(uiData, newData);
  if (changed) uiData = std::move(newData);
  // An entry still waiting for its panel only stores the data here; OnPanelLoaded passes it on
  // later.
  if (changed && uiPanel) {
    // The panel's open hook is game code: its failure is logged, and the
    // entry still gets its order, key and signature.
    try {
      uiPanel->OpenUI(uiData);
    } catch (...) {
      auto obj = uiPanel->GetSceneObject();
      LogCallbackFailure("UIPanel " + (obj ? obj->GetName() : std::string()) + " OpenUI");
    }
  }
  if (uiPanel) SetUIPanel();
}

bool QelUIManager::UIQueueItem::DataDirty(const UIData& newData, std::int32_t) const {
  // The signature needs no check, because OpenUI already found the entry by it.
  return DataChanged(uiData, newData);
}

void QelUIManager::UIQueueItem::ResetOrder(std::int32_t order) {
  // Stored even without a canvas, so that SetUIPanel can apply it once the panel is loaded.
  sortingOrder = order;
  if (uiCanvas) uiCanvas->sortingOrder = order;
}

void QelUIManager::UIQueueItem::ActiveUI() {
  if (uiPanel) uiPanel->ActiveUI();
}

void QelUIManager::UIQueueItem::OnPanelLoaded(const e::Ref<QelUIPanel>& panel, const e::Ref<e::Camera>& camera) {
  uiPanel = panel;
  uiCanvas = panel ? panel->GetComponent<e::Canvas>() : e::Ref<e::Canvas>();
  // Without a camera the canvas keeps the render mode from its template.
  if (camera && uiCanvas) {
    uiCanvas->renderMode = e::Canvas::RenderMode::ScreenSpaceCamera;
    uiCanvas->worldCamera = camera;
  }
  if (!panel) return;
  auto obj = panel->GetSceneObject();
  e::Log::Info("==== 1 On Panel Loaded: " + (obj ? obj->GetName() : std::string()));
  // Hands over the entry's current data, which a further OpenUI may have replaced during the load.
  panel->SetData(uiData);
  SetUIPanel();
}

void QelUIManager::UIQueueItem::SetUIPanel() {
  if (uiCanvas) uiCanvas->sortingOrder = sortingOrder;
  if (!uiPanel) return;
  uiPanel->uiKey = uiConfig.uiKey;
  uiPanel->PanelLayer = uiConfig.uiLayer;
  uiPanel->Signature = signature;
}

// ---- manager ----

void QelUIManager::RegisterKind() {
  static const bool registered = [] {
    QelUIWidget::RegisterKinds();
    if (!e::ComponentKinds::IsRegistered("QelUIManager"))
      e::ComponentKinds::Register<QelUIManager>(
          "QelUIManager", {e::TemplateMember("uiCamera", &QelUIManager::uiCamera),
                           e::TemplateMember("layerConfigs", &QelUIManager::layerConfigs),
                           e::TemplateMember("uncloseUIPanelId", &QelUIManager::uncloseUIPanelId)});
    return true;
  }();
  (void)registered;
}

void QelUIManager::OnCreated() {
  RegisterKind();
  if (auto obj = GetSceneObject()) obj->SetKeepAcrossScenes(true);
  // The most recently created manager becomes the shared instance.
  _inst = e::RefOf(this);
  // try_emplace keeps the first configuration when a layer is listed twice.
  for (const auto& config : layerConfigs) layerConfigDict.try_emplace(config.layer, config);
  // Layer parents may sit inside the manager's own object; let a destroyed
  // manager's memory go.
  ReleaseOnDestroy([this] {
    layerConfigs.clear();
    layerConfigDict.clear();
    uiQueue.clear();
    uiCamera.Reset();
  });
}

QelUIManager::ItemPtr QelUIManager::GetUIQueueItem(std::int32_t uiKey, std::int32_t signature) const {
  for (const auto& item : uiQueue)
    if (item->uiConfig.uiKey == uiKey && item->signature == signature) return item;
  return nullptr;
}

QelUIManager::ItemPtr QelUIManager::GetTopItem(UILayer layer, std::int32_t signature) const {
  // Searches from the back, where the topmost entries are.
  for (auto it = uiQueue.rbegin(); it != uiQueue.rend(); ++it)
    if ((*it)->uiConfig.uiLayer == layer && (*it)->signature == signature) return *it;
  return nullptr;
}

void QelUIManager::OpenUI(std::int32_t uiKey, std::int32_t signature, UIData data) {
  auto entry = GetUIQueueItem(uiKey, signature);
  const UIConfig* config = UIConfigs::GetUIConfig(uiKey);
  if (entry) {
    // The entry's own registration: the table never changes a key once set.
    if (entry == GetTopItem(entry->uiConfig.uiLayer, signature) && !entry->DataDirty(data, signature)) return;
    // Moving the entry to the back raises it. The renumbering follows at once, so the panel's open
    // hook already runs with the new order.
    uiQueue.erase(std::find(uiQueue.begin(), uiQueue.end(), entry));
    uiQueue.push_back(entry);
    CorrectingSortingLayer(entry->uiConfig.uiLayer);
    entry->Open(std::move(data), signature);
    entry->ActiveUI();
    return;
  }
  if (!config) {
    e::Log::Error("未找到" + std::to_string(uiKey) + "的配置");
    return;
  }
  entry = std::make_shared<UIQueueItem>(*config);
  // Queued before the load starts, so a second OpenUI with the same key and signature finds this
  // entry instead of starting another load.
  uiQueue.push_back(entry);
  CorrectingSortingLayer(config->uiLayer);
  // Data and signature go in before LoadUI, so they are ready whenever the callback comes.
  entry->Open(std::move(data), signature);
  LoadUI(entry);
}

void QelUIManager::OpenPanel(std::int32_t uiKey, std::int32_t signature, UIData data) {
  if (auto* manager = Inst()) manager->OpenUI(uiKey, signature, std::move(data));
}

void QelUIManager::CorrectingSortingLayer(UILayer layer) {
  auto it = layerConfigDict.find(layer);
  // Orders count up in queue order: with a start of 100, three entries get 100, 101 and 102. A
  // layer without configuration starts at -1.
  std::int32_t order = it != layerConfigDict.end() ? it->second.startSortingLayer : -1;
  for (const auto& item : uiQueue)
    if (item->uiConfig.uiLayer == layer) item->ResetOrder(order++);
}

void QelUIManager::LoadUI(const ItemPtr& entry) {
  auto self = e::RefOf(this);
  // An address holding several assets calls back once for each: the first
  // template that settles the entry wins and later callbacks make nothing.
  auto settled = std::make_shared<bool>(false);
  QelResManager::Inst()->LoadAssetAsync<e::Template>(
      entry->uiConfig.uiResName, [self, entry, settled](e::Ref<e::Template> tmpl) {
        if (*settled) return;
        // The callback holds the entry itself but checks that the manager still exists. A false
        // result leaves the entry open for the next asset.
        if (auto* manager = self.Get()) *settled = manager->OnTemplateLoaded(entry, tmpl);
      });
}

bool QelUIManager::OnTemplateLoaded(const ItemPtr& entry, const e::Ref<e::Template>& tmpl) {
  // Null (a failed asset) makes nothing and leaves room for a later template;
  // with none the entry stays queued without a panel until closed.
  if (!tmpl) return false;
  // True means settled: a further template must not build a second panel for this entry.
  if (entry->uiPanel) return true;
  auto copy = tmpl->Instantiate(GetSceneObject());
  if (!copy) return false;  // the template could not be built; logged by the engine
  // Compared by pointer, not by key: if the panel was closed and opened again, the new entry is a
  // different object and this older load cannot attach to it.
  if (std::find(uiQueue.begin(), uiQueue.end(), entry) == uiQueue.end()) {
    e::Destroy(copy);  // closed while loading
    return true;
  }
  auto panel = copy->GetComponent<QelUIPanel>();
  if (!panel) {
    e::Log::Error(TemplateLabel(*tmpl, entry->uiConfig.uiResName) +
                  " has no QelUIPanel on its root; its copy is destroyed");
    e::Destroy(copy);
    return false;
  }
  if (!copy->GetComponent<e::Canvas>())
    e::Log::Warning(TemplateLabel(*tmpl, entry->uiConfig.uiResName) +
                    " has no Canvas on its root; the panel is kept without a drawing order");
  entry->OnPanelLoaded(panel, uiCamera);
  auto layer = layerConfigDict.find(entry->uiConfig.uiLayer);
  // A layer without a parent leaves the copy where it was instantiated.
  if (layer != layerConfigDict.end() && layer->second.parent) copy->SetParent(layer->second.parent, true);
  return true;
}

void QelUIManager::CloseItems(const std::vector<ItemPtr>& removed) {
  // Callers have already taken these entries out of the queue, so code that runs during
  // destruction no longer finds them there.
  for (const auto& item : removed) DestroyPanelObject(*item);
}

void QelUIManager::CloseUI(std::int32_t uiKey, std::int32_t signature) {
  for (auto it = uiQueue.rbegin(); it != uiQueue.rend(); ++it) {
    const auto& item = *it;
    // Any negative signature matches every entry of the key. Only the topmost match is closed.
    if (item->uiConfig.uiKey != uiKey || (signature >= 0 && item->signature != signature)) continue;
    // Copied because item refers into the queue and the erase would leave it dangling.
    ItemPtr removed = item;
    // A reverse iterator's base is one element further on, so stepping once before taking it
    // yields the entry itself.
    uiQueue.erase(std::next(it).base());
    CloseItems({removed});
    return;
  }
}

// Closes one entry, the topmost with this key under any signature; the CloseUI overload taking
// only a key removes them all.
void QelUIManager::CloseAllPanel(std::int32_t uiKey) { CloseUI(uiKey, -1); }

void QelUIManager::ClosePanel(std::int32_t uiKey, std::int32_t signature) {
  if (auto* manager = Inst()) manager->CloseUI(uiKey, signature);
}

void QelUIManager::CloseUI(std::int32_t uiKey) {
  std::vector<ItemPtr> removed;
  // Runs backwards, so an erase shifts only entries that were already visited.
  for (auto i = uiQueue.size(); i-- > 0;)
    if (uiQueue[i]->uiConfig.uiKey == uiKey) {
      removed.push_back(uiQueue[i]);
      uiQueue.erase(uiQueue.begin() + static_cast<std::ptrdiff_t>(i));
    }
  CloseItems(removed);
}

void QelUIManager::CloseUI(const e::Ref<QelUIPanel>& uiPanel) {
  // A null argument must stop here, or it would match the first entry that has no panel yet.
  if (!uiPanel.GetRaw()) return;
  for (auto it = uiQueue.begin(); it != uiQueue.end(); ++it)
    if ((*it)->uiPanel.GetRaw() == uiPanel.GetRaw()) {
      ItemPtr removed = *it;
      uiQueue.erase(it);
      CloseItems({removed});
      return;
    }
}

void QelUIManager::CloseAll() {
  // Unlike CloseAllExcept, this also closes the panel named by uncloseUIPanelId.
  for (const auto& item : uiQueue) DestroyPanelObject(*item);
  uiQueue.clear();
}

void QelUIManager::CloseAllExcept(std::int32_t uiKey) {
  std::vector<ItemPtr> kept, removed;
  ItemPtr keptOfKey;
  for (const auto& item : uiQueue) {
    const std::int32_t key = item->uiConfig.uiKey;
    // An id below 1 switches this exemption off. With id 3, uiKey 1 and queued keys 1, 2, 1, 3,
    // the entry with key 3 and the first with key 1 stay, and the queue becomes 3, 1.
    if (uncloseUIPanelId >= 1 && key == uncloseUIPanelId) {
      kept.push_back(item);
    } else if (key == uiKey && !keptOfKey) {
      keptOfKey = item;
    } else {
      if (!item->uiPanel) e::Log::Info("UIQueue[i].uiPanel is NULL >>>>>>>>>>>>>");
      removed.push_back(item);
    }
  }
  // Added last, so the requested panel ends up behind no other kept entry in the queue.
  if (keptOfKey) kept.push_back(keptOfKey);
  uiQueue = std::move(kept);
  CloseItems(removed);
}

std::int32_t QelUIManager::GetTopint(UILayer layer) const {
  // Entries still loading count too; -1 means the layer has none.
  for (auto it = uiQueue.rbegin(); it != uiQueue.rend(); ++it)
    if ((*it)->uiConfig.uiLayer == layer) return (*it)->uiConfig.uiKey;
  return -1;
}

e::Ref<QelUIPanel> QelUIManager::GetPanel(std::int32_t uiKey) const {
  // Searches from the front and skips entries without a panel, so the lowest loaded panel of the
  // key is returned.
  for (const auto& item : uiQueue)
    if (item->uiConfig.uiKey == uiKey && item->uiPanel) return item->uiPanel;
  return {};
}

e::Ref<QelUIPanel> QelUIManager::GetTopPanel(UILayer layer) const {
  // Looks only at the layer's topmost entry: while that one is loading the result is null, even if
  // a loaded panel lies below it.
  for (auto it = uiQueue.rbegin(); it != uiQueue.rend(); ++it)
    if ((*it)->uiConfig.uiLayer == layer) return (*it)->uiPanel ? (*it)->uiPanel : e::Ref<QelUIPanel>();
  return {};
}

}  // namespace qel
