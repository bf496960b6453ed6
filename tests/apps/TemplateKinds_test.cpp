// A panel shipped as content holds every component kind of the system and of
// the stand-in's UI: packed by the qel-pack program, loaded through the
// bundle index, and each field of each kind restored.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "content/address/QelAssetUpdateUI.h"
#include "content/bundles/QelResMgr.h"
#include "host/GameObjectLuaBridge.h"
#include "host/QelCameraController.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Animation.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Layout.h"
#include "platform/engine/Device.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"
#include "ui/BaseItemWidget.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/LoaderRotation.h"
#include "ui/QelHFillBar.h"
#include "ui/QelUIPanel.h"
#include "ui/UiTemplateKinds.h"

using namespace qel;
using namespace qel::engine;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPanel = R"({"name": "Kinds", "id": 1,
  "components": [
    {"kind": "Canvas", "id": 2, "fields": {"overrideSorting": true, "sortingOrder": 7}},
    {"kind": "CanvasGroup", "id": 3, "fields": {"alpha": 0.5, "interactable": false, "blocksRaycasts": false}},
    {"kind": "GraphicRaycaster", "id": 4},
    {"kind": "QelUIPanel", "id": 5, "fields": {"compItemList": [{"Name": "title", "Obj": {"ref": 10}}],
                                              "transGroup": {"ref": 3}, "contentRoot": {"ref": 21},
                                              "transDuration": 0.25}},
    {"kind": "GameObjectLuaBridge", "id": 6, "fields": {"Links": [{"Name": "title", "Widget": {"ref": 10}}]}}],
  "children": [
    {"name": "Title", "id": 10, "components": [
      {"kind": "Text", "id": 12, "fields": {"text": "标题", "fontSize": 30, "color": [1, 0, 0, 1]}},
      {"kind": "QelUIWidget", "id": 13, "fields": {"compItemList": [{"Name": "self", "Obj": {"ref": 10}}]}}]},
    {"name": "Content", "id": 20, "components": [
      {"kind": "RectTransform", "id": 21, "fields": {"anchoredPosition": [1, 2], "sizeDelta": [300, 400],
                                                   "anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0.25, 0.75]}}]},
    {"name": "List", "id": 30, "components": [
      {"kind": "RectTransform", "id": 31, "fields": {"sizeDelta": [200, 300]}},
      {"kind": "ScrollRect", "id": 32, "fields": {"content": {"ref": 41}, "horizontal": false, "vertical": true,
                                                 "normalizedPosition": [0, 1]}},
      {"kind": "DynamicScrollView", "id": 33, "fields": {
        "prefab": {"template": {"name": "Cell", "id": 1, "components": [
          {"kind": "RectTransform", "fields": {"sizeDelta": [100, 50]}}, {"kind": "DynamicScrollViewCell"},
          {"kind": "BaseItemWidget", "fields": {"compItemList": [{"Name": "me", "Obj": {"ref": 1}}]}}]}},
        "itemWidth": 100, "itemHeight": 50, "ySpacing": 4, "xSpacing": 2, "xStartOffset": 3,
        "alignCenter": true, "AddWidth": 5, "additionalRender": 1}}],
     "children": [{"name": "Items", "id": 40, "components": [{"kind": "RectTransform", "id": 41}]}]},
    {"name": "Press", "id": 50, "components": [
      {"kind": "RectTransform", "id": 51, "fields": {"sizeDelta": [80, 30]}},
      {"kind": "Button", "id": 52, "fields": {"interactable": true}},
      {"kind": "Image", "id": 53, "fields": {"fillAmount": 0.3, "color": [0, 1, 0, 1]}},
      {"kind": "CommonButton", "id": 54, "fields": {"mLabel": {"ref": 12}, "button": {"ref": 52}, "clicker": {"ref": 51}}}]},
    {"name": "Loader", "components": [{"kind": "LoaderRotation", "fields": {"rotateSpeed": -90}}]},
    {"name": "Bar", "id": 70, "components": [
      {"kind": "RectTransform", "id": 72, "fields": {"sizeDelta": [120, 10]}},
      {"kind": "QelHFillBar", "fields": {"mBackground": {"ref": 72}, "mFill": {"ref": 74}}}],
     "children": [{"name": "Fill", "components": [{"kind": "RectTransform", "id": 74, "fields": {"sizeDelta": [0, 10]}}]}]},
    {"name": "Item", "components": [
      {"kind": "BaseItemWidget", "fields": {"compItemList": [{"Name": "bar", "Obj": {"ref": 70}}]}}]}]})";

int Pack(const fs::path& content, const fs::path& layout, const fs::path& packaged, std::string& out) {
  const std::string cmd = std::string(QEL_BINARY_DIR) + "/apps/qel-pack --content " + content.string() +
                          " --layout " + layout.string() + " --packaged " + packaged.string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[1024];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TemplateKinds : public qel::testing::EngineTest {
 protected:
  Ref<SceneObject> PackAndLoad(const std::string& panel) {
    RegisterUiTemplateKinds();
    GameObjectLuaBridge::RegisterKind();
    const fs::path content = _dir.Path() / "content", layout = _dir.Path() / "layout.json";
    fs::create_directories(content / "UI");
    std::ofstream(content / "UI" / "Kinds.template.json") << panel;
    std::ofstream(layout) << R"({"game": "kinds", "version": "1.0.0", "asset_date": "2024-01-01",
                               "bundles": [{"name": "ui", "assets": ["UI/"]}]})";
    std::string out;
    EXPECT_EQ(Pack(content, layout, Device::PersistentDataPath(), out), 0) << out;
    return QelResMgr::Inst()->Instantiate("UI/Kinds");
  }
  template <class T>
  static Ref<T> On(const Ref<SceneObject>& root, std::string_view path) {
    auto obj = path.empty() ? root : root->Find(path);
    return obj ? obj->GetComponent<T>() : Ref<T>();
  }
};

TEST_F(TemplateKinds, EveryKindIsPackedAndRestoredWithItsFields) {
  auto root = PackAndLoad(kPanel);
  ASSERT_TRUE(root);
  auto title = root->Find("Title");
  auto content = On<RectTransform>(root, "Content");
  auto items = On<RectTransform>(root, "List/Items");
  ASSERT_TRUE(title && content && items);

  auto canvas = On<Canvas>(root, "");
  ASSERT_TRUE(canvas);
  EXPECT_TRUE(canvas->overrideSorting);
  EXPECT_EQ(canvas->sortingOrder, 7);
  auto group = On<CanvasGroup>(root, "");
  ASSERT_TRUE(group);
  EXPECT_FLOAT_EQ(group->alpha, 0.5f);
  EXPECT_FALSE(group->interactable);
  EXPECT_FALSE(group->blocksRaycasts);
  EXPECT_TRUE(On<GraphicRaycaster>(root, ""));

  auto panel = On<QelUIPanel>(root, "");
  ASSERT_TRUE(panel);
  ASSERT_EQ(panel->compItemList.size(), 1u);
  EXPECT_EQ(panel->compItemList[0].Name, "title");
  EXPECT_EQ(panel->compItemList[0].Obj, title);
  EXPECT_EQ(panel->transGroup, group);
  EXPECT_EQ(panel->contentRoot, content);
  EXPECT_FLOAT_EQ(panel->transDuration, 0.25f);

  auto bridge = On<GameObjectLuaBridge>(root, "");
  ASSERT_TRUE(bridge);
  ASSERT_EQ(bridge->Links.size(), 1u);
  EXPECT_EQ(bridge->Links[0].Name, "title");
  EXPECT_EQ(bridge->Links[0].Widget, title);

  auto text = On<Text>(root, "Title");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetText(), "标题");
  EXPECT_EQ(text->fontSize, 30);
  EXPECT_FLOAT_EQ(text->color.r, 1.0f);
  auto widget = On<QelUIWidget>(root, "Title");
  ASSERT_TRUE(widget && widget->compItemList.size() == 1u);
  EXPECT_EQ(widget->compItemList[0].Obj, title);

  EXPECT_FLOAT_EQ(content->anchoredPosition.x, 1.0f);
  EXPECT_FLOAT_EQ(content->anchoredPosition.y, 2.0f);
  EXPECT_FLOAT_EQ(content->sizeDelta.y, 400.0f);
  EXPECT_FLOAT_EQ(content->anchorMax.x, 1.0f);
  EXPECT_FLOAT_EQ(content->pivot.x, 0.25f);
  EXPECT_FLOAT_EQ(content->pivot.y, 0.75f);

  auto scroll = On<ScrollRect>(root, "List");
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->content, items);
  EXPECT_FALSE(scroll->horizontal);
  EXPECT_TRUE(scroll->vertical);
  EXPECT_FLOAT_EQ(scroll->normalizedPosition.y, 1.0f);
  auto list = On<DynamicScrollView>(root, "List");
  ASSERT_TRUE(list);
  EXPECT_FLOAT_EQ(list->itemWidth, 100.0f);
  EXPECT_FLOAT_EQ(list->itemHeight, 50.0f);
  EXPECT_FLOAT_EQ(list->ySpacing, 4.0f);
  EXPECT_FLOAT_EQ(list->xSpacing, 2.0f);
  EXPECT_FLOAT_EQ(list->xStartOffset, 3.0f);
  EXPECT_TRUE(list->alignCenter);
  EXPECT_EQ(list->AddWidth, 5);
  EXPECT_EQ(list->additionalRender, 1);
  ASSERT_TRUE(list->prefab);
  EXPECT_EQ(list->prefab->Root().name, "Cell");
  // The inline cell template works as the list's cells.
  std::vector<int> filled;
  list->OnFill = [&](int index, const Ref<SceneObject>& cell) {
    filled.push_back(index);
    auto item = cell->GetComponent<BaseItemWidget>();
    ASSERT_TRUE(item && item->compItemList.size() == 1u);
    EXPECT_EQ(item->compItemList[0].Obj, cell) << "the cell's references point into the cell";
  };
  list->InitData(3);
  Frames(1);
  EXPECT_EQ(filled, (std::vector<int>{0, 1, 2}));

  auto press = On<Button>(root, "Press");
  auto image = On<Image>(root, "Press");
  auto clicker = On<RectTransform>(root, "Press");
  auto button = On<CommonButton>(root, "Press");
  ASSERT_TRUE(press && image && clicker && button);
  EXPECT_TRUE(press->interactable);
  EXPECT_FLOAT_EQ(image->FillAmount(), 0.3f);
  EXPECT_FLOAT_EQ(image->color.g, 1.0f);
  EXPECT_EQ(button->mLabel, text);
  Frames(1);  // the button wires its clicks when it starts
  int clicks = 0;
  button->onClick->AddListener([&] { ++clicks; });
  press->Press();
  EXPECT_EQ(clicks, 1) << "the engine button was wired";
  ASSERT_NE(clicker->OffsetMin().x, 0.0f);
  button->OnPointerDown({});
  EXPECT_FLOAT_EQ(clicker->OffsetMin().x, 0.0f) << "the clicker rectangle was wired";

  auto loader = On<LoaderRotation>(root, "Loader");
  ASSERT_TRUE(loader);
  EXPECT_FLOAT_EQ(loader->rotateSpeed, -90.0f);
  auto bar = On<QelHFillBar>(root, "Bar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->mBackground, On<RectTransform>(root, "Bar"));
  EXPECT_EQ(bar->mFill, On<RectTransform>(root, "Bar/Fill"));
  auto item = On<BaseItemWidget>(root, "Item");
  ASSERT_TRUE(item && item->compItemList.size() == 1u);
  EXPECT_EQ(item->compItemList[0].Obj, root->Find("Bar"));
}

