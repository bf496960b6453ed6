/*
 * Opens panels through a manager and checks what a panel does by itself: filling its texts,
 * insetting its content, finding linked objects, fading out before it closes and listening to
 * events. OpenLoaded hands a test a panel that has already been opened once, so its open count
 * starts from 1. Fades, waits and destruction run over frames, which the tests step by hand to
 * look at the states in between. A destroyed panel is read through GetRaw, because its Ref then
 * tests false.
 */
#include "ui/QelUIPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QelEventManager.h"
#include "platform/engine/Device.h"
#include "platform/engine/Tween.h"
#include "ui/BaseItemWidget.h"
#include "ui/UIPanelFixture.h"

namespace qel {
namespace {

using engine::LogType;
using engine::Ref;
using engine::SceneObject;
using engine::Text;
using testing::kBag;
using testing::kMain;
using testing::Num;
using testing::ProbeLog;
using testing::ProbePanel;
using testing::UIPanelTest;
using Strings = std::vector<std::string>;

class QelUIPanelTest : public UIPanelTest {
 protected:
  // A missing panel is recorded as a failure here but does not stop the caller, so callers assert
  // the returned Ref before using it.
  Ref<ProbePanel> OpenLoaded(int key, UIData data = nullptr) {
    M().OpenUI(key, 1, std::move(data));
    Settle();
    auto panel = Probe(key);
    EXPECT_TRUE(panel);
    return panel;
  }
  static Ref<Text> TextNamed(const Ref<ProbePanel>& panel, const std::string& path) {
    auto obj = panel->GetSceneObject()->Find(path);
    return obj ? obj->GetComponent<Text>() : Ref<Text>();
  }
};

TEST_F(QelUIPanelTest, OpeningFillsStaticTextsFromTheLanguageTableAndInsetsTheContent) {
  LoadLanguage();
  MakeManager();
  auto panel = OpenLoaded(kBag, Num(1));
  ASSERT_TRUE(panel);
  // The text id is the number at the end of the object's name: "_ST_1005" looks up 1005 and
  // "_ST_Title_2001" looks up 2001. "_ST_Oops" has the prefix but no number, so it keeps its text
  // and is logged once, while "Label" is left alone.
  EXPECT_EQ(TextNamed(panel, "Content/_ST_1005")->GetText(), "开始游戏");
  EXPECT_EQ(TextNamed(panel, "Content/_ST_Title_2001")->GetText(), "背包") << "inactive texts count too";
  EXPECT_EQ(TextNamed(panel, "Content/_ST_Oops")->GetText(), "as made");
  EXPECT_EQ(TextNamed(panel, "Content/Label")->GetText(), "keep");
  EXPECT_EQ(Logs().Count("_ST_Oops"), 1);

  auto content = panel->GetSceneObject()->Find("Content")->GetComponent<engine::RectTransform>();
  EXPECT_FLOAT_EQ(content->OffsetMax().x, 0);
  EXPECT_FLOAT_EQ(content->OffsetMax().y, -64);
  EXPECT_FLOAT_EQ(content->OffsetMin().y, 0) << "only the top edge moves";

  // Re-opened with new data: filled again, hook again, new data.
  TextNamed(panel, "Content/_ST_1005")->SetText("stale");
  M().OpenUI(kBag, 1, Num(2));
  EXPECT_EQ(TextNamed(panel, "Content/_ST_1005")->GetText(), "开始游戏");
  EXPECT_EQ(panel->opens, 2);
  EXPECT_EQ(dynamic_cast<testing::NumberData*>(panel->GetData().get())->value, 2);
  // The inset is set, not added: a second opening leaves -64 and does not give -128.
  EXPECT_FLOAT_EQ(content->OffsetMax().y, -64);
}

TEST_F(QelUIPanelTest, IdsTheTableLacksShowItsFallbackText) {
  MakeManager();  // no language table loaded
  auto panel = OpenLoaded(kBag);
  ASSERT_TRUE(panel);
  EXPECT_EQ(TextNamed(panel, "Content/_ST_1005")->GetText(), "Undefine_1005");
  EXPECT_EQ(TextNamed(panel, "Content/_ST_Title_2001")->GetText(), "Undefine_2001");
}

TEST_F(QelUIPanelTest, LinksAreLookedUpByNameAndTheFirstOfARepeatedNameWins) {
  MakeManager();
  auto panel = OpenLoaded(kBag);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Link("title"), panel->GetSceneObject()->Find("Content/_ST_1005"));
  EXPECT_TRUE(panel->LinkText("title"));
  EXPECT_FALSE(panel->Link("nothing"));
  EXPECT_FALSE(panel->LinkText("nothing"));
  EXPECT_EQ(panel->rectTrans(), nullptr) << "the root has no rectangle";

