// Mapping between the system's records and JSON text, over nlohmann's ordered
// JSON. A record type lists its fields once, in a JsonMap<T> specialisation;
// reading ignores keys that name no field, keeps a null text apart from an
// empty one, follows the type's key-case rule and runs the type's validation;
// writing is compact, with the keys in list order. Failures are JsonError.
// Every text read and every value written or copied through here is held to
// one nesting cap, kJsonMaxDepth: deeper is refused as bad input, never
// recursed into.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/JsonDepth.h"

namespace qel {

using Json = nlohmann::ordered_json;

// Arrays and objects nested in one another, the outermost counting as 1.
// Whatever turns other data into JSON (a script's tables, say) stops at the
// same cap.
inline constexpr std::size_t kJsonMaxDepth = engine::kJsonMaxDepth;

// A text that is not JSON, or a JSON value that does not fit the record. The
// message names the place ("bundles[2].size: expected an integer, got string")
// and never quotes the value of a field.
class JsonError : public std::runtime_error {
 public:
  JsonError(std::string path, std::string reason);
  explicit JsonError(std::string reason) : JsonError({}, std::move(reason)) {}
  const std::string& Path() const { return _path; }
  const std::string& Reason() const { return _reason; }
  // The same error one level further out: "bundles" + "[2].size" -> "bundles[2].size".
  JsonError Under(std::string_view segment) const;

 private:
  std::string _path, _reason;
};

// Not JSON at all. The message is the parser's and may quote the text near the
// fault; Byte() tells where, for callers that must not show the text.
class JsonSyntaxError : public JsonError {
 public:
  JsonSyntaxError(std::string reason, std::size_t byte) : JsonError(std::move(reason)), _byte(byte) {}
  std::size_t Byte() const { return _byte; }

 private:
  std::size_t _byte;
};

// The refusal of a text or value nested deeper than kJsonMaxDepth.
JsonError JsonTooDeep();
// Throws JsonTooDeep() when `j` is nested deeper than kJsonMaxDepth.
void JsonCheckDepth(const Json& j);

enum class JsonKeyCase { Exact, Ignore };

template <class C, class M>
struct JsonField {
  const char* key;
  M C::*member;
  bool readable;
};

// A field read from and written to `key`.
template <class C, class M>
constexpr JsonField<C, M> JsonKey(const char* key, M C::*member) {
  return {key, member, true};
}
// A field written to `key` but never taken from a text (a value the record
// computes itself).
template <class C, class M>
constexpr JsonField<C, M> JsonWriteOnlyKey(const char* key, M C::*member) {
  return {key, member, false};
}

// Specialise for each record type:
//   static constexpr const char* Name = "VersionBundleInfo";
//   static constexpr auto Fields = std::make_tuple(JsonKey("md5", &VersionBundleInfo::md5), ...);
// and optionally
//   static constexpr JsonKeyCase KeyCase = JsonKeyCase::Ignore;   (default Exact)
//   static void Validate(const T&);   (throws JsonError; runs after every read)
template <class T>
struct JsonMap;

template <class T>
concept JsonRecord = requires { JsonMap<T>::Fields; };

namespace json_detail {

bool KeyEquals(std::string_view a, std::string_view b, JsonKeyCase keyCase);
[[noreturn]] void Mismatch(const char* expected, const Json& got);

void Read(const Json& j, std::string& out);
void Read(const Json& j, bool& out);
void Read(const Json& j, std::int32_t& out);
void Read(const Json& j, std::int64_t& out);
void Read(const Json& j, double& out);
void Read(const Json& j, float& out);
void Read(const Json& j, Json& out);  // copies: the value is held to the cap
template <class U>
void Read(const Json& j, std::optional<U>& out);
template <class U>
void Read(const Json& j, std::vector<U>& out);
template <JsonRecord T>
void Read(const Json& j, T& out);

inline Json Write(const std::string& v) { return Json(v); }
inline Json Write(bool v) { return Json(v); }
inline Json Write(std::int32_t v) { return Json(v); }
inline Json Write(std::int64_t v) { return Json(v); }
inline Json Write(double v) { return Json(v); }
inline Json Write(float v) { return Json(v); }
inline Json Write(const Json& v) {
  JsonCheckDepth(v);  // before the recursive copy
  return v;
}
template <class U>
Json Write(const std::optional<U>& v);
template <class U>
Json Write(const std::vector<U>& v);
template <JsonRecord T>
Json Write(const T& v);

template <class U>
void Read(const Json& j, std::optional<U>& out) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  U value{};
  Read(j, value);
  out = std::move(value);
}

template <class U>
void Read(const Json& j, std::vector<U>& out) {
  if (!j.is_array()) Mismatch("an array", j);
  out.clear();
  out.reserve(j.size());
  std::size_t i = 0;
  for (const auto& element : j) {
    try {
      Read(element, out.emplace_back());
    } catch (const JsonError& e) {
      throw e.Under("[" + std::to_string(i) + "]");
    }
    ++i;
  }
}

template <class T>
constexpr JsonKeyCase KeyCaseOf() {
  if constexpr (requires { JsonMap<T>::KeyCase; })
    return JsonMap<T>::KeyCase;
  else
    return JsonKeyCase::Exact;
}

template <JsonRecord T>
void Read(const Json& j, T& out) {
  if (!j.is_object()) Mismatch("an object", j);
  constexpr JsonKeyCase keyCase = KeyCaseOf<T>();
  // Members in text order, so of two keys for one field the later one wins.
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    std::apply(
        [&](const auto&... field) {
          bool matched = false;
          auto one = [&](const auto& f) {
            if (matched || !KeyEquals(f.key, key, keyCase)) return;
            matched = true;
            if (!f.readable) return;
            try {
              Read(value, out.*(f.member));
            } catch (const JsonError& e) {
              throw e.Under(f.key);
            }
          };
          (one(field), ...);
        },
        JsonMap<T>::Fields);
  }
  if constexpr (requires { JsonMap<T>::Validate(out); }) JsonMap<T>::Validate(out);
}

