#include "diagnostics/AssetBundleTest.h"

#include "content/QelResMgr.h"
#include "diagnostics/HeadlessStandIns.h"

namespace qel {

void AssetBundleTest::OnFrame() {
  if (KeyInput::GetKeyDown(KeyCode::Space)) QelSingleton<QelResMgr>::Inst()->Instantiate(kPanelPath);
}

}  // namespace qel
