/*
 * Drives a QelUIManager through opening, loading, re-opening and closing panels, and compares its
 * queue, drawing orders, logs and panel hooks with the expected ones. An opened key is queued at
 * once but its panel arrives in a later frame, so a test looks either at the loading state or,
 * after Settle, at the finished panel. Orders() shows the queue as "key:order" in queue order, and
 * ProbeLog() holds the hooks that ran as "key:hook". Destruction takes a frame too, so frames are
 * stepped before destroyed copies are counted.
 */
#include "ui/QelUIManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/UIPanelFixture.h"

namespace qel {
namespace {

using engine::LogType;
using engine::Ref;
using engine::SceneObject;
using testing::kBag;
using testing::kBare;
using testing::kMain;
using testing::kMissing;
using testing::kNever;
using testing::kShop;
using testing::kTip;
using testing::kTop;
using testing::kUnregistered;
using testing::Num;
using testing::ProbeLog;
using testing::UIPanelTest;
using Strings = std::vector<std::string>;

class QelUIManagerTest : public UIPanelTest {};

TEST_F(QelUIManagerTest, CreationRegistersTheManagerKeepsItsObjectAndTheFirstLayerSettingWins) {
  EXPECT_EQ(QelUIManager::Inst(), nullptr);
  auto& m = MakeManager();
  EXPECT_EQ(QelUIManager::Inst(), &m);
  EXPECT_TRUE(m.GetSceneObject()->KeepAcrossScenes());
  // The second Panel setting (start 500) is ignored.
  m.OpenUI(kBag);
  EXPECT_EQ(Orders(), Strings{"102:100"});

  // A later manager replaces the earlier one.
  auto second = SceneObject::Create("UIRoot2")->AddComponent<QelUIManager>();
  EXPECT_EQ(QelUIManager::Inst(), second.Get());
}

TEST_F(QelUIManagerTest, OpeningLoadsTheTemplateCopiesItAndPlacesItOnItsLayerKeepingWorldPlacement) {
  auto& m = MakeManager();
  m.OpenUI(kBag, 1, Num(7));
  // The entry is the top of its layer from the moment it is queued: GetTopint reads the entry's
  // key, while GetPanel and GetTopPanel give null until the panel is there.
  ASSERT_EQ(m.Queue().size(), 1u);
  EXPECT_FALSE(m.Queue()[0]->uiPanel) << "the template arrives in a later frame";
  EXPECT_EQ(m.GetPanel(kBag), nullptr);
  EXPECT_EQ(m.GetTopPanel(UILayer::Panel), nullptr);
  EXPECT_EQ(m.GetTopint(UILayer::Panel), kBag);

  Settle();
  auto panel = Probe(kBag);
  ASSERT_TRUE(panel);
  auto obj = panel->GetSceneObject();
  EXPECT_EQ(obj->Parent(), _panelLayer);
  const auto world = obj->WorldPosition();  // (1, 2, 0) under the manager at (0, 5, 0)
  EXPECT_FLOAT_EQ(world.x, 1);
  EXPECT_FLOAT_EQ(world.y, 7);
  EXPECT_EQ(panel->uiKey, kBag);
  EXPECT_EQ(panel->PanelLayer, UILayer::Panel);
  EXPECT_EQ(panel->Signature, 1);
  EXPECT_EQ(obj->GetComponent<engine::Canvas>()->sortingOrder, 100);
  EXPECT_EQ(m.GetTopPanel(UILayer::Panel), panel);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(panel->GetData().get())->value, 7);
  EXPECT_EQ(panel->opens, 1);
  EXPECT_EQ(ProbeLog(), (Strings{"102:start", "102:open"}));

