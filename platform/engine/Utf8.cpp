/*
 * Checks, repairs and converts text between UTF-8 and UTF-16. Utf8SequenceAt alone decides what is
 * valid: the prefix check stops where it returns 0, while the sanitizer and the UTF-16 conversion
 * write a replacement there and move on one byte. AppendUtf8 does the encoding, and Utf16ToUtf8
 * feeds it code points. No state is kept between calls.
 */
#include "platform/engine/Utf8.h"

#include <cstdint>
#include <cstring>

namespace qel::engine {

namespace {

bool IsSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Index of the first byte that is not ASCII at or after `i`, eight at a time.
std::size_t SkipAscii(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // The mask tests the top bit of all eight bytes, so byte order does not matter; the loop below
    // then finds the exact byte.
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& codePoint) {
  if (i >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    codePoint = c;
    return 1;
  }
  std::size_t len = 0;
  std::uint32_t cp = 0, min = 0;
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they fall
  // through to 0 like a stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // `i` is below the size here, so the subtraction cannot wrap.
  if (len > s.size() - i) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // E0 80 80 decodes to 0, below its minimum of 0x800; ED A0 80 gives the surrogate D800; F4 90 80
  // 80 gives 0x110000. `codePoint` stays untouched on each failure.
  if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return 0;
  codePoint = cp;
  return len;
}

std::size_t Utf8ValidPrefix(std::string_view s) {
  char32_t cp = 0;
  std::size_t i = 0;
  while ((i = SkipAscii(s, i)) < s.size()) {
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    if (len == 0) break;
    i += len;
  }
  return i;
}

std::string SanitizeUtf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  char32_t cp = 0;
  // Valid text, the common case, is returned as one copy.
  std::size_t i = Utf8ValidPrefix(s);
  if (i >= s.size()) return std::string(s);

  std::string out(s.substr(0, i));
  while (i < s.size()) {
    const std::size_t j = SkipAscii(s, i);
    out.append(s.substr(i, j - i));
    i = j;
    if (i >= s.size()) break;
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      // One byte only: E2 82 41 becomes two replacements and then "A".
      ++i;
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8SequenceAt(utf8, i, cp);
    if (len == 0) {
      out.push_back(static_cast<char16_t>(kReplacementCharacter));
      ++i;
      continue;
    }
    i += len;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 leaves 0xF600: the top ten bits give D83D, the low ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // One unit needs at most three bytes, and a pair takes four for its two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

}  // namespace qel::engine
