/*
 * Supplies a bare handler map when Inst() finds none installed, on an object that is kept across
 * scene loads.
 */
#include "core/PackageHandleMap.h"

#include "platform/engine/Log.h"

namespace qel {

PackageHandleMap* PackageHandleMap::Inst() {
  if (!_inst) {
    engine::Log::Error("未具体实现PackageHandleMap!");
    CreateInstance<PackageHandleMap>();
  }
  return _inst.Get();
}

engine::Ref<engine::SceneObject> PackageHandleMap::NewObject() {
  auto obj = engine::SceneObject::Create("PackageHandleMap");
  obj->SetKeepAcrossScenes(true);
  return obj;
}

}  // namespace qel