  // Load, data and open, in that order, each once.
  const auto info = Logs().Messages(LogType::Log);
  std::vector<std::string> steps;
  for (const auto& line : info)
    if (line.starts_with("====")) steps.push_back(line);
  EXPECT_EQ(steps, (Strings{"==== 1 On Panel Loaded: BagPanel", "==== 2 UIPanel BagPanel SetData",
                            "==== 3 UIPanel BagPanel OpenUI"}));
}

TEST_F(QelUIManagerTest, LayersNumberTheirOwnPanelsAndOnlyOpeningRenumbers) {
  auto& m = MakeManager();
  // Main, bag and shop share the Panel layer and get 100, 101 and 102 by their place in the queue.
  // The tip and the top panel count on their own layers and use up none of these numbers.
  m.OpenUI(kMain);   // A
  m.OpenUI(kTip);    // popup
  m.OpenUI(kBag);    // B
  m.OpenUI(kShop);   // C
  m.OpenUI(kTop);    // Highest: no setting, starts at -1
  EXPECT_EQ(Orders(), (Strings{"101:100", "201:200", "102:101", "103:102", "301:-1"}));
  Settle();
  EXPECT_EQ(Probe(kShop)->GetComponent<engine::Canvas>()->sortingOrder, 102);
  // A layer without a setting leaves the copy under the manager.
  EXPECT_EQ(Probe(kTop)->GetSceneObject()->Parent(), M().GetSceneObject());
  EXPECT_EQ(Probe(kTip)->GetSceneObject()->Parent(), _popupLayer);

  // The bag was opened without a signature, yet 1 finds it, because 1 is the default of OpenUI.
  // The shop keeps 102 although 101 is now free.
  m.CloseUI(kBag, 1);
  EXPECT_EQ(Orders(), (Strings{"101:100", "201:200", "103:102", "301:-1"})) << "closing leaves the gap";
  // The bag joins the end of the queue and its layer is counted anew from 100: main 100, shop 101,
  // bag 102. The shop's loaded canvas has to follow from 102 to 101.
  m.OpenUI(kBag);  // D
  EXPECT_EQ(Orders(), (Strings{"101:100", "201:200", "103:101", "301:-1", "102:102"}));
  Settle();
  EXPECT_EQ(Probe(kShop)->GetComponent<engine::Canvas>()->sortingOrder, 101);
  EXPECT_EQ(m.GetTopint(UILayer::Panel), kBag);
  // A layer without entries answers -1 as its top key and null as its top panel.
  EXPECT_EQ(m.GetTopint(UILayer::Constant), -1);
  EXPECT_EQ(m.GetTopPanel(UILayer::Constant), nullptr);
}

// Two questions decide what a re-open does: whether the entry is already on top of its layer, and
// whether the new data differs from the stored data. The signature stays 1 so that the calls find
// the same entries.
TEST_F(QelUIManagerTest, ReopeningFollowsTheDataChangedRule) {
  auto& m = MakeManager();
  m.OpenUI(kMain, 1, Num(1));
  m.OpenUI(kBag, 1, Num(1));
  Settle();
  auto main = Probe(kMain);
  auto bag = Probe(kBag);
  ASSERT_TRUE(main && bag);

  // Top of its layer with equal data (a different but equal object): nothing.
  m.OpenUI(kBag, 1, Num(1));
  EXPECT_EQ(Orders(), (Strings{"101:100", "102:101"}));
  EXPECT_EQ(bag->opens, 1);

  // Not on top, equal data: moves to the front without opening again.
  m.OpenUI(kMain, 1, Num(1));
  EXPECT_EQ(Orders(), (Strings{"102:100", "101:101"}));
  EXPECT_EQ(main->opens, 1);
  EXPECT_EQ(main->GetComponent<engine::Canvas>()->sortingOrder, 101);

  // Top with changed data: renumbered and opened again with the new data.
  m.OpenUI(kMain, 1, Num(2));
  EXPECT_EQ(main->opens, 2);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(main->GetData().get())->value, 2);

  // Null against set counts as changed both ways; two nulls do not.
  m.OpenUI(kMain, 1, nullptr);
  EXPECT_EQ(main->opens, 3);
  EXPECT_EQ(main->GetData(), nullptr);
  m.OpenUI(kMain, 1, nullptr);
  EXPECT_EQ(main->opens, 3);