constexpr const char* kStandInKinds = R"({"name": "Kinds", "children": [
  {"name": "Scaler", "components": [{"kind": "CanvasScaler", "fields": {"referenceResolution": [1080, 1920], "matchWidthOrHeight": 0.5}}]},
  {"name": "Group", "components": [{"kind": "ToggleGroup", "fields": {"allowSwitchOff": true}}]},
  {"name": "Raw", "components": [{"kind": "RawImage", "fields": {"texture": "bg", "uvRect": [0, 0.5, 1, 0.5], "color": [1, 0, 0], "raycastTarget": false, "maskable": false}}]},
  {"name": "Input", "components": [{"kind": "InputField", "fields": {"text": "名字", "interactable": false}}]},
  {"name": "Bar", "components": [{"kind": "Scrollbar", "fields": {"value": 0.25, "size": 0.5}}]},
  {"name": "Check", "components": [{"kind": "Toggle", "fields": {"isOn": true, "interactable": false}}]},
  {"name": "Volume", "components": [{"kind": "Slider", "fields": {"minValue": 1, "maxValue": 9, "value": 3, "wholeNumbers": true, "interactable": false}}]},
  {"name": "Sound", "components": [{"kind": "AudioSource"}]},
  {"name": "Story", "components": [{"kind": "TypewriterText", "fields": {"skippable": false, "text": "从前"}}]},
  {"name": "Grid", "components": [{"kind": "GridLayoutGroup", "fields": {"padding": [1, 2, 3, 4], "childAlignment": 4, "cellSize": [50, 60], "spacing": [5, 6], "startCorner": 3, "startAxis": 1, "constraint": 1, "constraintCount": 3}}]},
  {"name": "Row", "components": [{"kind": "HorizontalLayoutGroup", "fields": {"padding": [7, 0, 0, 0], "spacing": 8, "reverseArrangement": true}}]},
  {"name": "Column", "components": [{"kind": "VerticalLayoutGroup", "fields": {"spacing": 9, "childAlignment": 1}}]},
  {"name": "Fit", "components": [{"kind": "ContentSizeFitter", "fields": {"horizontalFit": 2, "verticalFit": 1}}]},
  {"name": "Anim", "components": [{"kind": "Animator", "fields": {"speed": 2}}, {"kind": "LegacyAnimation", "fields": {"playAutomatically": false}}]},
  {"name": "Cam", "components": [{"kind": "Camera", "fields": {"orthographic": false, "orthographicSize": 7}}]},
  {"name": "Sized", "components": [{"kind": "Camera"}, {"kind": "QelCameraController"}]},
  {"name": "Progress", "id": 1, "components": [{"kind": "Image", "id": 2}, {"kind": "QelAssetUpdateUI", "fields": {"mProgressImage": {"ref": 2}}}]},
  {"name": "Memory", "components": [{"kind": "Text", "id": 3}, {"kind": "LuaMemoryDebuger", "fields": {"mText": {"ref": 3}}}]}]})";

