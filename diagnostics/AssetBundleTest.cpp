/*
 * Polls the Space key each frame and has the shared QelResMgr instantiate the panel.
 */
#include "diagnostics/AssetBundleTest.h"

#include "content/bundles/QelResMgr.h"
#include "platform/engine/HeadlessStandIns.h"

namespace qel {

void AssetBundleTest::OnFrame() {
  if (KeyInput::GetKeyDown(KeyCode::Space)) QelSingleton<QelResMgr>::Inst()->Instantiate(kPanelPath);
}

}  // namespace qel
