// The anti-addiction gate of the first scene: initialises the kit, starts it
// with the device identity 0.3 s later (again on code 9002) and, on code 500,
// reports entering the game and loads "VersionUpdate". Calls the kit makes after
// the player was let in, or after the gate's object is gone, are ignored.
#pragma once

#include <string>

#include "platform/engine/SceneObject.h"
#include "platform/sdk/AntiAddictionKit.h"

namespace qel {

class AddictionController : public engine::Component {
 public:
  // The kit's client identifier (a setting).
  static std::string ClientId();

 protected:
  void OnStarted() override;

 private:
  engine::Routine DelayStartup();
  void OnMessage(const sdk::AntiAddictionResult& result);
  void OnException(const std::string& text);

  std::shared_ptr<sdk::AntiAddictionKit> _kit;
  bool _letIn = false;
};

}  // namespace qel
