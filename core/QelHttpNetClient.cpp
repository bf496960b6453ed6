#include "core/QelHttpNetClient.h"

#include "core/QelTypeName.h"

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "core/QelSettings.h"

namespace qel {

namespace {

// The rest of a callback form after its request: the callback with the text,
// or one error line and the callback with null. What escapes the second call
// fails the returned task, which nobody holds: the task facility reports it.
engine::Task<void> CallBackWithText(std::shared_ptr<http::Request> request, std::exception_ptr early,
                                    QelHttpNetClient::TextCallback callback) {
  std::exception_ptr failure = early;
  if (!failure) {
    try {
      const std::string text = co_await request->GetAsStringAsync();
      request.reset();
      if (callback) callback(text);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  engine::Log::Error("EXCEPTION: " + QelHttpNetClient::FailureText(failure));
  if (callback) callback(std::nullopt);
}

// Completed through a source rather than as a coroutine: the texture never
// fails the task, it is null after the error line.
engine::Task<engine::Ref<engine::Texture>> DownloadImageTask(const std::optional<std::string>& url) {
  engine::TaskCompletionSource<engine::Ref<engine::Texture>> result;
  auto fail = [result](const std::exception_ptr& failure) {
    engine::Log::Error("EXCEPTION: " + QelHttpNetClient::FailureText(failure));
    result.TrySetResult(engine::Ref<engine::Texture>());
  };
  try {
    auto request = QelHttpNetClient::MakeRequest(url, http::Method::Get);
    request->GetAsTextureAsync().Then([result, fail](const engine::Task<engine::Ref<engine::Texture>>& done) {
      if (auto failure = done.Error())
        fail(failure);
      else
        result.TrySetResult(done.Result());
    });
  } catch (...) {
    fail(std::current_exception());
  }
  return result.GetTask();
}

engine::Task<void> CallBackWithTexture(std::optional<std::string> url, QelHttpNetClient::TextureCallback callback) {
  auto texture = co_await DownloadImageTask(url);
  if (callback) callback(texture);
}

engine::Task<std::optional<std::string>> GetTextTask(std::optional<std::string> url) {
  std::exception_ptr failure;
  try {
    auto request = QelHttpNetClient::MakeRequest(url, http::Method::Get);
    co_return co_await request->GetAsStringAsync();
  } catch (...) {
    failure = std::current_exception();
  }
  engine::Log::Error("反序列化网络数据失败: " + QelHttpNetClient::FailureText(failure));
  co_return std::nullopt;
}

// Builds the request of a text callback form; a failure here is kept for the
// callback path, so it completes before the call returns.
void StartTextCallback(const std::optional<std::string>& url, http::Method method,
                       const std::optional<std::string>* body, QelHttpNetClient::TextCallback callback) {
  std::shared_ptr<http::Request> request;
  std::exception_ptr early;
  try {
    request = QelHttpNetClient::MakeRequest(url, method);
    if (body) {
      if (!*body) throw std::invalid_argument("jsonStr is null");
      request->SetRawData(**body);
      request->AddHeader("Content-Type", "application/json");
    }
  } catch (...) {
    early = std::current_exception();
    request.reset();
  }
  (void)CallBackWithText(std::move(request), early, std::move(callback));
}

}  // namespace

void QelHttpNetClient::InitOnCreate() { ApplyHttpDefaults(); }

void QelHttpNetClient::ApplyHttpDefaults() {
  http::Client::SetDefaultKeepAlive(false);
  http::Client::SetDefaultTimeout(5.0);
}

void QelHttpNetClient::ApplyHttpSettings() {
  if (!QelSettings::IsLoaded()) return;
  http::Client::SetCaFile(QelSettings::HttpCaFile());
  // The settings check guarantees at most 18 digits.
  http::Client::SetMaxBodyBytes(std::stoll(QelSettings::HttpMaxBodyBytes()));
}

std::shared_ptr<http::Request> QelHttpNetClient::MakeRequest(const std::optional<std::string>& url,
                                                             http::Method method) {
  if (!url) throw std::invalid_argument("url is null");
  ApplyHttpSettings();
  auto request = http::Request::Create(*url, method);
  // GETs may be served by the client's cache; a POST never is.
  request->SetDisableCache(method == http::Method::Post);
  return request;
}

std::string QelHttpNetClient::FailureText(const std::exception_ptr& failure) {
  if (!failure) return "unknown failure";
  const auto text = engine::DescribeFailure(failure);
  return (text.kind.empty() ? std::string("unknown exception") : text.kind) + ": " +
         text.message.value_or("(no message)");
}

std::string QelHttpNetClient::LoggedUrl(const std::optional<std::string>& url) {
  return url ? http::RedactUrl(*url) : std::string();
}

engine::Task<std::optional<std::string>> QelHttpNetClient::GetText(std::optional<std::string> url) {
  return GetTextTask(std::move(url));
}

engine::Task<engine::Ref<engine::Texture>> QelHttpNetClient::DownloadImage(std::optional<std::string> url) {
  return DownloadImageTask(std::move(url));
}

void QelHttpNetClient::GetTextAsync(std::optional<std::string> url, TextCallback callback) {
  StartTextCallback(url, http::Method::Get, nullptr, std::move(callback));
}

void QelHttpNetClient::GetJsonAsync(std::optional<std::string> url, TextCallback callback) {
  StartTextCallback(url, http::Method::Get, nullptr, std::move(callback));
}

void QelHttpNetClient::PostJsonAsync(std::optional<std::string> url, std::optional<std::string> jsonStr,
                                     TextCallback callback) {
  StartTextCallback(url, http::Method::Post, &jsonStr, std::move(callback));
}

void QelHttpNetClient::DownloadImageAsync(std::optional<std::string> url, TextureCallback callback) {
  (void)CallBackWithTexture(std::move(url), std::move(callback));
}

}  // namespace qel
