// The panel table: which content address holds each panel's template and on
// which UI layer the panel lives, by panel key. Entries are added once and
// kept for the whole run; a key registered twice keeps its first entry.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qel {

// The four UI layers; each is its own range of drawing orders.
enum class UILayer : std::int32_t { Panel = 0, Constant = 1, Popup = 2, Highest = 3 };

struct UIConfig {
  UIConfig(std::int32_t uiKey, std::string uiResName, UILayer uiLayer = UILayer::Panel)
      : uiKey(uiKey), uiResName(std::move(uiResName)), uiLayer(uiLayer) {}

  std::int32_t uiKey;
  std::string uiResName;  // content address of the panel's template
  UILayer uiLayer;
};

class UIConfigs {
 public:
  // The registration of the key, or null. The pointer stays valid for the run.
  static const UIConfig* GetUIConfig(std::int32_t uiKey);

 protected:
  // Panels are game content: the code that brings them in derives from this
  // class to register them. False (logged) when the key is already taken.
  static bool AddUIConfig(const UIConfig& uiConfig);

 private:
  static std::unordered_map<std::int32_t, UIConfig>& dataDict();
};

}  // namespace qel
