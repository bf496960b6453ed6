/*
 * Runs Lua chunks inside a started host to check that the UI controls, the bad-word filter and the
 * panel manager can be read, set and called from Lua. Set hands a C++ object to Lua as a global,
 * Run executes a chunk, and a Lua error comes back as lua::LuaError; globals last from one Run to
 * the next within a test. The second fixture adds panel templates and a manager to the first.
 * Opening a panel queues it at once but loads it over later frames, so those tests call Settle
 * before they ask for the panel.
 */
#include "ui/UiLuaBindings.h"

#include <gtest/gtest.h>

#include <map>

#include "content/bundles/QelResMgr.h"
#include "core/QelSettings.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Assets.h"
#include "support/LuaHostFixture.h"
#include "host/QelBindingLists.h"
#include "ui/BadWordsDetection.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/QelHFillBar.h"
#include "ui/UIPanelFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class UiLuaBindings : public qel::testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    BadWordsDetection::Reset();
    DynamicScrollView::RegisterKinds();
    // Has to come before StartHost, so that both binding lists are in place when the host sets up
    // Lua.
    SetLuaRegistrations({&RegisterHostLuaBindings, &RegisterUiLuaBindings});
    // One word and a line break. The rest after the break is empty and must not count as a word,
    // or 'so good' would be found bad too.
    const std::string list = "bad\n";
    assets["Data/BadWords"] = Ref<Object>(
        std::make_shared<TextAsset>("BadWords", AssetBytes(std::vector<std::uint8_t>(list.begin(), list.end()))));
    StartHost();
  }
  void TearDown() override {
    qel::testing::ResetProcessState<qel::testing::Part::Ui>();
    LuaHostTest::TearDown();
  }
};

TEST_F(UiLuaBindings, BadWordsFilterFromLua) {
  Run(R"(
BadWordsDetection.Init()
assert(BadWordsDetection.IsExistBadWords('so bad'))
assert(not BadWordsDetection.IsExistBadWords('so good'))
assert(not BadWordsDetection.IsExistBadWords(nil))
assert(BadWordsDetection.Filter('so bad') == 'so ***')
assert(BadWordsDetection.Filter('so bad', '#') == 'so ###')
)");
}

