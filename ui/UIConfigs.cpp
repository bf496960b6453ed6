/*
 * Keeps panel registrations in one table that is built on first use, so they can be added before
 * anything else has touched it.
 */
#include "ui/UIConfigs.h"

#include "platform/engine/Log.h"

namespace qel {

std::unordered_map<std::int32_t, UIConfig>& UIConfigs::dataDict() {
  // Node-based, so the pointers GetUIConfig hands out survive later additions.
  static std::unordered_map<std::int32_t, UIConfig> table;
  return table;
}

const UIConfig* UIConfigs::GetUIConfig(std::int32_t uiKey) {
  auto& table = dataDict();
  auto it = table.find(uiKey);
  return it == table.end() ? nullptr : &it->second;
}

bool UIConfigs::AddUIConfig(const UIConfig& uiConfig) {
  // try_emplace leaves an existing entry untouched, so pointers already handed out keep showing
  // the same data.
  if (!dataDict().try_emplace(uiConfig.uiKey, uiConfig).second) {
    engine::Log::Error("UIConfig " + std::to_string(uiConfig.uiKey) + " is already registered");
    return false;
  }
  return true;
}

}  // namespace qel