template <class U>
Json Write(const std::optional<U>& v) {
  return v ? Write(*v) : Json(nullptr);
}

template <class U>
Json Write(const std::vector<U>& v) {
  Json a = Json::array();
  for (const auto& element : v) a.push_back(Write(element));
  return a;
}

template <JsonRecord T>
Json Write(const T& v) {
  Json o = Json::object();
  std::apply([&](const auto&... field) { ((o[field.key] = Write(v.*(field.member))), ...); }, JsonMap<T>::Fields);
  return o;
}

bool IsBlank(std::string_view text);
std::string Dump(const Json& j);

}  // namespace json_detail

// Parses one JSON value; a leading UTF-8 byte-order mark is skipped.
// Throws JsonSyntaxError, or JsonTooDeep() past the nesting cap.
Json JsonParse(std::string_view text);

template <class T>
T JsonFromValue(const Json& j) {
  T out{};
  json_detail::Read(j, out);
  return out;
}

// The value of a JSON text. An empty or blank text, or the JSON value null,
// yields nothing. Throws JsonError.
template <class T>
std::optional<T> JsonFromText(std::string_view text) {
  if (json_detail::IsBlank(text)) return std::nullopt;
  const Json j = JsonParse(text);
  if (j.is_null()) return std::nullopt;
  return JsonFromValue<T>(j);
}

template <class T>
Json JsonToValue(const T& value) {
  return json_detail::Write(value);
}

// Compact text: no spaces, no line breaks. Throws JsonError on a text that is
// not UTF-8 and on a value past the nesting cap.
template <class T>
std::string JsonToText(const T& value) {
  return json_detail::Dump(JsonToValue(value));
}

// A short name of T for messages.
template <class T>
std::string JsonTypeName() {
  if constexpr (JsonRecord<T>)
    return JsonMap<T>::Name;
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "int32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "int64";
  else if constexpr (std::is_same_v<T, float>)
    return "float";
  else if constexpr (std::is_same_v<T, double>)
    return "double";
  else if constexpr (std::is_same_v<T, Json>)
    return "json";
  else
    return "value";
}

}  // namespace qel
