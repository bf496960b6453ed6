/*
 * Builds a fresh request for each attempt inside a coroutine and hands back the first non-empty
 * text, with an empty one kept as the fallback. A request that throws is logged and counts as a
 * used attempt.
 */
#include "core/QelNetUtils.h"

#include "core/QelHttpNetClient.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"

namespace qel {

namespace {

// Runs once, before the first use of the class.
void EnsureInitialised() {
  static const bool done = [] {
    http::Client::SetDefaultKeepAlive(false);
    return true;
  }();
  (void)done;
}

engine::Task<std::optional<std::string>> TryGet(std::optional<std::string> url, std::int32_t tryCount) {
  const std::string logged = QelHttpNetClient::LoggedUrl(url);
  if (!url || url->empty() || tryCount < 1) {
    engine::Log::Error("URL is null or tryCount < 1; URL: " + logged + ", tryCount: " + std::to_string(tryCount));
    co_return std::nullopt;
  }
  // An attempt that throws leaves this untouched, so an earlier empty reply survives: with
  // tryCount 3, an empty body followed by two failures returns the empty text, not nullopt.
  std::optional<std::string> latest;
  for (std::int32_t n = 1; n <= tryCount; ++n) {
    engine::Log::Info("GET 网络请求: " + logged + ", tryCount: " + std::to_string(tryCount) +
                      ", now: " + std::to_string(n));
    bool failed = false;
    try {
      // url is passed without a move because the next attempt needs it again.
      auto request = QelHttpNetClient::MakeRequest(url, http::Method::Get);
      latest = co_await request->GetAsStringAsync();
    } catch (...) {
      failed = true;
    }
    if (failed) engine::Log::Error("Net Get Request Failed: " + logged + ", ReqIndex: " + std::to_string(n));
    if (latest && !latest->empty()) co_return latest;
  }
  co_return latest;
}

}  // namespace

engine::Task<std::optional<std::string>> QelNetUtils::Get(std::optional<std::string> url, std::int32_t tryCount) {
  EnsureInitialised();
  return TryGet(std::move(url), tryCount);
}

}  // namespace qel
