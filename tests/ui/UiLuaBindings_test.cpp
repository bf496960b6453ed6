#include "ui/UiLuaBindings.h"

#include <gtest/gtest.h>

#include <map>

#include "content/QelResMgr.h"
#include "core/QelSettings.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Assets.h"
#include "host/LuaHostFixture.h"
#include "ui/BadWordsDetection.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/QelHFillBar.h"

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
    RegisterUiLuaBindings();
    const std::string list = "bad\n";
    assets["Data/BadWords"] = Ref<Object>(
        std::make_shared<TextAsset>("BadWords", AssetBytes(std::vector<std::uint8_t>(list.begin(), list.end()))));
    StartHost();
  }
  void TearDown() override {
    BadWordsDetection::Reset();
    QelSettings::Unload();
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
}

}  // namespace