  // Names are compared as texts: these two collide in a 32-bit string hash.
  auto x = engine::SceneObject::Create("x");
  auto y = engine::SceneObject::Create("y");
  auto widget = engine::SceneObject::Create("w")->AddComponentWith<testing::ProbePanel>(
      [&](testing::ProbePanel& p) { p.compItemList = {{"w34825", x}, {"w96698", y}}; });
  EXPECT_EQ(widget->Link("w34825"), x);
  EXPECT_EQ(widget->Link("w96698"), y);
  EXPECT_FALSE(widget->Link("W34825"));
}

TEST_F(QelUIPanelTest, CloseSelfFadesTurnsInputOffWaitsOnTheGameClockThenCloses) {
  MakeManager();
  auto panel = OpenLoaded(kMain);
  ASSERT_TRUE(panel);
  auto group = panel->GetComponent<engine::CanvasGroup>();
  auto raycaster = panel->GetComponent<engine::GraphicRaycaster>();
  ASSERT_FLOAT_EQ(panel->transDuration, 0.3f);

  // The game clock stopped: neither the fade nor the wait advances.
  E().SetTimeScale(0);
  panel->CloseSelf();
  panel->CloseSelf();  // a second request during the wait
  EXPECT_FALSE(raycaster->Enabled()) << "input is off at once";
  Frames(60);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  EXPECT_TRUE(panel);

  E().SetTimeScale(1);
  // Twelve steps of 0.02 s reach 0.24 s, short of the 0.3 s in transDuration, so the panel is
  // still queued. Five more reach 0.34 s and finish both the fade and the wait.
  Frames(12, 0.02);  // 0.24 s
  EXPECT_GT(group->alpha, 0.0f);
  EXPECT_TRUE(panel);
  EXPECT_EQ(M().Queue().size(), 1u);
  Frames(5, 0.02);  // past 0.3 s
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  EXPECT_TRUE(M().Queue().empty());
  // The entry has left the queue by now, but the object itself may need one more frame to be
  // destroyed.
  Frames(1);
  EXPECT_FALSE(panel);
  EXPECT_EQ(panel.GetRaw()->closes, 1) << "closed once";
}

TEST_F(QelUIPanelTest, CloseSelfWithoutAGroupClosesAtOnceAndAPanelClosedDuringTheWaitIsLeftAlone) {
  MakeManager();
  auto bag = OpenLoaded(kBag);
  ASSERT_TRUE(bag);
  // The bag has no fade group, so its entry is gone when the call returns, with no frame stepped.
  bag->CloseSelf();
  EXPECT_TRUE(M().Queue().empty());

  auto main = OpenLoaded(kMain);
  ASSERT_TRUE(main);
  main->CloseSelf();
  // Closing directly destroys the panel whose routine is still waiting. If that routine lived on
  // and closed by key, it would remove the entry opened next.
  M().CloseUI(kMain);
  M().OpenUI(kMain);  // a new entry for the same key
  Frames(60);
  ASSERT_EQ(M().Queue().size(), 1u) << "the old routine ended with its panel";
  EXPECT_TRUE(M().Queue()[0]->uiPanel);
}

TEST_F(QelUIPanelTest, CloseSelfWithoutAManagerOnlyFades) {
  auto obj = SceneObject::Create("Loose");
  auto group = obj->AddComponent<engine::CanvasGroup>();
  auto panel = obj->AddComponentWith<QelUIPanel>([&](QelUIPanel& p) { p.transGroup = group; });
  Frames(1);
  // Without a manager there is no queue entry to remove, so the panel stays alive after its alpha
  // has reached 0.
  panel->CloseSelf();  // no raycaster and no manager
  Frames(60);
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  EXPECT_TRUE(panel);
}

TEST_F(QelUIPanelTest, CanvasSwitchesLeaveThePanelQueued) {
  MakeManager();
  auto panel = OpenLoaded(kBag);
  ASSERT_TRUE(panel);
  auto canvas = panel->GetComponent<engine::Canvas>();
  panel->DisableCanvas();
  EXPECT_FALSE(canvas->Enabled());
  panel->EnableCanvas();
  EXPECT_TRUE(canvas->Enabled());
  EXPECT_EQ(M().GetPanel(kBag), panel);
}

TEST_F(QelUIPanelTest, EventsRegisterOnceAndStopWithTheWidget) {
  MakeManager();
  auto panel = OpenLoaded(kBag);
  ASSERT_TRUE(panel);
  panel->RegisterEvent(7);
  // Registering the same event twice must not deliver it twice: the list ends with a single 7, and
  // the unregistered 8 does not arrive.
  panel->RegisterEvent(7);
  auto param = std::make_shared<QelIntEventParam>(3);
  panel->SendEvent(7, param);
  panel->SendEvent(8, param);
  Frames(1);
  EXPECT_EQ(panel->events, (std::vector<int>{7}));

  M().CloseUI(kBag);
  Frames(1);
  ASSERT_FALSE(panel);
  EXPECT_FALSE(QelEventManager::Inst()->HasRegistrations(7)) << "unregistered on destroy";
  // Sent after the panel is gone; the raw probe's list must still hold just the 7 from before.
  QelEventManager::Inst()->SendEvent(7, param);
  Frames(1);
  EXPECT_EQ(panel.GetRaw()->events, (std::vector<int>{7}));
  EXPECT_EQ(panel.GetRaw()->closes, 1);
}

TEST_F(QelUIPanelTest, ADestroyedWidgetWithTheBusGoneStillRunsItsCloseHook) {
  MakeManager();
  auto panel = OpenLoaded(kBag);
  ASSERT_TRUE(panel);
  panel->RegisterEvent(9);
  // A destroyed widget unregisters from the event bus. Here the bus goes first, so that step has
  // to do without it and still reach the close hook. The last check would also notice a new bus
  // created along the way.
  E().DestroyImmediate(QelEventManager::GetInstance()->GetSceneObject());
  M().CloseUI(kBag);
  Frames(1);
  EXPECT_EQ(panel.GetRaw()->closes, 1);
  EXPECT_FALSE(QelEventManager::GetInstance());
}

// Records what reaches the OnSetData hook and counts RefreshUI calls, to show that SetData hands
// on its data, null included, without refreshing the widget itself.
class ItemProbe : public BaseItemWidget {
 public:
  std::vector<UIData> got;
  int refreshes = 0;
  void RefreshUI() override { ++refreshes; }

