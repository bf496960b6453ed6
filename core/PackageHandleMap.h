// The process-wide dispatcher of network messages (protocol id and bytes). A
// game installs its subclass with CreateInstance<T>() before first use; Inst()
// otherwise logs an error and makes the bare base, which ignores every message.
// Its object "PackageHandleMap" survives scene loads. Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/SceneObject.h"

namespace qel {

class PackageHandleMap : public engine::Component {
 public:
  // The installed handler map; when there is none (or it was destroyed) an
  // error is logged and a bare base instance is created.
  static PackageHandleMap* Inst();

  // Creates the object "PackageHandleMap" with a component of class T, makes
  // it the installed one (an earlier one is left alive but no longer used) and
  // runs its OnCreateInstance().
  template <class T>
  static T* CreateInstance() {
    static_assert(std::is_base_of_v<PackageHandleMap, T>);
    auto added = NewObject()->template AddComponent<T>();
    _inst = added;
    // Through the base, so a subclass may keep its override protected.
    static_cast<PackageHandleMap*>(added.Get())->OnCreateInstance();
    return added.Get();
  }

  void HandlePackage(int protoId, const std::vector<std::uint8_t>& packageData) {
    OnHandlePackage(protoId, packageData);
  }

 protected:
  // Runs once, right after CreateInstance made this instance.
  virtual void OnCreateInstance() {}
  // One message; the base ignores it.
  virtual void OnHandlePackage(int protoId, const std::vector<std::uint8_t>& packageData) {
    (void)protoId;
    (void)packageData;
  }

 private:
  static engine::Ref<engine::SceneObject> NewObject();
  static inline engine::Ref<PackageHandleMap> _inst;
};

}  // namespace qel
