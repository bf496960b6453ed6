#include "core/QelEventManager.h"

namespace qel {

void QelEventManager::RegisterEvent(int eventId, const QelEventCallback& callback) {
  if (!callback) return;
  auto next = std::make_shared<std::vector<QelEventCallback>>();
  if (auto it = eventCallbackDict.find(eventId); it != eventCallbackDict.end())
    for (auto& h : *it->second)
      if (!h.SameHandler(callback)) next->push_back(h);
  next->push_back(callback);
  eventCallbackDict[eventId] = std::move(next);
}

void QelEventManager::UnRegisterEvent(int eventId, const QelEventCallback& callback) {
  auto it = eventCallbackDict.find(eventId);
  if (it == eventCallbackDict.end()) return;
  auto next = std::make_shared<std::vector<QelEventCallback>>();
  for (auto& h : *it->second)
    if (!h.SameHandler(callback)) next->push_back(h);
  if (next->size() == it->second->size()) return;
  if (next->empty())
    eventCallbackDict.erase(it);
  else
    it->second = std::move(next);
}

void QelEventManager::SendEvent(int eventId, QelEventParamPtr param) { eventList.emplace_back(eventId, std::move(param)); }

void QelEventManager::SendEventNow(int eventId, const QelEventParamPtr& param) { ConsumeEvent(eventId, param); }

void QelEventManager::ConsumeEvent(int eventId, const QelEventParamPtr& param) {
  auto it = eventCallbackDict.find(eventId);
  if (it == eventCallbackDict.end()) return;
  Chain chain = it->second;  // the chain as registered when delivery began
  for (auto& h : *chain)
    if (h.TargetAlive()) h(eventId, param);
}

void QelEventManager::Reset() {
  eventList.clear();
  eventCallbackDict.clear();
}

void QelEventManager::OnFrame() {
  for (size_t i = 0; i < eventList.size(); ++i) {
    const int id = eventList[i].eventId;
    QelEventParamPtr param = eventList[i].param;  // the list may grow under us
    try {
      ConsumeEvent(id, param);
    } catch (const std::exception& e) {
      engine::Log::Error("QelEventManager: handler of event " + std::to_string(id) + " failed: " + e.what());
    } catch (...) {
      engine::Log::Error("QelEventManager: handler of event " + std::to_string(id) + " failed");
    }
  }
  eventList.clear();
}

}  // namespace qel