 protected:
  void OnSetData(const UIData& data) override { got.push_back(data); }
};

TEST_F(QelUIPanelTest, ItemWidgetsPassTheirDataToTheHookOnly) {
  auto item = SceneObject::Create("Item")->AddComponent<ItemProbe>();
  auto x = Num(4);
  item->SetData(x);
  item->SetData(nullptr);
  EXPECT_EQ(item->got, (std::vector<UIData>{x, nullptr}));
  EXPECT_EQ(item->refreshes, 0);
}

// No device is taken for a notch screen, whatever its platform or shape, and
// the panel's top inset is the same on every one of them.
TEST_F(QelUIPanelTest, NoDeviceCountsAsANotchScreen) {
  struct Case {
    engine::RuntimePlatform platform;
    int width, height;
  };
  const Case cases[] = {
      {engine::RuntimePlatform::IPhonePlayer, 1125, 2436},  // a notched phone's screen
      {engine::RuntimePlatform::IPhonePlayer, 750, 1334},
      {engine::RuntimePlatform::Android, 1080, 2340},
      {engine::RuntimePlatform::Android, 2340, 1080},
      {engine::RuntimePlatform::LinuxEditor, 1920, 1080},
  };
  MakeManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.platform)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    engine::Device::SetPlatform(c.platform);
    engine::Device::SetScreenSize(c.width, c.height);
    EXPECT_FALSE(NativeInterface::IsNotchScreen());
    if (auto open = Probe(kBag))  // moved, so the re-opening must set the inset again
      open->GetSceneObject()->Find("Content")->GetComponent<engine::RectTransform>()->SetOffsetMax({7, 7});
    // The width doubles as the panel's data, so neighbouring cases need different widths. With
    // equal data the top panel is not opened again, and the offset would stay at the (7, 7) set
    // above.
    M().OpenUI(kBag, 1, Num(c.width));  // new data re-opens the panel
    Settle();
    auto panel = Probe(kBag);
    ASSERT_TRUE(panel);
    auto content = panel->GetSceneObject()->Find("Content")->GetComponent<engine::RectTransform>();
    EXPECT_FLOAT_EQ(content->OffsetMax().x, 0);
    EXPECT_FLOAT_EQ(content->OffsetMax().y, -64);
  }
}

}  // namespace
}  // namespace qel
