#include <gtest/gtest.h>

#include "content/update/UIVersionManager.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class UpdateScreen : public qel::testing::EngineTest {
 protected:
  Ref<UIVersionManager> screen;
  bool starterLoaded = false;
  void SetUp() override {
    EngineTest::SetUp();
    E().RegisterScene("VersionUpdate", [this] { screen = UIVersionManager::BuildScreen(); });
    E().RegisterScene("Starter", [this] { starterLoaded = true; });
    E().LoadSceneNow("VersionUpdate");
    Frames(1);
  }
  QelEventManager* Bus() { return QelEventManager::Inst(); }
  void State(const std::shared_ptr<OnVersionStateParam>& p) { Bus()->SendEvent(EventID::Event_OnVersionState, p); }
  void Progress(std::int64_t total, std::int64_t done) {
    auto p = std::make_shared<OnUpdateProgressParam>();
    p->totalUpdateSize = total;
    p->nowUpdatedSize = done;
    Bus()->SendEvent(EventID::Event_OnUpdateProgress, p);
  }
  void Box(const std::string& msg, const std::string& btn, std::function<void()> cb) {
    auto p = std::make_shared<OnVersionMsgBoxParam>();
    p->msg = msg;
    p->btnText = btn;
    p->callback = std::move(cb);
    Bus()->SendEvent(EventID::Event_OnVersionMsgBox, p);
  }
  std::string StateText() { return screen->mStateText->GetText(); }
};

TEST(UpdateScreenSizeText, FormatsTotalWithUnit) {
  struct Case {
    std::int64_t total;
    const char* text;
  };
  const Case cases[] = {
      {3145728, "正在更新资源 (3.00M)"}, {1048576, "正在更新资源 (1024.00K)"}, {1048577, "正在更新资源 (1.00M)"},
      {512000, "正在更新资源 (500.00K)"}, {1536, "正在更新资源 (1.50K)"},    {0, "正在更新资源 (0.00K)"},
      {-5022, "正在更新资源 (0.00K)"},  // a negative declared size shows as nothing
  };
  for (const auto& c : cases) EXPECT_EQ(UIVersionManager::FormatSizeText(c.total), c.text) << c.total;
}

TEST_F(UpdateScreen, StartsHiddenAndShowsStateThenProgress) {
  EXPECT_FALSE(screen->bar->ActiveSelf());
  EXPECT_FALSE(screen->messageBox->ActiveSelf());
  auto s = std::make_shared<OnVersionStateParam>();
  s->state = "检查版本";
  State(s);
  Frames(1);
  EXPECT_EQ(StateText(), "检查版本");
  Progress(2048, 512);
  Frames(1);
  EXPECT_TRUE(screen->bar->ActiveSelf());
  EXPECT_EQ(StateText(), "正在更新资源 (2.00K)");
  EXPECT_FLOAT_EQ(screen->progressImage->FillAmount(), 0.25f);
  s->state = "校验资源";
  State(s);
  Frames(1);
  EXPECT_FALSE(screen->bar->ActiveSelf());
  EXPECT_EQ(StateText(), "校验资源");
}

TEST_F(UpdateScreen, FillIsFullForEmptyTotalAndClamped) {
  Progress(0, 0);
  Frames(1);
  EXPECT_FLOAT_EQ(screen->progressImage->FillAmount(), 1.0f);
  Progress(100, 250);
  Frames(1);
  EXPECT_FLOAT_EQ(screen->progressImage->FillAmount(), 1.0f);
  Progress(100, -5);
  Frames(1);
  EXPECT_FLOAT_EQ(screen->progressImage->FillAmount(), 0.0f);
}

TEST_F(UpdateScreen, PressHidesBoxBeforeNewestCallbackRuns) {
  std::vector<std::string> ran;
  Box("old", "A", [&] { ran.push_back("old"); });
  Box("网络错误", "重试", [&] {
    ran.push_back(screen->messageBox->ActiveSelf() ? "new-while-open" : "new-after-hide");
    Box("again", "B", [] {});
  });
  Frames(1);
  EXPECT_TRUE(screen->messageBox->ActiveSelf());
  EXPECT_EQ(screen->msgText->GetText(), "网络错误");
  EXPECT_EQ(screen->btnText->GetText(), "重试");
  ASSERT_TRUE(screen->confirmBtn->Press());
  EXPECT_EQ(ran, (std::vector<std::string>{"new-after-hide"}));
  EXPECT_FALSE(screen->messageBox->ActiveSelf());
  Frames(1);  // the box the callback sent shows in the next delivery
  EXPECT_TRUE(screen->messageBox->ActiveSelf());
  EXPECT_EQ(screen->msgText->GetText(), "again");
}

TEST_F(UpdateScreen, WrongParameterIsIgnored) {
  Bus()->SendEvent(EventID::Event_OnVersionState, std::make_shared<OnUpdateProgressParam>());
  Bus()->SendEvent(EventID::Event_OnVersionMsgBox, nullptr);
  Frames(1);
  EXPECT_EQ(StateText(), "");
  EXPECT_FALSE(screen->messageBox->ActiveSelf());
}

TEST_F(UpdateScreen, EndEventLoadsStarterAndUnregisters) {
  Bus()->SendEvent(EventID::Event_OnUpdateEnd);
  Frames(2);
  EXPECT_TRUE(starterLoaded);
  EXPECT_FALSE(screen);
  for (int id = 1004; id <= 1007; ++id) EXPECT_FALSE(Bus()->HasRegistrations(id)) << id;
}

}  // namespace
