// The one UTF-8 reader of the framework. A sequence is valid only in its
// shortest form, outside the surrogates and up to U+10FFFF; each byte of
// anything else (a stray or cut-short sequence included) reads as one U+FFFD
// on its own, so a bad byte never swallows the good text after it and indexes
// past it stay predictable. Stored texts and bad-word masks rely on exactly this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::engine {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length (1 to 4) of the valid sequence starting at `s[i]`, its code point
// in `codePoint`; 0 when none starts there (or `i` is past the end).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& codePoint);

// The length of the leading run of `s` that is valid UTF-8 (all of it for
// valid text).
std::size_t Utf8ValidPrefix(std::string_view s);

// `bytes` with every byte of an invalid sequence replaced by U+FFFD; valid
// text comes back unchanged.
std::string SanitizeUtf8(std::string_view bytes);

// UTF-8 to UTF-16, bad bytes as above.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate is written as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appends the UTF-8 form of a code point (a surrogate or a value past
// U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace qel::engine