TEST_F(UiLuaBindings, ScrollViewFieldsAndFillCallbackFromLua) {
  auto obj = SceneObject::Create("list");
  auto list = obj->AddComponent<DynamicScrollView>();
  Set("list", list);
  // The numbers all differ, so a binding tied to the wrong field shows up in the checks that
  // follow.
  Run(R"(
list.itemWidth = 120
list.itemHeight = 40
list.xSpacing = 5
list.ySpacing = 6
list.xStartOffset = 7
list.alignCenter = true
list.AddWidth = 8
list.additionalRender = 3
assert(list.prefab == nil)
filled = {}
list.OnFill = function(index, cell) filled[#filled + 1] = index .. '=' .. cell.name end
)");
  EXPECT_FLOAT_EQ(list->itemWidth, 120);
  EXPECT_FLOAT_EQ(list->itemHeight, 40);
  EXPECT_FLOAT_EQ(list->xSpacing, 5);
  EXPECT_FLOAT_EQ(list->ySpacing, 6);
  EXPECT_FLOAT_EQ(list->xStartOffset, 7);
  EXPECT_TRUE(list->alignCenter);
  EXPECT_EQ(list->AddWidth, 8);
  EXPECT_EQ(list->additionalRender, 3);
  // Here C++ calls the function that Lua assigned. The index must arrive unchanged, not shifted to
  // Lua's counting from 1, and the cell as an object whose name Lua can read.
  list->OnFill(4, SceneObject::Create("cell"));
  Run("assert(filled[1] == '4=cell', filled[1])");
}

TEST_F(UiLuaBindings, SmallControlsFromLua) {
  auto bar = SceneObject::Create("bar")->AddComponent<QelHFillBar>();
  auto button = SceneObject::Create("btn")->AddComponent<CommonButton>();
  Set("bar", bar);
  Set("button", button);
  Run(R"(
assert(bar.mFill == nil and bar.mBackground == nil)
bar:SetValue(0.5)
clicks = 0
button.onClick:AddListener(function() clicks = clicks + 1 end)
)");
  button->onClick->Invoke();
  Run("assert(clicks == 1)");

  // The event itself is the game's to replace, or to take away.
  auto engineButton = button->GetSceneObject()->AddComponent<Button>();
  // No frame has run yet in this test, so the start step still finds this button and adds its
  // forward. The Invoke before it needed no button, as it called the event directly.
  button->SetButton(engineButton);
  Frames(1);  // clicks are passed on from the start step on
  Run(R"(
local old = button.onClick
replaced = 0
button.onClick = ClickEvent()
button.onClick:AddListener(function() replaced = replaced + 1 end)
assert(button.onClick ~= old)
)");
  engineButton->Press();
  Run("assert(replaced == 1 and clicks == 1, 'the new event gets the click, the old one does not')");
  Run("button.onClick = nil assert(button.onClick == nil)");
  engineButton->Press();  // dropped, no failure
  EXPECT_EQ(button->onClick, nullptr);
  Run("assert(replaced == 1)");
  // Nil empties onClick, but a value of another type is refused with an error and not taken as
  // nil.
  EXPECT_THROW(Run("button.onClick = 5"), lua::LuaError);
}

// The panel framework driven by Lua: templates served by content address, a
// manager with Panel and Popup layer settings made after the host's scene.
class UiPanelsFromLua : public UiLuaBindings {
 protected:
  // The shared state is reset and the panel kinds and keys are registered before the base SetUp
  // starts the host. Content is opened after that, and the manager is made last, when its
  // templates can be found.
  void SetUp() override {
    address::AddressFacility::Instance().Reset();
    LanguageConfigTable::ResetForTest();
    QelUIManager::RegisterKind();
    // The kind may already be there from an earlier test in the same process, so it is registered
    // just when it is absent.
    if (!ComponentKinds::IsRegistered("ProbePanel"))
      ComponentKinds::Register<qel::testing::ProbePanel>("ProbePanel", QelUIPanel::PanelFields());
    qel::testing::TestPanels::Register();
    UiLuaBindings::SetUp();
    address::MemoryContent content;
    for (const auto& [addr, name] : std::map<std::string, std::string>{
             {"UI/Main", "MainPanel"}, {"UI/Bag", "BagPanel"}, {"UI/Shop", "ShopPanel"}, {"UI/Tip", "TipPanel"}}) {
      const std::string text = qel::testing::PanelTemplate(name, addr == "UI/Main");
      content.Add(addr, AssetType::Template, std::vector<std::uint8_t>(text.begin(), text.end()), "ui");
    }
    content.Open();
    _panelLayer = SceneObject::Create("PanelLayer");
    _popupLayer = SceneObject::Create("PopupLayer");
    _manager = SceneObject::Create("UIRoot")->AddComponentWith<QelUIManager>([&](QelUIManager& m) {
      m.layerConfigs = {{UILayer::Panel, _panelLayer, 100}, {UILayer::Popup, _popupLayer, 200}};
    });
  }
  void TearDown() override {
    address::AddressFacility::Instance().Reset();
    LanguageConfigTable::ResetForTest();
    UiLuaBindings::TearDown();
  }
  // Reads the queue, which holds an entry from the moment of OpenUI, even before its panel has
  // loaded.
  std::vector<int> Keys() const {
    std::vector<int> out;
    for (const auto& item : _manager->Queue()) out.push_back(item->uiConfig.uiKey);
    return out;
  }
  void Settle() { Frames(60); }

  Ref<QelUIManager> _manager;
  Ref<SceneObject> _panelLayer, _popupLayer;
};

TEST_F(UiPanelsFromLua, OpensPanelsOnTheirLayersAndReadsThem) {
  Run(R"(
assert(UILayer.Panel.value == 0 and UILayer.Constant.value == 1 and UILayer.Popup.value == 2 and UILayer.Highest.value == 3)
assert(tostring(UILayer.Popup) == 'Popup' and UILayer.IntToEnum(2) == UILayer.Popup)
local cfg = UIConfigs.GetUIConfig(201)
assert(cfg.uiKey == 201 and cfg.uiResName == 'UI/Tip' and cfg.uiLayer == UILayer.Popup)
assert(UIConfigs.GetUIConfig(999) == nil)
local m = QelUIManager.Inst
assert(m ~= nil)
m:OpenUI(102)
QelUIManager.OpenPanel(201, 1)
assert(m:GetTopint(UILayer.Popup) == 201, m:GetTopint(UILayer.Popup))
assert(m:GetTopint(2) == 201, 'a number converts to its layer')
)");
  EXPECT_EQ(Keys(), (std::vector<int>{102, 201}));
  Settle();
  // OpenUI(102) gave no signature, and the panel shows 1 as the default. Both template links are
  // named 'title', and the list keeps their order, so links[2] is the Content object. The Highest
  // layer has no open panel, which reads as nil for the panel and -1 for the key.
  Run(R"(
local m = QelUIManager.Inst
local bag = m:GetPanel(102)
assert(bag.uiKey == 102 and bag.PanelLayer == UILayer.Panel and bag.Signature == 1)
assert(bag.gameObject.name == 'BagPanel(Clone)' or bag.gameObject.name == 'BagPanel', bag.gameObject.name)
local tip = m:GetTopPanel(UILayer.Popup)
assert(tip.uiKey == 201 and tip.PanelLayer == UILayer.Popup)
assert(m:GetTopPanel(UILayer.Highest) == nil and m:GetTopint(UILayer.Highest) == -1)
local links = bag.compItemList
assert(#links == 2 and links[1].Name == 'title' and links[2].Obj.name == 'Content')
assert(bag.rectTrans == nil)  -- the template's root has no rectangle of its own
assert(bag.transGroup == nil and bag.contentRoot ~= nil)
bag.transDuration = 0.5
assert(math.abs(bag.transDuration - 0.5) < 1e-6)
)");
  auto bag = _manager->GetPanel(qel::testing::kBag);
  ASSERT_TRUE(bag);
  EXPECT_FLOAT_EQ(bag->transDuration, 0.5f);
  EXPECT_EQ(bag->GetSceneObject()->Parent(), _panelLayer);
  auto tip = _manager->GetPanel(qel::testing::kTip);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->GetSceneObject()->Parent(), _popupLayer);
}

TEST_F(UiPanelsFromLua, ClosesByEveryRouteFromLua) {
  Run(R"(
local m = QelUIManager.Inst
m:OpenUI(102)
m:OpenUI(103, 2)
m:OpenUI(103, 3)
m:OpenUI(201)
m:OpenUI(101)
)");
  Settle();
  auto bag = _manager->GetPanel(qel::testing::kBag).As<qel::testing::ProbePanel>();
  ASSERT_TRUE(bag);
  struct Step {
    const char* lua;
    std::vector<int> keys;
  };
  // The queue starts as 102, 103, 103, 201, 101. The two 103 entries differ by signature:
  // CloseUI(103, 3) removes one, and the one with signature 2 stays until ClosePanel(103, 2). The
  // other rows close through the panel itself, by a panel argument and all at once.
  const Step steps[] = {
      {"QelUIManager.Inst:GetPanel(102):CloseSelf()", {103, 103, 201, 101}},
      {"QelUIManager.Inst:CloseUI(103, 3)", {103, 201, 101}},
      {"QelUIManager.Inst:CloseUI(QelUIManager.Inst:GetPanel(201))", {103, 101}},
      {"QelUIManager.ClosePanel(103, 2)", {101}},
      {"QelUIManager.Inst:CloseAll()", {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.lua);
    Run(step.lua);
    Settle();
    EXPECT_EQ(Keys(), step.keys);
  }
  // The reference was taken before the panel closed. Its count shows that the close hook ran once
  // and that the later CloseAll did not run it again.
  EXPECT_EQ(bag->closes, 1);
}

TEST_F(UiPanelsFromLua, PanelDataTravelsThroughLua) {
  auto data = qel::testing::Num(7);
  Set("data", data);
  Set("same", qel::testing::Num(7));
  Set("other", qel::testing::Num(8));
  Run(R"(
assert(data:Equals(same) and not data:Equals(other) and not data:Equals(nil))
QelUIManager.Inst:OpenUI(103, 1, data)
)");
  Settle();
  auto shop = _manager->GetPanel(qel::testing::kShop);
  ASSERT_TRUE(shop);
  // Compares pointers: the panel holds the very object that went through Lua, not an equal copy.
  EXPECT_EQ(shop->GetData(), data);
  Run(R"(
local shop = QelUIManager.Inst:GetPanel(103)
assert(shop:GetData():Equals(data))
shop:SetData(other)
assert(shop:GetData():Equals(other))
shop:SetData()
assert(shop:GetData() == nil)
)");
  EXPECT_EQ(shop->GetData(), nullptr);
}

TEST_F(UiPanelsFromLua, LuaDataIsTheSameByValueForTextsAndNumbersAndByIdentityOtherwise) {
  // The second OpenUI uses the same key and signature, so just the data decides whether the open
  // hook runs again. 1 and 1.0 are the same number in Lua, while 1 and '1' differ in type. A fresh
  // {} is never the table t, even with equal contents, and nil differs from a text in both
  // directions.
  struct Case {
    const char* first;
    const char* second;
    bool reopens;
  };
  const Case cases[] = {
      {"'gold'", "'gold'", false}, {"'gold'", "'gems'", true}, {"1", "1.0", false},   {"1", "'1'", true},
      {"t", "t", false},           {"t", "{}", true},          {"f", "f", false},     {"f", "function() end", true},
      {"nil", "'x'", true},        {"'x'", "nil", true},
  };
  Run("t, f = {n = 1}, function() end");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    Run(std::string("first, second = ") + c.first + ", " + c.second);
    Run("QelUIManager.Inst:OpenUI(103, 1, first)");
    Settle();
    auto shop = _manager->GetPanel(qel::testing::kShop).As<qel::testing::ProbePanel>();
    ASSERT_TRUE(shop);
    // Read after the first open, so the check measures just what the second OpenUI adds.
    const int opens = shop->opens;
    Run("QelUIManager.Inst:OpenUI(103, 1, second)");
    Settle();
    EXPECT_EQ(shop->opens, opens + (c.reopens ? 1 : 0));
    // The panel hands back the very Lua value it holds.
    Run(std::string("assert(rawequal(QelUIManager.Inst:GetPanel(103):GetData(), ") + (c.reopens ? "second" : "first") +
        "))");
    // Without this the next case would find its panel already open, and its first OpenUI would be
    // compared with the old data.
    Run("QelUIManager.Inst:CloseAll()");
    Settle();
  }
}

TEST_F(UiPanelsFromLua, BadCallsRaiseLuaErrors) {
  // In order: a text as key, a method call on the nil that GetPanel gives for a panel not open, a
  // table in place of a panel, one argument too many, a value of another enum, and a number with a
  // fraction, although the whole number 2 is accepted as a layer.
  for (const char* code : {"QelUIManager.Inst:OpenUI('x')", "QelUIManager.Inst:GetPanel(102):CloseSelf()",
                           "QelUIManager.Inst:CloseUI({})", "QelUIManager.Inst:OpenUI(101, 1, 5, 6)",
                           "QelUIManager.Inst:GetTopint(ComponentType.Text)",
                           "QelUIManager.Inst:GetTopint(1.5)"}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(Run(code), lua::LuaError);
  }
  // The two failed OpenUI calls must be refused before they queue an entry.
  EXPECT_TRUE(_manager->Queue().empty());
}

}  // namespace
