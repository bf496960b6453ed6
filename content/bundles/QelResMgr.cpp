#include "content/bundles/QelResMgr.h"

#include "content/bundles/QelReleaseAssetBundleManager.h"
#include "platform/engine/Template.h"

namespace qel {

void QelResMgr::InitOnCreate() {
  resAgent = std::make_unique<QelReleaseAssetBundleManager>();
  resAgent->Init();
}

engine::Ref<engine::SceneObject> QelResMgr::Instantiate(std::string_view path) {
  auto tpl = LoadAsset<engine::Template>(path);
  if (!tpl) return {};
  return tpl->Instantiate();
}

std::optional<std::vector<std::uint8_t>> QelResMgr::LoadLuaCode(std::string_view path) {
  return resAgent ? resAgent->LoadLuaCode(path) : std::nullopt;
}

}  // namespace qel
