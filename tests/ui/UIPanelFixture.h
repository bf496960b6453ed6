// Shared by the panel tests: a fresh engine and content set per test, panel
// templates served at their addresses, the language table loaded from the same
// content, a manager with three layer settings, and a probe panel kind that
// records its hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/LanguageConfigTable.h"
#include "config/TableFiles.h"
#include "platform/address/AddressFacility.h"
#include "platform/address/MemoryContent.h"
#include "platform/engine/Template.h"
#include "support/EngineFixture.h"
#include "ui/QelUIManager.h"
#include "ui/QelUIPanel.h"
#include "ui/UIConfigs.h"
#include "support/ProcessState.h"

namespace qel::testing {

// Hooks of every probe panel, in call order: "<key>:<hook>".
inline std::vector<std::string>& ProbeLog() {
  static std::vector<std::string> log;
  return log;
}

class ProbePanel : public QelUIPanel {
 public:
  int opens = 0;
  int closes = 0;
  bool failOpen = false;  // the open hook throws, as failing game code would
  engine::Ref<engine::SceneObject> Link(std::string_view name) const { return GetComp(name); }
  engine::Ref<engine::Text> LinkText(std::string_view name) const { return GetComp<engine::Text>(name); }
  using QelUIPanel::RegisterEvent;
  using QelUIPanel::SendEvent;
  std::vector<int> events;

 protected:
  void OnStart() override { ProbeLog().push_back(std::to_string(uiKey) + ":start"); }
  void OnOpen() override {
    ++opens;
    ProbeLog().push_back(std::to_string(uiKey) + ":open");
    if (failOpen) throw std::runtime_error("open hook broke");
  }
  void OnEvent(int eventId, const QelEventParamPtr&) override { events.push_back(eventId); }
  void OnClose() override {
    ++closes;
    ProbeLog().push_back(std::to_string(uiKey) + ":close");
  }
};

// Data with value equality.
class NumberData : public UIDataObject {
 public:
  explicit NumberData(int v) : value(v) {}
  bool Equals(const UIDataObject& other) const override {
    auto* o = dynamic_cast<const NumberData*>(&other);
    return o && o->value == value;
  }
  int value;
};
inline UIData Num(int v) { return std::make_shared<NumberData>(v); }

// Panel keys of the tests, registered once for the run (the table keeps them).
enum TestPanel : int {
  kMain = 101,     // Panel layer, fades out (canvas group), static texts
  kBag = 102,      // Panel layer, closes at once
  kShop = 103,     // Panel layer
  kTip = 201,      // Popup layer
  kTop = 301,      // Highest layer: no layer setting in the manager
  kNever = 900,    // Constant layer: the never-close panel
  kMissing = 150,  // address with nothing behind it
  kBare = 160,     // template without a panel component
  kMulti = 170,    // several templates at one address: no panel, a panel, another panel
  kNoCanvas = 171, // a panel template without a canvas
  kLate = 172,     // an asset that cannot be loaded, then a panel template
  kZero = 0,       // Panel layer; the key a never-close id of 0 must not spare
  kUnregistered = 999,
};

struct TestPanels : UIConfigs {
  static void Register() {
    static const bool done = [] {
      AddUIConfig({kMain, "UI/Main"});
      AddUIConfig({kBag, "UI/Bag", UILayer::Panel});
      AddUIConfig({kShop, "UI/Shop", UILayer::Panel});
      AddUIConfig({kTip, "UI/Tip", UILayer::Popup});
      AddUIConfig({kTop, "UI/Top", UILayer::Highest});
      AddUIConfig({kNever, "UI/Never", UILayer::Constant});
      AddUIConfig({kMissing, "UI/Missing", UILayer::Popup});
      AddUIConfig({kBare, "UI/Bare", UILayer::Popup});
      AddUIConfig({kMulti, "UI/Multi", UILayer::Popup});
      AddUIConfig({kNoCanvas, "UI/NoCanvas", UILayer::Popup});
      AddUIConfig({kLate, "UI/Late", UILayer::Popup});
      AddUIConfig({kZero, "UI/Shop", UILayer::Panel});
      return true;
    }();
    (void)done;
  }
  using UIConfigs::AddUIConfig;
};

// A panel root named `name` placed at (1, 2, 0) with a canvas, a raycaster and
// a probe panel; `withGroup` adds the canvas group that makes it fade.
inline std::string PanelTemplate(const std::string& name, bool withGroup) {
  const std::string group = withGroup ? R"(,{"kind": "CanvasGroup", "id": 4})" : "";
  const std::string groupRef = withGroup ? R"("transGroup": {"ref": 4},)" : "";
  return R"({"name": ")" + name + R"(", "id": 1, "position": [1, 2, 0],
    "components": [{"kind": "Canvas", "id": 2}, {"kind": "GraphicRaycaster", "id": 3})" + group + R"(,
                   {"kind": "ProbePanel", "id": 6, "fields": {)" + groupRef + R"(
                      "contentRoot": {"ref": 11},
                      "compItemList": [{"Name": "title", "Obj": {"ref": 20}}, {"Name": "title", "Obj": {"ref": 10}}]}}],
    "children": [{"name": "Content", "id": 10,
                  "components": [{"kind": "RectTransform", "id": 11,
                                  "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
                  "children": [{"name": "_ST_1005", "id": 20, "components": [{"kind": "Text"}]},
                               {"name": "_ST_Title_2001", "active": false, "components": [{"kind": "Text"}]},
                               {"name": "_ST_Oops", "components": [{"kind": "Text", "fields": {"text": "as made"}}]},
                               {"name": "Label", "components": [{"kind": "Text", "fields": {"text": "keep"}}]}]}]})";
}

// The bundles of `inner`, except that `lost` cannot be read.
class LosingSource final : public address::BundleSource {
 public:
  LosingSource(std::shared_ptr<address::BundleSource> inner, std::string lost)
      : _inner(std::move(inner)), _lost(std::move(lost)) {}
  engine::Ref<engine::Asset> LoadAsset(const address::CatalogBundle& bundle, std::string_view asset) override {
    if (bundle.name == _lost) throw address::AddressError("bundle " + bundle.name + " is damaged");
    return _inner->LoadAsset(bundle, asset);
  }
  bool HasBundle(const address::CatalogBundle& bundle) const override { return _inner->HasBundle(bundle); }

