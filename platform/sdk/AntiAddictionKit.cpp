/*
 * Keeps the current kit in one shared slot and implements both kits, which store the handlers from
 * Init and answer through them, so Init must come before Startup for an answer to be heard. The
 * built-in kit posts its answer for later, while the scripted one may answer inside Startup
 * itself.
 */
#include "platform/sdk/AntiAddictionKit.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::sdk {

namespace {
std::shared_ptr<AntiAddictionKit>& Slot() {
  static std::shared_ptr<AntiAddictionKit> kit;
  return kit;
}
}  // namespace

std::shared_ptr<AntiAddictionKit> AntiAddictionKit::Current() {
  auto& k = Slot();
  if (!k) k = std::make_shared<BuiltInAntiAddictionKit>();
  return k;
}

void AntiAddictionKit::Install(std::shared_ptr<AntiAddictionKit> kit) { Slot() = std::move(kit); }

void BuiltInAntiAddictionKit::Init(const AntiAddictionConfig&, MessageHandler onMessage, ExceptionHandler onException) {
  _onMessage = std::move(onMessage);
  _onException = std::move(onException);
}

void BuiltInAntiAddictionKit::Startup(bool, const std::string&) {
  // The posted work holds its own copy of the handler, so it needs nothing from this kit, which
  // may be replaced before the work runs.
  auto handler = _onMessage;
  engine::Engine::Instance().PostToMainThread([handler] {
    if (handler) handler(AntiAddictionResult{500});
  });
}

void BuiltInAntiAddictionKit::EnterGame() {}

void ScriptedAntiAddictionKit::Init(const AntiAddictionConfig& c, MessageHandler onMessage,
                                    ExceptionHandler onException) {
  ++initCalls;
  config = c;
  _onMessage = std::move(onMessage);
  _onException = std::move(onException);
}

void ScriptedAntiAddictionKit::Startup(bool useOwnLogin, const std::string& userId) {
  startupUserIds.push_back(userId);
  startupOwnLogin.push_back(useOwnLogin);
  startupTimes.push_back(engine::Engine::Instance().Time());
  if (!autoReplies.empty()) {
    // The code is removed before the reply, because the handler may call Startup again: with {1,
    // 2} queued, the outer start answers 1 and the nested one 2.
    int code = autoReplies.front();
    autoReplies.erase(autoReplies.begin());
    Reply(code);
  }
}

void ScriptedAntiAddictionKit::Reply(int code) const {
  if (_onMessage) _onMessage(AntiAddictionResult{code});
}

void ScriptedAntiAddictionKit::Fail(const std::string& text) const {
  if (_onException) _onException(text);
}

}  // namespace qel::sdk
