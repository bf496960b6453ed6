#include "content/update/ContentRequest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/QelHttpNetClient.h"
#include "core/QelSettings.h"
#include "platform/engine/FailureText.h"

namespace qel {

namespace {

// The longest the flow takes to notice a request that has ended; it resumes
// in the frame the request completes, and looks again at least this often.
constexpr double kPollSeconds = 0.1;

std::int64_t SettingNumber(const std::string& text, std::int64_t fallback) {
  // Checked as at most 18 digits when read.
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr != text.data() ? value : fallback;
}

}  // namespace

std::shared_ptr<http::Request> MakeContentRequest(const std::string& address) {
  // The framework's request: the settings' trusted certificates and body cap apply.
  auto request = QelHttpNetClient::MakeRequest(address, http::Method::Get);
  request->SetKeepAlive(false);
  request->SetDisableCache(true);
  std::int64_t rate = 1024, window = 15, cap = 3600;
  if (QelSettings::IsLoaded()) {
    rate = SettingNumber(QelSettings::ContentLowSpeedBytes(), rate);
    window = SettingNumber(QelSettings::ContentLowSpeedSeconds(), window);
    cap = SettingNumber(QelSettings::ContentRequestCapSeconds(), cap);
  }
  request->SetTimeoutMode(http::TimeoutMode::WholeRequest);
  request->SetTimeout(static_cast<double>(cap));
  request->SetLowSpeedLimit(rate, static_cast<long>(std::min<std::int64_t>(window, 1 << 30)));
  return request;
}

engine::WaitUntil UntilDoneOrPoll(const std::shared_ptr<http::Request>& request) {
  const std::int64_t until = engine::detail::NowScaledMicros() + engine::detail::ToMicros(kPollSeconds);
  return engine::WaitUntil{[request, until] { return request->IsDone() || engine::detail::NowScaledMicros() >= until; }};
}

// The client hands a request's failure over as an exception_ptr; looking into
// one takes a rethrow.
std::string FailureDetail(const std::exception_ptr& e) {
  return engine::DescribeFailure(e).message.value_or("unknown failure");
}

bool IsLocalWriteFailure(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const http::HttpError& h) {
    return h.Kind() == http::HttpErrorKind::LocalWrite;
  } catch (...) {
    return false;
  }
}

}  // namespace qel
