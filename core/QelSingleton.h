// Base of the framework's persistent services: one component per class, made
// on first use of Inst() or adopted from a scene when it is created, kept
// across scene loads, with InitOnCreate() run exactly once per instance before
// Inst() hands it out. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "core/QelTypeName.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace qel {

template <class T>
class QelSingleton : public engine::Component {
 public:
  // The instance, created when absent (or destroyed).
  static T* Inst() {
    if (auto* live = _inst.Get()) return live;
    auto obj = engine::SceneObject::Create(ClassName());
    obj->SetKeepAcrossScenes(true);
    auto added = obj->template AddComponent<T>();
    // Inside a scene build the creation hook waits for the build to close;
    // Inst() must still hand out an initialised instance.
    if (!_inst.Get()) _inst = added;
    _inst->_QelInit();
    return _inst.Get();
  }
  // The stored instance without creating one; may be destroyed or empty.
  static engine::Ref<T> GetInstance() { return _inst; }
  static const std::string& ClassName() {
    static const std::string n = ShortTypeName(typeid(T));
    return n;
  }
  // Callers write X::Inst()->InitInstance() only to force creation.
  void InitInstance() {}

 protected:
  virtual void InitOnCreate() {}

  // Adoption runs when the component is created, before any other of its code.
  void OnCreated() final {
    if (_inst.Get()) return;  // a later copy lives on unadopted
    _inst = engine::RefOf(static_cast<T*>(this));
    if (auto obj = GetSceneObject()) {
      obj->SetName(ClassName());
      obj->SetKeepAcrossScenes(true);
    }
    _inst->_QelInit();
  }

 private:
  void _QelInit() {
    if (inited) return;
    inited = true;
    try {
      InitOnCreate();
    } catch (...) {
      engine::Log::CurrentException(ClassName() + ".InitOnCreate");
    }
  }

  bool inited = false;
  static inline engine::Ref<T> _inst;
};

}  // namespace qel
