#include "core/QelJson.h"

#include <limits>

namespace qel {

namespace {
std::string Joined(const std::string& path, const std::string& reason) {
  return path.empty() ? reason : path + ": " + reason;
}
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

JsonError::JsonError(std::string path, std::string reason)
    : std::runtime_error(Joined(path, reason)), _path(std::move(path)), _reason(std::move(reason)) {}

JsonError JsonError::Under(std::string_view segment) const {
  std::string p(segment);
  if (!_path.empty()) {
    if (_path.front() != '[') p += '.';
    p += _path;
  }
  return JsonError(std::move(p), _reason);
}

JsonError JsonTooDeep() {
  return JsonError("nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
}

void JsonCheckDepth(const Json& j) {
  if (!engine::JsonValueWithinDepth(j, kJsonMaxDepth)) throw JsonTooDeep();
}

Json JsonParse(std::string_view text) {
  if (!engine::JsonTextWithinDepth(text, kJsonMaxDepth)) throw JsonTooDeep();
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw JsonSyntaxError(e.what(), e.byte);
  } catch (const Json::exception& e) {
    throw JsonSyntaxError(e.what(), 0);
  }
}

namespace json_detail {

bool KeyEquals(std::string_view a, std::string_view b, JsonKeyCase keyCase) {
  if (a.size() != b.size()) return false;
  if (keyCase == JsonKeyCase::Exact) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

void Mismatch(const char* expected, const Json& got) {
  throw JsonError(std::string("expected ") + expected + ", got " + got.type_name());
}

void Read(const Json& j, std::string& out) {
  if (!j.is_string()) Mismatch("a string", j);
  out = j.get_ref<const std::string&>();
}

void Read(const Json& j, bool& out) {
  if (!j.is_boolean()) Mismatch("true or false", j);
  out = j.get<bool>();
}

namespace {
template <class I>
I ReadInteger(const Json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) throw JsonError("integer out of range");
    return static_cast<I>(v);
  }
  if (j.is_number_integer()) {
    const auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
      throw JsonError("integer out of range");
    return static_cast<I>(v);
  }
  Mismatch("an integer", j);
}
}  // namespace

void Read(const Json& j, std::int32_t& out) { out = ReadInteger<std::int32_t>(j); }
void Read(const Json& j, std::int64_t& out) { out = ReadInteger<std::int64_t>(j); }

void Read(const Json& j, double& out) {
  if (!j.is_number()) Mismatch("a number", j);
  out = j.get<double>();
}

void Read(const Json& j, float& out) {
  if (!j.is_number()) Mismatch("a number", j);
  out = static_cast<float>(j.get<double>());
}

void Read(const Json& j, Json& out) {
  JsonCheckDepth(j);
  out = j;
}

bool IsBlank(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

std::string Dump(const Json& j) {
  JsonCheckDepth(j);
  try {
    return j.dump();
  } catch (const Json::exception& e) {
    throw JsonError(e.what());
  }
}

}  // namespace json_detail
}  // namespace qel
