// The event bus: senders name an event by an integer id with an optional
// parameter object; events are queued and delivered once per frame in one pass
// (events sent during the pass included), or at once with SendEventNow.
// Handlers are identified by (target, method); a handler whose target object
// was destroyed is skipped. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/QelSingleton.h"

namespace qel {

struct EventID {
  static constexpr int OnFreeModeCountChanged = 1001;
  static constexpr int Event_OnActionStart = 1002;
  static constexpr int Event_OnActionEnd = 1003;
  static constexpr int Event_OnVersionState = 1004;
  static constexpr int Event_OnUpdateProgress = 1005;
  static constexpr int Event_OnUpdateEnd = 1006;
  static constexpr int Event_OnVersionMsgBox = 1007;
};

class QelEventParam {
 public:
  QelEventParam() = default;
  virtual ~QelEventParam() = default;
};
using QelEventParamPtr = std::shared_ptr<QelEventParam>;

class OnVersionStateParam : public QelEventParam {
 public:
  std::string state;
};

class OnUpdateProgressParam : public QelEventParam {
 public:
  std::int64_t totalUpdateSize = 0;
  std::int64_t nowUpdatedSize = 0;
};

class OnVersionMsgBoxParam : public QelEventParam {
 public:
  std::string msg;
  std::string btnText;
  std::function<void()> callback;
};

class QelIntEventParam : public QelEventParam {
 public:
  explicit QelIntEventParam(int _value) : value(_value) {}
  int value;
};

class QelInt2EventParam : public QelEventParam {
 public:
  QelInt2EventParam(int _value1, int _value2) : value1(_value1), value2(_value2) {}
  int value1;
  int value2;
};

struct QelEvent {
  QelEvent(int id, QelEventParamPtr p) : eventId(id), param(std::move(p)) {}
  int eventId;
  QelEventParamPtr param;
};

// A handler: a callable plus the identity of its target and method. It keeps
// its target alive while registered; an engine object target that has been
// destroyed makes the handler inert. A target that is not an engine object is
// bound through its shared_ptr, which the handler holds: binding such a target
// by raw pointer does not compile, since nothing would keep it alive.
class QelEventCallback {
 public:
  using Fn = std::function<void(int, const QelEventParamPtr&)>;
  template <class C>
  using Method = void (C::*)(int, const QelEventParamPtr&);
  QelEventCallback() = default;

  // A member function of an engine object (kept alive through its own shared
  // ownership).
  template <class C>
    requires std::is_base_of_v<engine::Object, C>
  static QelEventCallback Bind(C* target, Method<C> method) {
    if (!target) return {};
    std::shared_ptr<C> keep = std::static_pointer_cast<C>(
        std::const_pointer_cast<engine::Object>(static_cast<const engine::Object*>(target)->shared_from_this()));
    return Bind(std::move(keep), method);
  }
  // A member function of any object owned by shared_ptr; the handler shares
  // that ownership.
  template <class C>
  static QelEventCallback Bind(std::shared_ptr<C> target, Method<C> method) {
    QelEventCallback cb;
    if (!target) return cb;
    if constexpr (std::is_base_of_v<engine::Object, C>) {
      std::weak_ptr<const engine::Object> weak = target;
      cb._alive = [weak] {
        auto o = weak.lock();
        return o && !o->IsDestroyed();
      };
    }
    C* raw = target.get();
    cb._target = raw;
    static_assert(sizeof(method) <= sizeof(cb._method));
    std::memcpy(cb._method, &method, sizeof(method));
    // The callable holds the target itself, so it can never outlive it.
    cb._fn = [keep = target, raw, method](int id, const QelEventParamPtr& p) { (raw->*method)(id, p); };
    cb._keep = std::move(target);
    return cb;
  }
  // Any callable; `target` and `key` give its identity (e.g. a Lua function).
  static QelEventCallback FromFunction(std::shared_ptr<const void> target, std::uintptr_t key, Fn fn) {
    QelEventCallback cb;
    cb._target = target.get();
    cb._keep = std::move(target);
    std::memcpy(cb._method, &key, sizeof(key));
    cb._fn = std::move(fn);
    return cb;
  }

  explicit operator bool() const { return static_cast<bool>(_fn); }
  bool SameHandler(const QelEventCallback& o) const {
    return _target == o._target && std::memcmp(_method, o._method, sizeof(_method)) == 0;
  }
  bool TargetAlive() const { return !_alive || _alive(); }
  void operator()(int id, const QelEventParamPtr& p) const { _fn(id, p); }

 private:
  Fn _fn;
  std::shared_ptr<const void> _keep;
  const void* _target = nullptr;
  unsigned char _method[16] = {};
  std::function<bool()> _alive;
};

class QelEventManager : public QelSingleton<QelEventManager> {
 public:
  using Chain = std::shared_ptr<const std::vector<QelEventCallback>>;

  void RegisterEvent(int eventId, const QelEventCallback& callback);
  void UnRegisterEvent(int eventId, const QelEventCallback& callback);
  void SendEvent(int eventId, QelEventParamPtr param = nullptr);
  void SendEventNow(int eventId, const QelEventParamPtr& param = nullptr);
  void ConsumeEvent(int eventId, const QelEventParamPtr& param);
  void Reset();

  size_t QueuedCount() const { return eventList.size(); }
  bool HasRegistrations(int eventId) const { return eventCallbackDict.count(eventId) != 0; }

 protected:
  void OnFrame() override;

 private:
  std::vector<QelEvent> eventList;
  std::unordered_map<int, Chain> eventCallbackDict;
};

}  // namespace qel
