// The three outside server-time services, for a time that does not depend on
// the device's clock. Each operation returns at once and calls its callback at
// most once, on the main thread, with Unix seconds or -1 for any failure; the
// services' base addresses are settings. These are the server-time members of
// the utilities, kept in a module of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/QelJson.h"

namespace qel {

// Reply of service A: {"data":{"t":"<13-digit milliseconds>"}, ...}.
struct TaobaoTimestampInternalData {
  std::optional<std::string> t;
};
struct TaobaoTimestamp {
  std::optional<TaobaoTimestampInternalData> data;
};
// Reply of service B: {"server_time":"<13-digit milliseconds>", ...}.
struct PinduoduoTimestamp {
  std::optional<std::string> server_time;
};

template <>
struct JsonMap<TaobaoTimestampInternalData> {
  static constexpr const char* Name = "TaobaoTimestampInternalData";
  static constexpr auto Fields = std::make_tuple(JsonKey("t", &TaobaoTimestampInternalData::t));
};
template <>
struct JsonMap<TaobaoTimestamp> {
  static constexpr const char* Name = "TaobaoTimestamp";
  static constexpr auto Fields = std::make_tuple(JsonKey("data", &TaobaoTimestamp::data));
};
template <>
struct JsonMap<PinduoduoTimestamp> {
  static constexpr const char* Name = "PinduoduoTimestamp";
  static constexpr auto Fields = std::make_tuple(JsonKey("server_time", &PinduoduoTimestamp::server_time));
};

class QelServerTime {
 public:
  using Callback = std::function<void(std::int32_t seconds)>;

  // Service A: GET base A + "/rest/api3.do?api=mtop.common.getTimestamp".
  static void GetTaobaoTimestamp(Callback callback);
  // Service B: GET base B + "/api/server/_stm".
  static void GetPinduoduoTimestamp(Callback callback);
  // Service C: GET base C + "/gettimestamp", a text "name=seconds".
  static void GetXiaomiTimestamp(Callback callback);

  // The reply rules, for the operations and their tests: seconds from a text
  // of exactly 13 characters that the standard integer parse reads as
  // milliseconds (blanks around an optional sign and digits count towards the
  // 13; -1 otherwise, and when the seconds do not fit 32 bits), and from a
  // "name=seconds" text. A time field sent as a JSON number rather than a text
  // does not match the reply record: -1.
  static std::int32_t SecondsFromMillisText(std::string_view millis);
  static std::int32_t SecondsFromNameValueText(std::string_view text);
};

}  // namespace qel
