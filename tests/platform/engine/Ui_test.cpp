#include <gtest/gtest.h>

#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

TEST_F(EngineTest, AThrowingListenerIsLoggedAndTheOthersOfTheEventStillRun) {
  auto o = SceneObject::Create("ui");
  auto toggle = o->AddComponent<Toggle>();
  auto slider = o->AddComponent<Slider>();
  auto input = o->AddComponent<InputField>();
  auto scroll = o->AddComponent<ScrollRect>();
  auto button = o->AddComponent<Button>();
  std::vector<std::string> heard;
  toggle->onValueChanged.AddListener([](bool) { throw std::runtime_error("toggle listener fault"); });
  toggle->onValueChanged.AddListener([&](bool on) { heard.push_back(on ? "on" : "off"); });
  slider->onValueChanged.AddListener([](float) { throw std::runtime_error("slider listener fault"); });
  slider->onValueChanged.AddListener([&](float v) { heard.push_back("slider " + std::to_string(static_cast<int>(v))); });
  input->onValueChanged.AddListener([](const std::string&) { throw std::runtime_error("input listener fault"); });
  input->onValueChanged.AddListener([&](const std::string& t) { heard.push_back("input " + t); });
  input->onEndEdit.AddListener([&](const std::string& t) { heard.push_back("end " + t); });
  scroll->onValueChanged.AddListener([](Vec2) { throw std::runtime_error("scroll listener fault"); });
  scroll->onValueChanged.AddListener([&](Vec2 p) { heard.push_back("scroll " + std::to_string(p.y)); });
  button->AddListener([] { throw std::runtime_error("click listener fault"); });
  button->onClick.AddListener([&] { heard.push_back("click"); });

  toggle->SetIsOn(true);
  toggle->SetIsOn(true);  // no change, no event
  slider->SetRange(0, 10);
  slider->wholeNumbers = true;
  slider->SetValue(3.6f);
  input->SetText("abc");
  input->EndEdit();
  scroll->SetNormalizedPosition({0, 2});
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(heard, (std::vector<std::string>{"on", "slider 4", "input abc", "end abc", "scroll 1.000000", "click"}));
  for (const char* fault : {"toggle listener fault", "slider listener fault", "input listener fault",
                            "scroll listener fault", "click listener fault"})
    EXPECT_TRUE(Logs().Contains(LogType::Exception, fault)) << fault;
}

TEST_F(EngineTest, ValueControlsKeepTheirValuesInRange) {
  auto o = SceneObject::Create("ui");
  auto slider = o->AddComponent<Slider>();
  slider->SetRange(-2, 2);
  struct Case {
    float set, want, normalized;
  };
  for (const Case& c : {Case{5, 2, 1}, Case{-9, -2, 0}, Case{1, 1, 0.75f}, Case{NAN, -2, 0}}) {
    slider->SetValue(c.set);
    EXPECT_FLOAT_EQ(slider->Value(), c.want);
    EXPECT_FLOAT_EQ(slider->NormalizedValue(), c.normalized);
  }
  slider->SetNormalizedValue(0.5f);
  EXPECT_FLOAT_EQ(slider->Value(), 0);
  auto rect = o->AddComponent<RectTransform>();
  rect->sizeDelta = {200, 100};
  rect->pivot = {0.25f, 0.5f};
  EXPECT_EQ(rect->GetRect(), (Rect{-50, -50, 200, 100}));
}

TEST_F(EngineTest, TypewriterRevealsOneLetterPerFrameAndCompletesOnce) {
  auto o = SceneObject::Create("line");
  auto text = o->AddComponent<Text>();
  auto typer = o->AddComponent<TypewriterText>();
  int completed = 0, done = 0;
  typer->onComplete.AddListener([&] { ++completed; });
  typer->TypeText("h\xC3\xA9llo", [&] { ++done; });  // five letters, six bytes
  EXPECT_EQ(text->GetText(), "");
  EXPECT_TRUE(typer->IsSkippable());
  Frames(2);
  EXPECT_EQ(text->GetText(), "h\xC3\xA9");
  Frames(2);
  EXPECT_EQ(completed, 0);
  Frames(1);
  EXPECT_EQ(text->GetText(), "h\xC3\xA9llo");
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(typer->IsSkippable());
  Frames(3);
  EXPECT_EQ(completed, 1);

  typer->TypeText("skip me");
  Frames(1);
  EXPECT_EQ(typer->VisibleText(), "s");
  typer->Skip();
  EXPECT_EQ(text->GetText(), "skip me");
  EXPECT_EQ(completed, 2);
  typer->Skip();  // nothing left to skip
  EXPECT_EQ(completed, 2);

  typer->skippable = false;
  typer->TypeText("locked");
  typer->Skip();
  EXPECT_EQ(text->GetText(), "");
  typer->SetText("shown");
  EXPECT_EQ(text->GetText(), "shown");
  EXPECT_FALSE(typer->IsTyping());
  EXPECT_EQ(completed, 2);
}

}  // namespace

namespace {

TEST_F(EngineTest, ADestroyedComponentDropsItsListeners) {
  auto o = SceneObject::Create("ui");
  auto button = o->AddComponent<Button>();
  auto slider = o->AddComponent<Slider>();
  auto typer = o->AddComponent<TypewriterText>();
  auto held = std::make_shared<int>(0);
  button->AddListener([held] {});
  slider->onValueChanged.AddListener([held](float) {});
  typer->TypeText("abc", [held] {});
  EXPECT_EQ(held.use_count(), 4);
  E().DestroyImmediate(o);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(button->ListenerCount(), 0);
}

}  // namespace
