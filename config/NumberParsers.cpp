#include "config/NumberParsers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace qel {

namespace {

// The blanks a number may be surrounded by: tab, line feed, vertical tab, form
// feed, carriage return and space.
constexpr std::string_view kBlanks = "\t\n\v\f\r ";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits off one leading sign. false for a bare or doubled sign.
bool TakeSign(std::string_view& s, bool& negative) {
  negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  return !s.empty() && s.front() != '+' && s.front() != '-';
}

std::optional<std::int32_t> ParseInt(std::string_view piece) {
  std::string_view s = Trim(piece);
  bool negative = false;
  if (!TakeSign(s, negative) || !IsDigit(s.front())) return std::nullopt;
  // Parsed unsigned and wide so that the most negative value needs no special case.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

std::optional<float> ParseFloat(std::string_view piece) {
  std::string_view s = Trim(piece);
  bool negative = false;
  if (!TakeSign(s, negative)) return std::nullopt;
  if (EqualsIgnoringCase(s, "Infinity")) {
    const float inf = std::numeric_limits<float>::infinity();
    return negative ? -inf : inf;
  }
  if (EqualsIgnoringCase(s, "NaN")) return std::numeric_limits<float>::quiet_NaN();
  // from_chars would also take "inf", "nan(...)" and friends; a number here
  // starts with a digit or the decimal point.
  if (!IsDigit(s.front()) && s.front() != '.') return std::nullopt;
  const char* const first = s.data();
  const char* const last = s.data() + s.size();
  float value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large is no float at all; too small for a float rounds towards 0.
    double wide = 0;
    auto [wideEnd, wideEc] = std::from_chars(first, last, wide, std::chars_format::general);
    end = wideEnd;
    if (wideEc != std::errc() || std::fabs(wide) > std::numeric_limits<float>::max()) return std::nullopt;
    ec = std::errc();
    value = static_cast<float>(wide);
  }
  if (ec != std::errc() || end != last) return std::nullopt;
  return negative ? -value : value;
}

template <class T, class Parse>
std::optional<std::vector<T>> ParseArray(std::optional<std::string_view> text, Parse parse) {
  if (!text || text->empty()) return std::nullopt;
  std::vector<T> values;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    if (const auto value = parse(rest.substr(0, comma))) values.push_back(*value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return values;
}

}  // namespace

std::optional<std::vector<std::int32_t>> ParseIntArray(std::optional<std::string_view> text) {
  return ParseArray<std::int32_t>(text, ParseInt);
}

std::optional<std::vector<float>> ParseFloatArray(std::optional<std::string_view> text) {
  return ParseArray<float>(text, ParseFloat);
}

engine::Vec2 ParseVector2(std::optional<std::string_view> text) {
  const auto values = ParseFloatArray(text);
  if (!values) return {};
  if (values->size() < 2) {
    throw std::out_of_range("ParseVector2 needs two numbers, \"" + std::string(*text) + "\" holds " +
                            std::to_string(values->size()));
  }
  return {(*values)[0], (*values)[1]};
}

}  // namespace qel