TEST_F(TemplateKinds, TheStandInsKindsAreRestoredWithTheirFields) {
  auto root = PackAndLoad(kStandInKinds);
  ASSERT_TRUE(root);
  auto scaler = On<CanvasScaler>(root, "Scaler");
  ASSERT_TRUE(scaler);
  EXPECT_EQ(scaler->referenceResolution, (Vec2{1080, 1920}));
  EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, 0.5f);
  ASSERT_TRUE(On<ToggleGroup>(root, "Group"));
  EXPECT_TRUE(On<ToggleGroup>(root, "Group")->allowSwitchOff);
  auto raw = On<RawImage>(root, "Raw");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->texture, "bg");
  EXPECT_EQ(raw->uvRect, (Rect{0, 0.5f, 1, 0.5f}));
  EXPECT_FLOAT_EQ(raw->color.g, 0.0f);
  EXPECT_FALSE(raw->raycastTarget);
  EXPECT_FALSE(raw->maskable);
  auto input = On<InputField>(root, "Input");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->text, "名字");
  EXPECT_FALSE(input->interactable);
  auto bar = On<Scrollbar>(root, "Bar");
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->value, 0.25f);
  EXPECT_FLOAT_EQ(bar->size, 0.5f);
  auto check = On<Toggle>(root, "Check");
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->isOn);
  EXPECT_FALSE(check->interactable);
  auto volume = On<Slider>(root, "Volume");
  ASSERT_TRUE(volume);
  EXPECT_FLOAT_EQ(volume->value, 3.0f);
  EXPECT_FLOAT_EQ(volume->minValue, 1.0f);
  EXPECT_FLOAT_EQ(volume->maxValue, 9.0f);
  EXPECT_TRUE(volume->wholeNumbers);
  EXPECT_FALSE(volume->interactable);
  EXPECT_TRUE(On<AudioSource>(root, "Sound"));
  auto story = On<TypewriterText>(root, "Story");
  ASSERT_TRUE(story);
  EXPECT_FALSE(story->skippable);
  EXPECT_EQ(story->FullText(), "从前");
  auto grid = On<GridLayoutGroup>(root, "Grid");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->padding, (Padding{1, 2, 3, 4}));
  EXPECT_EQ(static_cast<int>(grid->childAlignment), 4);
  EXPECT_EQ(grid->cellSize, (Vec2{50, 60}));
  EXPECT_EQ(grid->spacing, (Vec2{5, 6}));
  EXPECT_EQ(grid->startCorner, GridLayoutGroup::Corner::LowerRight);
  EXPECT_EQ(grid->startAxis, GridLayoutGroup::Axis::Vertical);
  EXPECT_EQ(grid->constraint, GridLayoutGroup::Constraint::FixedColumnCount);
  EXPECT_EQ(grid->constraintCount, 3);
  auto row = On<HorizontalLayoutGroup>(root, "Row");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->padding, (Padding{7, 0, 0, 0}));
  EXPECT_FLOAT_EQ(row->spacing, 8.0f);
  EXPECT_TRUE(row->reverseArrangement);
  auto column = On<VerticalLayoutGroup>(root, "Column");
  ASSERT_TRUE(column);
  EXPECT_FLOAT_EQ(column->spacing, 9.0f);
  EXPECT_EQ(static_cast<int>(column->childAlignment), 1);
  auto fit = On<ContentSizeFitter>(root, "Fit");
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->horizontalFit, ContentSizeFitter::FitMode::PreferredSize);
  EXPECT_EQ(fit->verticalFit, ContentSizeFitter::FitMode::MinSize);
  ASSERT_TRUE(On<Animator>(root, "Anim") && On<LegacyAnimation>(root, "Anim"));
  EXPECT_FLOAT_EQ(On<Animator>(root, "Anim")->speed, 2.0f);
  EXPECT_FALSE(On<LegacyAnimation>(root, "Anim")->playAutomatically);
  auto cam = On<Camera>(root, "Cam");
  ASSERT_TRUE(cam);
  EXPECT_FALSE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 7.0f);
  ASSERT_TRUE(On<QelCameraController>(root, "Sized"));
  EXPECT_EQ(QelCameraController::gameCamera, On<Camera>(root, "Sized")) << "the controller took its object's camera";
  // The progress view is a service: its object takes the service's name.
  auto progress = QelAssetUpdateUI::GetInstance();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->GetSceneObject()->Parent(), root);
  EXPECT_EQ(progress->mProgressImage, progress->GetSceneObject()->GetComponent<Image>());
  auto memory = On<LuaMemoryDebuger>(root, "Memory");
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->mText, On<Text>(root, "Memory"));
}

TEST_F(TemplateKinds, ABadInlineTemplateIsRefusedWhenPacked) {
  struct Case {
    const char* prefab;
    const char* why;
  };
  const Case cases[] = {
      {R"({"template": {"components": []}})", "needs a \"name\""},
      {R"({"template": {"name": "Cell", "components": [{"kind": "Text", "fields": {"x": {"ref": 99}}}]}})",
       "id 99"},
      {R"({"template": {"name": "Cell"}, "extra": 1})", "template"},
      {R"("Cell")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefab);
    const std::string panel = std::string(R"({"name": "P", "components": [{"kind": "DynamicScrollView", "fields": {"prefab": )") +
                              c.prefab + "}}]}";
    std::string error;
    auto parsed = Template::Parse("P", panel, error);
    if (c.why) {
      EXPECT_FALSE(parsed);
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
    } else {
      // Well-formed text, a value of the wrong shape: refused when copied.
      ASSERT_TRUE(parsed) << error;
      RegisterUiTemplateKinds();
      EXPECT_FALSE(parsed->Instantiate());
    }
  }
}

}  // namespace