  // An item built straight from the configuration has no panel, so DataDirty is checked alone
  // here. It starts with null data, and Open stores new data even without a panel to show it.
  QelUIManager::UIQueueItem item(*UIConfigs::GetUIConfig(kMain));
  EXPECT_FALSE(item.DataDirty(nullptr, 1));
  EXPECT_TRUE(item.DataDirty(Num(1), 1));
  item.Open(Num(1));
  EXPECT_FALSE(item.DataDirty(Num(1), 5)) << "the signature is not consulted";
  EXPECT_TRUE(item.DataDirty(Num(2), 1));
  EXPECT_TRUE(item.DataDirty(nullptr, 1));
}

TEST_F(QelUIManagerTest, DataChangedWhileLoadingReachesTheFreshPanel) {
  auto& m = MakeManager();
  m.OpenUI(kBag, 1, Num(1));
  // This call finds the first call's entry by key and signature and replaces its data 1 with 2.
  // With no panel to open yet, the panel opens once on arrival, with the data stored by then.
  m.OpenUI(kBag, 1, Num(2));
  Settle();
  auto bag = Probe(kBag);
  ASSERT_TRUE(bag);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(bag->GetData().get())->value, 2);
  EXPECT_EQ(bag->opens, 1);
}

// Signatures 0, 1 and 2 are opened afresh for each case, so a close form is judged by what it
// leaves. Without a signature, CloseUI(k) removes all three, while the static ClosePanel(k) falls
// back to 1 and leaves 0 and 2. Passing -1, or calling CloseAllPanel(k), takes just the last
// entry. Closing by panel takes signature 0, because GetPanel finds the first entry of the key.
TEST_F(QelUIManagerTest, SignaturesKeepCopiesApartAndEachCloseFormTakesItsShare) {
  auto& m = MakeManager();
  struct Case {
    const char* name;
    void (*close)(QelUIManager&);
    std::vector<int> signaturesLeft;
  } cases[] = {
      {"CloseUI(k, 2)", [](QelUIManager& mm) { mm.CloseUI(kBag, 2); }, {0, 1}},
      // 0 is a signature like any other, not "any": only the first entry goes.
      {"CloseUI(k, 0)", [](QelUIManager& mm) { mm.CloseUI(kBag, 0); }, {1, 2}},
      {"CloseUI(k, -1)", [](QelUIManager& mm) { mm.CloseUI(kBag, -1); }, {0, 1}},
      {"CloseUI(k, 7)", [](QelUIManager& mm) { mm.CloseUI(kBag, 7); }, {0, 1, 2}},
      {"CloseAllPanel(k)", [](QelUIManager& mm) { mm.CloseAllPanel(kBag); }, {0, 1}},
      {"ClosePanel(k)", [](QelUIManager&) { QelUIManager::ClosePanel(kBag); }, {0, 2}},
      {"CloseUI(k)", [](QelUIManager& mm) { mm.CloseUI(kBag); }, {}},
      {"CloseUI(panel)", [](QelUIManager& mm) { mm.CloseUI(mm.GetPanel(kBag)); }, {1, 2}},
      {"CloseAll()", [](QelUIManager& mm) { mm.CloseAll(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.CloseAll();
    Settle(2);
    ProbeLog().clear();
    for (int sig : {0, 1, 2}) m.OpenUI(kBag, sig);
    Settle();
    ASSERT_EQ(m.Queue().size(), 3u);
    std::vector<Ref<testing::ProbePanel>> panels;
    for (const auto& item : m.Queue()) panels.push_back(item->uiPanel.As<testing::ProbePanel>());
    c.close(m);
    std::vector<int> left;
    for (const auto& item : m.Queue()) left.push_back(item->signature);
    EXPECT_EQ(left, c.signaturesLeft);
    Settle(1);
    int destroyed = 0;
    for (const auto& p : panels) {
      // A Ref tests false once its object is destroyed, while GetRaw still reaches the probe, so
      // its close count can be read afterwards.
      if (!p) {
        ++destroyed;
        EXPECT_EQ(p.GetRaw()->closes, 1);
      }
    }
    EXPECT_EQ(destroyed, 3 - static_cast<int>(c.signaturesLeft.size()));
  }
}

TEST_F(QelUIManagerTest, ClosingWhileLoadingDestroysTheLateCopy) {
  auto& m = MakeManager();
  m.OpenUI(kBag);
  m.CloseUI(kBag);
  EXPECT_TRUE(m.Queue().empty());
  // Open, close and open again before the first template arrives.
  m.OpenUI(kShop);
  m.CloseUI(kShop, 1);
  // Key and signature equal those of the entry just closed, but this is a new entry with its own
  // load. The late template of the closed entry must not fill it, so answers cannot be matched by
  // key and signature alone.
  m.OpenUI(kShop, 1, Num(3));
  Settle();
  ASSERT_EQ(m.Queue().size(), 1u);
  auto shop = Probe(kShop);
  ASSERT_TRUE(shop);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(shop->GetData().get())->value, 3);
  int copies = 0;
  for (const auto& child : M().GetSceneObject()->Children()) copies += child->IsDestroyed() ? 0 : 1;
  for (const auto& child : _panelLayer->Children()) copies += child->IsDestroyed() ? 0 : 1;
  EXPECT_EQ(copies, 1) << "the bag copy and the first shop copy are gone";
  // Late copies never start and never learn their key; their destroy step still runs.
  EXPECT_EQ(ProbeLog(), (Strings{"0:close", "0:close", "103:start", "103:open"}));
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
}

TEST_F(QelUIManagerTest, CloseAllExceptKeepsTheNeverClosePanelAndOneEntryOfTheKey) {
  auto& m = MakeManager();
  m.OpenUI(kNever);
  m.OpenUI(kMain);
  // The two bag entries get orders 101 and 103 with the shop between them, which shows the one
  // CloseAllExcept spares: the first, with signature 1.
  m.OpenUI(kBag, 1);
  m.OpenUI(kShop);
  m.OpenUI(kBag, 2);
  Settle();
  m.OpenUI(kTip);  // still loading when closed
  const auto before = Orders();
  m.CloseAllExcept(kBag);
  EXPECT_EQ(Keys(), (std::vector<int>{kNever, kBag}));
  EXPECT_EQ(m.Queue()[1]->signature, 1);
  EXPECT_EQ(Orders(), (Strings{"900:10", "102:101"})) << "orders are unchanged";
  const auto lines = Logs().Messages(LogType::Log);
  // The tip is the one entry still without a panel, so the line appears once; closing loaded
  // entries does not write it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "UIQueue[i].uiPanel is NULL >>>>>>>>>>>>>"), 1);
  Settle();
  EXPECT_FALSE(Probe(kMain));
  EXPECT_FALSE(Probe(kShop));
  EXPECT_EQ(m.GetTopint(UILayer::Popup), -1);

  // Sparing the never-close key itself leaves only the never-close entries.
  m.CloseAllExcept(kNever);
  EXPECT_EQ(Keys(), (std::vector<int>{kNever}));
}

TEST_F(QelUIManagerTest, WithoutANeverClosePanelOnlyTheKeysEntryStays) {
  // An id of 0 or below turns the never-close rule off. With 0, the kZero entry would be spared if
  // keys were simply compared with the id, so it has to go like the others.
  for (int unclose : {0, -3}) {
    SCOPED_TRACE(unclose);
    auto& m = MakeManager(unclose);
    m.OpenUI(kNever);
    m.OpenUI(testing::kZero);  // a key equal to an id of 0 is no never-close panel
    m.OpenUI(kBag);
    m.OpenUI(kMain);
    m.CloseAllExcept(kBag);
    EXPECT_EQ(Keys(), (std::vector<int>{kBag}));
    m.CloseAll();
  }
}

TEST_F(QelUIManagerTest, UnknownKeysAndBrokenContentQueueNothingOrStayWithoutAPanel) {
  auto& m = MakeManager();
  m.OpenUI(kUnregistered);
  EXPECT_TRUE(m.Queue().empty());
  EXPECT_EQ(Logs().Messages(LogType::Error), Strings{"未找到999的配置"});

  m.OpenUI(kMissing);
  m.OpenUI(kBare);
  Settle();
  // Both keys are configured, so they are queued before their content proves unusable, and the
  // entries stay. GetTopint still answers the later one, while GetTopPanel has nothing to give.
  ASSERT_EQ(m.Queue().size(), 2u);
  EXPECT_FALSE(m.Queue()[0]->uiPanel);
  EXPECT_FALSE(m.Queue()[1]->uiPanel);
  EXPECT_EQ(m.GetTopPanel(UILayer::Popup), nullptr);
  EXPECT_EQ(m.GetTopint(UILayer::Popup), kBare);
  m.CloseAll();
  EXPECT_TRUE(m.Queue().empty());
}

// An address may hold several templates, and some may fail to load: the first
// template that carries a panel makes the entry's one panel, nothing before it
// stays behind and nothing after it is made.
TEST_F(QelUIManagerTest, OfSeveralTemplatesTheFirstWithAPanelMakesTheOnlyPanel) {
  // Each row names the panel that must survive and a log text that must appear. A template without
  // a QelUIPanel and a failed load are errors, after which the next template is tried; a missing
  // Canvas is only a warning and the panel is kept.
  const struct {
    int key;
    const char* panelName;  // null: no panel
    LogType logType;
    std::string log;
  } cases[] = {
      {testing::kMulti, "MultiPanel", LogType::Error,
       "UI template \"UI/Multi\" (root \"Bare2\") at UI/Multi has no QelUIPanel on its root; its copy is destroyed"},
      {testing::kLate, "LatePanel", LogType::Error, "load of every asset at \"UI/Late\" failed"},
      {testing::kNoCanvas, "NoCanvas", LogType::Warning,
       "UI template \"UI/NoCanvas\" (root \"NoCanvas\") at UI/NoCanvas has no Canvas on its root; the panel is "
       "kept without a drawing order"},
      {kBare, nullptr, LogType::Error,
       "UI template \"UI/Bare\" (root \"Bare\") at UI/Bare has no QelUIPanel on its root; its copy is destroyed"},
  };
  auto& m = MakeManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Logs().Clear();
    ProbeLog().clear();
    m.OpenUI(c.key);
    Settle();
    Strings live;
    for (const auto& holder : {m.GetSceneObject(), _popupLayer})
      for (const auto& child : holder->Children())
        if (!child->IsDestroyed()) live.push_back(child->GetName());
    ASSERT_EQ(m.Queue().size(), 1u);
    if (c.panelName) {
      auto panel = Probe(c.key);
      ASSERT_TRUE(panel);
      EXPECT_EQ(panel->GetSceneObject()->GetName(), c.panelName);
      EXPECT_EQ(live, Strings{c.panelName});
      EXPECT_EQ(m.GetTopPanel(UILayer::Popup), panel);
      EXPECT_EQ(ProbeLog(), (Strings{std::to_string(c.key) + ":start", std::to_string(c.key) + ":open"}));
    } else {
      EXPECT_FALSE(m.Queue()[0]->uiPanel);
      EXPECT_TRUE(live.empty());
    }
    // This step is logged per accepted panel, not per template, so the rejected template of kBare
    // counts 0.
    EXPECT_EQ(Logs().Count("==== 1 On Panel Loaded"), c.panelName ? 1 : 0);
    EXPECT_TRUE(Logs().Contains(c.logType, c.log)) << c.log;
    m.CloseAll();
    Settle(2);
  }

  // Closed while loading: the first template's copy is destroyed and the
  // later templates make nothing; a null first answer settles nothing, so the
  // next template's copy is the one destroyed.
  auto liveCopies = [&] {
    return std::count_if(m.GetSceneObject()->Children().begin(), m.GetSceneObject()->Children().end(),
                         [](const auto& child) { return !child->IsDestroyed(); });
  };
  ProbeLog().clear();
  m.OpenUI(testing::kMulti);
  m.CloseUI(testing::kMulti);
  Settle();
  EXPECT_TRUE(ProbeLog().empty()) << "no panel copy was made";
  EXPECT_EQ(liveCopies(), 0);
  m.OpenUI(testing::kLate);
  m.CloseUI(testing::kLate);
  Settle();
  // The failed first load gives nothing to destroy, so one panel copy is made from the next
  // template and destroyed. Its key is 0 because none was assigned.
  EXPECT_EQ(ProbeLog(), Strings{"0:close"});
  EXPECT_EQ(liveCopies(), 0);
}

// A panel's open hook is game code and may fail on a re-open: the failure is
// logged with its text, nothing escapes, and the queue is ordered as usual.
TEST_F(QelUIManagerTest, AFailingOpenHookIsLoggedAndTheReopenCompletes) {
  auto& m = MakeManager();
  m.OpenUI(kBag, 1, Num(1));
  m.OpenUI(kShop, 1, Num(1));
  Settle();
  auto bag = Probe(kBag);
  ASSERT_TRUE(bag);
  bag->failOpen = true;
  // The bag is not on top and its data changes from 1 to 2, so this call both moves it and runs
  // the hook. The move must complete although the hook throws: shop 100, bag 101.
  EXPECT_NO_THROW(m.OpenUI(kBag, 1, Num(2)));
  EXPECT_EQ(Orders(), (Strings{"103:100", "102:101"}));
  EXPECT_EQ(bag->GetComponent<engine::Canvas>()->sortingOrder, 101);
  // The probe counts the call before it fails, and the data is set before the hook runs, so both
  // show the new state in spite of the failure.
  EXPECT_EQ(bag->opens, 2);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(bag->GetData().get())->value, 2);
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "UIPanel BagPanel OpenUI: open hook broke"));
  // Still usable afterwards.
  bag->failOpen = false;
  m.OpenUI(kBag, 1, Num(3));
  EXPECT_EQ(bag->opens, 3);
}

