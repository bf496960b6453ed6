// The update screen of the scene "VersionUpdate": one state line, a progress
// bar and a one-button message box, driven only by the events 1004-1007 of the
// event bus. On 1006 it loads the scene "Starter".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/QelEventManager.h"
#include "platform/engine/Ui.h"

namespace qel {

class UIVersionManager : public engine::Component {
 public:
  // Scene references, set when the scene is built.
  engine::Ref<engine::Text> mStateText;
  engine::Ref<engine::Image> progressImage;
  engine::Ref<engine::SceneObject> bar;
  engine::Ref<engine::SceneObject> messageBox;
  engine::Ref<engine::Text> msgText;
  engine::Ref<engine::Button> confirmBtn;
  engine::Ref<engine::Text> btnText;

  // "正在更新资源 (3.00M)" for a total of 3145728 bytes.
  static std::string FormatSizeText(std::int64_t totalUpdateSize);
  // Builds the screen's objects under `parent` and a wired UIVersionManager.
  static engine::Ref<UIVersionManager> BuildScreen(const engine::Ref<engine::SceneObject>& parent = {});

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  void OnStarted() override;

 private:
  void OnEvent(int eventID, const QelEventParamPtr& param);
  void ShowMsg(const std::string& msg, const std::string& btnText, std::function<void()> btnCallback);
  void HideMsg();
  void SetActive(const engine::Ref<engine::SceneObject>& o, bool on);

  std::function<void()> btnCallback;
  static constexpr float M = 1048576.0f;
};

}  // namespace qel
