// The framework's HTTP service. Task forms complete on the main thread with the
// value, or with null after one error line; callback forms call back with the
// text, or with null after one "EXCEPTION: {0}" line (a callback that throws on
// the text is called once more with null). A failure before anything is sent
// completes the call before it returns. Nothing is retried or cancelled.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/QelJson.h"
#include "core/QelSingleton.h"
#include "core/QelUtils.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Log.h"
#include "platform/engine/Task.h"
#include "platform/http/HttpClient.h"

namespace qel {

class QelHttpNetClient : public QelSingleton<QelHttpNetClient> {
 public:
  // The reply text, or nothing for null.
  using TextCallback = std::function<void(const std::optional<std::string>& text)>;
  using TextureCallback = std::function<void(const engine::Ref<engine::Texture>& texture)>;

  // ---- Task forms: never fail; null (nothing) or the default on failure ----
  engine::Task<std::optional<std::string>> GetText(std::optional<std::string> url);
  template <class T>
  engine::Task<std::optional<T>> Get(std::optional<std::string> url) {
    return GetRecord<T>(std::move(url));
  }
  template <class U, class R>
  engine::Task<std::optional<R>> Post(std::optional<std::string> url, U postInfo) {
    return PostRecord<U, R>(std::move(url), std::move(postInfo));
  }
  engine::Task<engine::Ref<engine::Texture>> DownloadImage(std::optional<std::string> url);

  // ---- Callback forms: return at once; a null callback is allowed ----
  void GetTextAsync(std::optional<std::string> url, TextCallback callback);
  void GetJsonAsync(std::optional<std::string> url, TextCallback callback);
  void PostJsonAsync(std::optional<std::string> url, std::optional<std::string> jsonStr, TextCallback callback);
  void DownloadImageAsync(std::optional<std::string> url, TextureCallback callback);

  // ---- Shared with the framework's other HTTP callers ----
  // Hands the HTTP settings (trusted certificates, body cap) of a loaded
  // settings file to the platform client; does nothing before one is loaded.
  static void ApplyHttpSettings();
  // The framework's request defaults: no keep-alive, a 5-second time-out. Set
  // by each component that starts the framework's HTTP use.
  static void ApplyHttpDefaults();
  // A request for `url` with the settings and defaults in force; throws for a
  // null or refused address.
  static std::shared_ptr<http::Request> MakeRequest(const std::optional<std::string>& url, http::Method method);
  // The full text of a failure: "<type>: <message>".
  static std::string FailureText(const std::exception_ptr& failure);
  // `url` as it may appear in a log line (no user-info; empty for null).
  static std::string LoggedUrl(const std::optional<std::string>& url);

 protected:
  void InitOnCreate() override;

 private:
  // Static, so that nothing touches the component after a suspension.
  template <class T>
  static engine::Task<std::optional<T>> GetRecord(std::optional<std::string> url) {
    std::exception_ptr failure;
    try {
      auto request = MakeRequest(url, http::Method::Get);
      const std::string text = co_await request->GetAsStringAsync();
      co_return JsonFromText<T>(text);
    } catch (...) {
      failure = std::current_exception();
    }
    engine::Log::Error("反序列化网络数据失败: " + FailureText(failure) + "\n URL: " + LoggedUrl(url));
    co_return std::nullopt;
  }

  template <class U, class R>
  static engine::Task<std::optional<R>> PostRecord(std::optional<std::string> url, U postInfo) {
    std::exception_ptr failure;
    try {
      auto request = MakeRequest(url, http::Method::Post);
      request->SetRawData(QelUtils::ToJson(postInfo));
      request->AddHeader("Content-Type", "application/json");
      const std::string text = co_await request->GetAsStringAsync();
      co_return JsonFromText<R>(text);
    } catch (...) {
      failure = std::current_exception();
    }
    engine::Log::Error("反序列化网络数据失败: " + FailureText(failure));
    co_return std::nullopt;
  }
};

}  // namespace qel