 private:
  std::shared_ptr<address::BundleSource> _inner;
  std::string _lost;
};

class UIPanelTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    address::AddressFacility::Instance().Reset();
    LanguageConfigTable::ResetForTest();
    QelUIManager::RegisterKind();
    if (!engine::ComponentKinds::IsRegistered("ProbePanel"))
      engine::ComponentKinds::Register<ProbePanel>("ProbePanel", QelUIPanel::PanelFields());
    TestPanels::Register();
    ProbeLog().clear();
    Serve();
  }
  void TearDown() override {
    ResetProcessState<Part::Address, Part::Config>();
    EngineTest::TearDown();
  }

  void Serve() {
    address::MemoryContent content;
    auto add = [&](const std::string& address, const std::string& text) {
      content.Add(address, engine::AssetType::Template, std::vector<std::uint8_t>(text.begin(), text.end()), "ui");
    };
    add("UI/Main", PanelTemplate("MainPanel", true));
    add("UI/Bag", PanelTemplate("BagPanel", false));
    add("UI/Shop", PanelTemplate("ShopPanel", false));
    add("UI/Tip", PanelTemplate("TipPanel", false));
    add("UI/Top", PanelTemplate("TopPanel", false));
    add("UI/Never", PanelTemplate("NeverPanel", false));
    add("UI/Bare", R"({"name": "Bare", "components": [{"kind": "Canvas"}]})");
    // One address, three templates, each in a bundle of its own (catalog order).
    content.Add("UI/Multi", engine::AssetType::Template, Bytes(R"({"name": "Bare2", "components": [{"kind": "Canvas"}]})"),
                "multi1");
    content.Add("UI/Multi", engine::AssetType::Template, Bytes(PanelTemplate("MultiPanel", false)), "multi2");
    content.Add("UI/Multi", engine::AssetType::Template, Bytes(PanelTemplate("MultiPanel2", false)), "multi3");
    content.Add("UI/NoCanvas", engine::AssetType::Template,
                Bytes(R"({"name": "NoCanvas", "components": [{"kind": "ProbePanel"}]})"), "ui");
    content.Add("UI/Late", engine::AssetType::Template, Bytes(PanelTemplate("Lost", false)), "lost");
    content.Add("UI/Late", engine::AssetType::Template, Bytes(PanelTemplate("LatePanel", false)), "late");
    content.AddText("ConfigBytes/LanguageConfig",
                    BuildLanguageConfigFile({{.ID = 1005, .Chinese = "开始游戏", .English = "Start"},
                                             {.ID = 2001, .Chinese = "背包", .English = "Bag"}}),
                    "config");
    // The bundle "lost" cannot be read: its asset is answered with null.
    address::AddressFacility::Instance().Open(content.Catalog(),
                                              std::make_shared<LosingSource>(content.Source(), "lost"));
  }
  static std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

  void LoadLanguage() {
    auto task = LanguageConfigTable::New()->LoadConfigTable();
    ASSERT_TRUE(E().StepUntil([&] { return task.IsDone(); }, 1.0 / 60, 1000));
  }

  // A manager on "UIRoot" at (0, 5, 0): Panel layer from 100 under "PanelLayer"
  // at (10, 0, 0), Popup from 200 under "PopupLayer", Constant from 10; a
  // second Panel setting that must lose; no Highest setting.
  QelUIManager& MakeManager(int uncloseId = kNever) {
    auto root = engine::SceneObject::Create("UIRoot");
    root->GetTransform().localPosition = {0, 5, 0};
    _panelLayer = engine::SceneObject::Create("PanelLayer");
    _panelLayer->GetTransform().localPosition = {10, 0, 0};
    _popupLayer = engine::SceneObject::Create("PopupLayer");
    auto constantLayer = engine::SceneObject::Create("ConstantLayer");
    auto other = engine::SceneObject::Create("Other");
    _manager = root->AddComponentWith<QelUIManager>([&](QelUIManager& m) {
      m.layerConfigs = {{UILayer::Panel, _panelLayer, 100},
                        {UILayer::Popup, _popupLayer, 200},
                        {UILayer::Constant, constantLayer, 10},
                        {UILayer::Panel, other, 500}};
      m.uncloseUIPanelId = uncloseId;
    });
    return *_manager;
  }
  QelUIManager& M() { return *_manager; }

  // Steps until every queued entry that can load has its panel, then one more
  // frame so fresh panels run their start step.
  void Settle(int frames = 60) {
    E().StepFrames(frames);
  }

  // The drawing orders of the queue, as "key:order" in queue order.
  std::vector<std::string> Orders() const {
    std::vector<std::string> out;
    for (const auto& item : _manager->Queue())
      out.push_back(std::to_string(item->uiConfig.uiKey) + ":" + std::to_string(item->sortingOrder));
    return out;
  }
  std::vector<int> Keys() const {
    std::vector<int> out;
    for (const auto& item : _manager->Queue()) out.push_back(item->uiConfig.uiKey);
    return out;
  }
  engine::Ref<ProbePanel> Probe(int key) const { return _manager->GetPanel(key).As<ProbePanel>(); }

  engine::Ref<QelUIManager> _manager;
  engine::Ref<engine::SceneObject> _panelLayer, _popupLayer;
};

}  // namespace qel::testing
