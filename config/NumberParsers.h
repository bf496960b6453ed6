// Lists of numbers kept in table text fields ("1,2,3", "1.5, 2"), for row readers.
// Parsing is the same on every device: "." is the decimal point whatever locale
// the process runs in, and pieces that are not numbers are skipped, never fatal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace qel {

// No text (or an empty one) gives no array. Otherwise the text is split at every
// ","; each piece may carry blanks around it and a leading "+" or "-"; pieces that
// do not parse (empty, out of range, not a number) are left out, so a text with no
// number in it gives an empty array.
std::optional<std::vector<std::int32_t>> ParseIntArray(std::optional<std::string_view> text);
// As ParseIntArray, for 32-bit floats: digits with an optional "." and exponent,
// or "Infinity" / "NaN". A value too large for a float is left out; one too
// small for it reads as the nearest float (0 at the bottom).
std::optional<std::vector<float>> ParseFloatArray(std::optional<std::string_view> text);
// x and y from the first two numbers of ParseFloatArray; further numbers are
// ignored. No text (or an empty one) gives (0, 0). Throws std::out_of_range when
// the text holds fewer than two numbers.
engine::Vec2 ParseVector2(std::optional<std::string_view> text);

}  // namespace qel
