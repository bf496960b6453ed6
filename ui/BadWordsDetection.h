// Bad-word detection and masking for player-written texts (names, chat).
// Static class: the word tables are class-wide, filled by Init from the text
// asset "Data/BadWords" and never cleared; a second Init adds the list again.
// Matching works on UTF-16 units, ignores letter case (the Unicode simple
// lowercase mapping, unit by unit) and skip characters
// (spaces, punctuation, symbols) and never reads a table out of range; any
// UTF-8 input is accepted (invalid bytes read as U+FFFD) and masking keeps the
// skip characters in place.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qel {

class BadWordsDetection {
 public:
  BadWordsDetection() = delete;

  // Loads "Data/BadWords" through QelResMgr and adds its words to the tables.
  // On failure logs "屏蔽字加载失败" and leaves everything as it was.
  static void Init();
  // True when the text holds at least one listed word. Nil (nullopt) is empty.
  static bool IsExistBadWords(std::optional<std::string_view> text);
  // The text with every unit of every detected word, skip characters apart,
  // replaced by `mask`; same length in UTF-16 units as the input. `mask` must
  // be one character of the basic plane; anything else (nil included) is "*".
  static std::string Filter(std::optional<std::string_view> text, std::optional<std::string_view> mask = std::nullopt);

  // ---- Internals below: used by the operations above, public for tests. ----

  // Units U+0000..U+FFFE; U+FFFF has no entry and reads as "nothing listed".
  static constexpr std::size_t kUnits = 65535;

  struct U16Hash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>{}(s); }
  };
  using WordSet = std::unordered_set<std::u16string, U16Hash, std::equal_to<>>;
  // (index in the input, unit), by descending index.
  using Removed = std::vector<std::pair<int, char16_t>>;
  // (start, length) by increasing start.
  using Detected = std::vector<std::pair<int, int>>;

  static WordSet badWordSet;
  static std::array<std::uint8_t, kUnits> charPos_InAllBadWords;
  static std::array<std::uint8_t, kUnits> lengths_StartWithKey;
  static std::array<std::uint8_t, kUnits> maxLength_StartWithKey;
  static std::bitset<kUnits> isHasBadWord_EndWithKey;
  static std::bitset<kUnits> toSkipBitArray;
  static const std::u16string toSkipList;

  static std::u16string RemoveSymbolsToSkip(std::u16string_view text);
  static std::u16string RemoveSymbolsToSkip(std::u16string_view text, Removed& removed);
  static int FindFirstChar_IsFirstCharOfBadWords(std::u16string_view text, int index);
  static bool IsFirstCharOfBadWords(char16_t unit);
  static bool HasBadWord_LengthIs1_StartWithKey(char16_t unit);
  static bool HasBadWord_StartWithCurPos(std::u16string_view text, int index);
  static bool HasBadWord_StartWithCurPos(std::u16string_view text, int index, int& endIndex);
  static bool IsNthCharOfBadWords(char16_t unit, int n);
  static bool IsEndCharOfBadWords(char16_t unit);
  // Found by one walk along the listed words from each start; the same ranges
  // as DetectBadWordsPlain, at a cost that does not grow with the square of
  // the longest word.
  static Detected DetectBadWords(std::u16string_view text);
  // The plain scan: at each start, one set lookup per candidate length
  // through HasBadWord_StartWithCurPos. Kept as the reference the fast scan
  // must agree with; not used by the operations above.
  static Detected DetectBadWordsPlain(std::u16string_view text);
  static void AddRemovedSymbol(std::u16string& builder, const Removed& removed);

  // Adds the words of a list text (one per line) to the tables; false, with
  // nothing changed, when the text has no non-empty line.
  static bool AddWordList(std::string_view listText);
  // Back to the state before any Init (nothing listed, no skip character).
  // Not used by the game; lets tests and tools start from a clean class.
  static void Reset();

  // UTF-8 <-> UTF-16. Each byte of an invalid sequence decodes to U+FFFD;
  // an unpaired surrogate encodes as U+FFFD.
  static std::u16string ToUtf16(std::string_view utf8);
  static std::string ToUtf8(std::u16string_view utf16);
  // Unit-by-unit lower case by the Unicode simple lowercase mapping (so
  // Vietnamese letters, U+0130 and the Kelvin sign fold too); a surrogate
  // stays as it is, so the length never changes.
  static char16_t ToLowerUnit(char16_t unit);
};

}  // namespace qel
