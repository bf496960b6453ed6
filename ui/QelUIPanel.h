// A whole panel run by the panel manager: holds the panel's data, fills its
// static texts (objects named "_ST..._<language id>") from the language table
// each time it opens, lowers its content area by a fixed top inset, and closes
// itself through the manager, fading out first when it has a canvas group.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"
#include "ui/QelUIWidget.h"
#include "ui/UIConfigs.h"

namespace qel {

class QelUIPanel : public QelUIWidget {
 public:
  // Fades out when the panel closes itself; without it the panel closes at once.
  engine::Ref<engine::CanvasGroup> transGroup;
  // The content area that receives the top inset.
  engine::Ref<engine::RectTransform> contentRoot;
  // Seconds of game time for the fade and the close delay.
  float transDuration = 0.3f;

  // Written by the panel manager.
  std::int32_t uiKey = 0;
  UILayer PanelLayer = UILayer::Panel;
  std::int32_t Signature = 1;

  // How far the content area's top edge lies below its anchors.
  static constexpr float kTopInset = 64.0f;

  void SetData(UIData data = nullptr);
  void OpenUI(UIData data = nullptr);
  const UIData& GetData() const { return data; }
  void CloseSelf();
  void EnableCanvas();
  void DisableCanvas();
  void ActiveUI() {}

  // The template fields of a panel (the widget's, "transGroup", "contentRoot",
  // "transDuration"), for panel kinds derived for a game.
  static std::vector<engine::TemplateField> PanelFields();

 protected:
  void OnStarted() override;
  void OnDestroyed() override;
  virtual void OnOpen() {}

  UIData data;

 private:
  void FillStaticTexts();
  engine::Routine CloseAfterFade();

  // Keyed by the text's address; the Ref keeps the memory the key names.
  std::map<const engine::Text*, std::pair<engine::Ref<engine::Text>, std::int32_t>> staticTextDict;
};

// Device screen queries.
class NativeInterface {
 public:
  static bool IsNotchScreen() { return false; }
};

}  // namespace qel
