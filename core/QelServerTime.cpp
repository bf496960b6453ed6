#include "core/QelServerTime.h"

#include <exception>

#include "core/QelHttpNetClient.h"
#include "core/QelIntParse.h"
#include "core/QelSettings.h"
#include "platform/engine/Log.h"
#include "platform/engine/Task.h"

namespace qel {

namespace {

// The service's address, or nothing (logged) when its base is not set.
std::optional<std::string> ServiceUrl(const std::string& (*base)(), const char* key, const char* path) {
  std::string value;
  try {
    value = base();
  } catch (const SettingsError& e) {
    engine::Log::Error(std::string("server time: ") + e.what());
    return std::nullopt;
  }
  if (value.empty()) {
    engine::Log::Error(std::string("server time: the setting \"") + key + "\" has no base address");
    return std::nullopt;
  }
  return value + path;
}

// The rest of each operation runs when the reply is in. A failure thrown by the
// callback fails this task, which nobody holds: the task facility reports it.
engine::Task<void> AskA(std::string url, QelServerTime::Callback callback) {
  const auto reply = co_await QelHttpNetClient::Inst()->Get<TaobaoTimestamp>(std::move(url));
  std::int32_t seconds = -1;
  if (reply && reply->data && reply->data->t) seconds = QelServerTime::SecondsFromMillisText(*reply->data->t);
  if (callback) callback(seconds);
}

engine::Task<void> AskB(std::string url, QelServerTime::Callback callback) {
  const auto reply = co_await QelHttpNetClient::Inst()->Get<PinduoduoTimestamp>(std::move(url));
  std::int32_t seconds = -1;
  if (reply && reply->server_time) seconds = QelServerTime::SecondsFromMillisText(*reply->server_time);
  if (callback) callback(seconds);
}

engine::Task<void> AskC(std::string url, QelServerTime::Callback callback) {
  const auto text = co_await QelHttpNetClient::Inst()->GetText(std::move(url));
  const std::int32_t seconds = text ? QelServerTime::SecondsFromNameValueText(*text) : -1;
  if (callback) callback(seconds);
}

// A callback without a request still reports what it throws the same way.
engine::Task<void> CallBack(QelServerTime::Callback callback, std::int32_t seconds) {
  if (callback) callback(seconds);
  co_return;
}

}  // namespace

namespace {

// The standard integer parse: blanks (space, tab to carriage return) around an
// optional sign and decimal digits. A 13-character text cannot overflow 64 bits.
std::optional<std::int64_t> ParseMillis(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  bool negative = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
  if (b == e) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::int32_t QelServerTime::SecondsFromMillisText(std::string_view millis) {
  // Counted in characters as sent; a text with anything but ASCII never parses.
  if (millis.size() != 13) return -1;
  const auto value = ParseMillis(millis);
  if (!value) return -1;
  const std::int64_t seconds = *value / 1000;  // cut toward zero
  // From 2038-01-19 03:14:08 UTC on the seconds no longer fit: -1, not a wrapped value.
  if (seconds > INT32_MAX || seconds < INT32_MIN) return -1;
  return static_cast<std::int32_t>(seconds);
}

std::int32_t QelServerTime::SecondsFromNameValueText(std::string_view text) {
  if (text.empty()) return -1;
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || text.find('=', eq + 1) != std::string_view::npos) return -1;
  return TryParseInt32(text.substr(eq + 1)).value_or(-1);
}

void QelServerTime::GetTaobaoTimestamp(Callback callback) {
  auto url = ServiceUrl(&QelSettings::ServerTimeBaseA, "SERVER_TIME_A_BASE", "/rest/api3.do?api=mtop.common.getTimestamp");
  if (!url) {
    (void)CallBack(std::move(callback), -1);
    return;
  }
  (void)AskA(std::move(*url), std::move(callback));
}

void QelServerTime::GetPinduoduoTimestamp(Callback callback) {
  auto url = ServiceUrl(&QelSettings::ServerTimeBaseB, "SERVER_TIME_B_BASE", "/api/server/_stm");
  if (!url) {
    (void)CallBack(std::move(callback), -1);
    return;
  }
  (void)AskB(std::move(*url), std::move(callback));
}

void QelServerTime::GetXiaomiTimestamp(Callback callback) {
  auto url = ServiceUrl(&QelSettings::ServerTimeBaseC, "SERVER_TIME_C_BASE", "/gettimestamp");
  if (!url) {
    (void)CallBack(std::move(callback), -1);
    return;
  }
  (void)AskC(std::move(*url), std::move(callback));
}

}  // namespace qel