TEST_F(QelUIManagerTest, StaticFormsDoNothingWithoutAManager) {
  QelUIManager::OpenPanel(kBag);
  QelUIManager::ClosePanel(kBag);
  Settle(2);
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());

  MakeManager();
  QelUIManager::OpenPanel(kBag, 4, Num(1));
  Settle();
  ASSERT_TRUE(Probe(kBag));
  EXPECT_EQ(Probe(kBag)->Signature, 4);
  QelUIManager::ClosePanel(kBag, 4);
  // An empty queue also shows that the OpenPanel call made before the manager existed was dropped
  // and not replayed; it would have left an entry with signature 1.
  EXPECT_TRUE(M().Queue().empty());
}

TEST_F(QelUIManagerTest, TheUiCameraMakesEveryCanvasRenderThroughIt) {
  auto camera = SceneObject::Create("UICamera")->AddComponent<engine::Camera>();
  auto& m = MakeManager();
  m.uiCamera = camera;
  m.OpenUI(kBag);
  Settle();
  auto canvas = Probe(kBag)->GetComponent<engine::Canvas>();
  EXPECT_EQ(canvas->renderMode, engine::Canvas::RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera, camera);
}

TEST_F(QelUIManagerTest, TheManagerAndItsPanelsSurviveASceneLoad) {
  E().RegisterScene("Next", [] {});
  auto& m = MakeManager();
  // The manager's object is kept across scenes together with its children, so the layer is put
  // under it. Left in the old scene, the layer would be unloaded and take the bag panel with it.
  _panelLayer->SetParent(m.GetSceneObject());
  m.OpenUI(kBag);
  Settle();
  E().LoadSceneNow("Next");
  ASSERT_EQ(QelUIManager::Inst(), &m);
  EXPECT_TRUE(Probe(kBag));
}

}  // namespace
}  // namespace qel
