// Parsing of the integer pieces of version texts ("1.2.0"): one parser for every
// reader of a version, so all of them accept exactly the same texts. A piece is
// an optional sign and decimal digits, with white space around it, in the signed
// 32-bit range; anything else is a FormatError, never a made-up number.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The number in `piece`, or nothing when it is not one.
std::optional<std::int32_t> TryParseInt32(std::string_view piece);

// The number in `piece`; throws FormatError naming the piece otherwise.
std::int32_t ParseInt32(std::string_view piece);

// `text` cut at every "." with empty pieces kept ("1..3" gives "1", "", "3").
std::vector<std::string_view> SplitAtDots(std::string_view text);

}  // namespace qel
