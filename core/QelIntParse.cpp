#include "core/QelIntParse.h"

namespace qel {

namespace {
// The white space that may surround a number: space, tab, line feed, vertical
// tab, form feed and carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::optional<std::int32_t> TryParseInt32(std::string_view piece) {
  std::size_t b = 0, e = piece.size();
  while (b < e && IsBlank(piece[b])) ++b;
  while (e > b && IsBlank(piece[e - 1])) --e;
  bool negative = false;
  if (b < e && (piece[b] == '+' || piece[b] == '-')) {
    negative = piece[b] == '-';
    ++b;
  }
  if (b == e) return std::nullopt;
  // Accumulate as a negative number so that INT32_MIN needs no special case.
  constexpr std::int64_t kMin = INT32_MIN;
  std::int64_t value = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = piece[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 - (c - '0');
    if (value < kMin) return std::nullopt;
  }
  if (!negative) {
    if (value < -static_cast<std::int64_t>(INT32_MAX)) return std::nullopt;
    value = -value;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t ParseInt32(std::string_view piece) {
  if (auto v = TryParseInt32(piece)) return *v;
  throw FormatError("not a 32-bit decimal integer: \"" + std::string(piece) + "\"");
}

std::vector<std::string_view> SplitAtDots(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace qel
