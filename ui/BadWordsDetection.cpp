/*
 * Turns a word list into lookup tables and uses them to find or mask listed words in a text.
 * AddWordList brings each line to one form (trimmed, skip units removed, lower case) and enters it
 * in the per-unit tables, the trie and the word set. IsExistBadWords and Filter bring the text to
 * the same form, jump to units that begin a listed word and walk the trie from there; Filter then
 * puts the removed units back. The tables are static and start out empty, so nothing is found or
 * skipped until a list has been added.
 */
#include "ui/BadWordsDetection.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "content/bundles/QelResMgr.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Log.h"
#include "platform/engine/Utf8.h"

namespace qel {

namespace {

// Equals kUnits, the first index past the tables, so AddWordList drops words that contain it.
constexpr char16_t kNoEntry = 0xFFFF;
constexpr const char* kLoadFailed = "屏蔽字加载失败";

// The skip characters as inclusive ranges of units.
constexpr std::pair<char16_t, char16_t> kSkipRanges[] = {
    // white space
    {0x0009, 0x000A}, {0x000D, 0x000D}, {0x0020, 0x0020},
    // ASCII punctuation
    {0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E},
    // Latin-1 signs
    {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00B0, 0x00B1}, {0x00B7, 0x00B7}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7},
    // spacing modifier
    {0x02C9, 0x02C9},
    // Greek letters (not the final sigma)
    {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9},
    // general punctuation
    {0x2014, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x203B, 0x203B},
    // currency and letterlike
    {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2116, 0x2116},
    // Roman numerals, arrows
    {0x2160, 0x216B}, {0x2190, 0x2193},
    // mathematical operators
    {0x2208, 0x2208}, {0x220F, 0x220F}, {0x2211, 0x2211}, {0x221A, 0x221A}, {0x221D, 0x221E}, {0x2220, 0x2220},
    {0x2225, 0x2225}, {0x2227, 0x222B}, {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223D, 0x223D}, {0x2248, 0x2248},
    {0x224C, 0x224C}, {0x2260, 0x2261}, {0x2264, 0x2265}, {0x226E, 0x226F}, {0x2299, 0x2299}, {0x22A5, 0x22A5},
    // technical
    {0x2312, 0x2312},
    // box drawing (not U+250F)
    {0x2500, 0x250E}, {0x2510, 0x254B},
    // geometric shapes
    {0x25A0, 0x25A1}, {0x25B2, 0x25B3}, {0x25C6, 0x25C7}, {0x25CB, 0x25CB}, {0x25CE, 0x25CF},
    // miscellaneous symbols
    {0x2605, 0x2606}, {0x2640, 0x2640}, {0x2642, 0x2642},
    // CJK symbols and punctuation
    {0x3001, 0x3003}, {0x3005, 0x3005}, {0x3008, 0x3011}, {0x3013, 0x3017},
    // small form variant
    {0xFE3F, 0xFE3F},
    // fullwidth forms (dollar, percent, asterisk and circumflex are ordinary)
    {0xFF01, 0xFF03}, {0xFF06, 0xFF09}, {0xFF0B, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF3D}, {0xFF3F, 0xFF40},
    {0xFF5B, 0xFF5E}, {0xFFE3, 0xFFE3}, {0xFFE5, 0xFFE5},
};

std::u16string BuildSkipList() {
  std::u16string list;
  // The counter is wider than a unit: a char16_t counter would wrap to 0 and never leave a range
  // that ended at U+FFFF.
  for (auto [first, last] : kSkipRanges)
    for (char32_t u = first; u <= last; ++u) list.push_back(static_cast<char16_t>(u));
  return list;
}

// Every table read goes through these: U+FFFF has no entry.
std::uint8_t At(const std::array<std::uint8_t, BadWordsDetection::kUnits>& table, char16_t unit) {
  // The size check comes first because the tables hold 65535 entries while a char16_t can reach
  // index 65535.
  return unit < BadWordsDetection::kUnits ? table[unit] : 0;
}
bool At(const std::bitset<BadWordsDetection::kUnits>& bits, char16_t unit) {
  return unit < BadWordsDetection::kUnits && bits.test(unit);
}

// The Unicode white-space characters, ideographic space included.
bool IsWhiteSpace(char16_t u) {
  return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// The skip list has no U+3000 or U+00A0, so this is what takes them off the ends of a list line;
// inside a line they stay part of the word.
std::u16string_view Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsWhiteSpace(s[b])) ++b;
  while (e > b && IsWhiteSpace(s[e - 1])) --e;
  // For a string of white space alone b and e both end at size(), and substr accepts that position
  // and returns an empty view.
  return s.substr(b, e - b);
}

// Replaces unit for unit, so an index found in the lowered copy fits the text it was copied from.
void LowerInPlace(std::u16string& s) {
  for (auto& u : s) u = BadWordsDetection::ToLowerUnit(u);
}

// Every listed word as a path from the root, so the words that start at a
// position are found in one walk along the text instead of one set lookup
// (one substring and its hash) per candidate length: with a 255-unit word
// that was cubic in the word's length per text. Children are kept sorted by
// unit; node 0 is the root and never anyone's child.
class WordTrie {
 public:
  void Clear() { _nodes.assign(1, Node{}); }
  // Words with a common beginning share nodes: in an empty trie "ab" creates nodes 1 and 2, then
  // "ac" reuses node 1 and creates node 3.
  void Add(std::u16string_view word) {
    std::uint32_t node = 0;
    for (char16_t u : word) {
      auto& next = _nodes[node].next;
      auto it = std::lower_bound(next.begin(), next.end(), u, [](const auto& e, char16_t v) { return e.first < v; });
      if (it != next.end() && it->first == u) {
        node = it->second;
        continue;
      }
      const auto child = static_cast<std::uint32_t>(_nodes.size());
      next.insert(it, {u, child});  // `next` is not used after the push below
      // This can move the whole node vector and leave `next` dangling, which is why the child's
      // number is taken and inserted beforehand.
      _nodes.emplace_back();
      node = child;
    }
    _nodes[node].word = true;
  }
  // The end index of the shortest listed word of two or more units that
  // starts at `start`, or -1: what the plain scan finds there.
  int ShortestFrom(std::u16string_view text, int start) const {
    std::uint32_t node = 0;
    for (int k = start; k < static_cast<int>(text.size()); ++k) {
      node = Child(node, text[static_cast<std::size_t>(k)]);
      // Child returns 0 for "no such child", which cannot be mistaken for a real one because the
      // root is nobody's child.
      if (node == 0) return -1;
      // One-unit words are passed over here, since the callers test for them first. With "ab" and
      // "abc" listed, text "xabc" and start 1, the walk returns 2 at the "b" and never reaches the
      // longer word.
      if (k > start && _nodes[node].word) return k;
    }
    return -1;
  }

 private:
  struct Node {
    std::vector<std::pair<char16_t, std::uint32_t>> next;
    bool word = false;
  };
  std::uint32_t Child(std::uint32_t node, char16_t u) const {
    const auto& next = _nodes[node].next;
    auto it = std::lower_bound(next.begin(), next.end(), u, [](const auto& e, char16_t v) { return e.first < v; });
    return it != next.end() && it->first == u ? it->second : 0;
  }
  // Starts with the root in place, so a walk before the first Add or Clear finds a node to read.
  // The parentheses matter: they ask for one default node.
  std::vector<Node> _nodes = std::vector<Node>(1);
};

// Built on the first call, so it does not depend on the order in which static objects are set up.
WordTrie& Trie() {
  static WordTrie trie;
  return trie;
}

}  // namespace

BadWordsDetection::WordSet BadWordsDetection::badWordSet;
// Bit p is set when some listed word has the unit at position p; bit 7 stands for position 7 and
// everything after it.
std::array<std::uint8_t, BadWordsDetection::kUnits> BadWordsDetection::charPos_InAllBadWords{};
// Indexed by a word's first unit: bit n-1 means a word of n units, bit 7 a word of 8 or more.
std::array<std::uint8_t, BadWordsDetection::kUnits> BadWordsDetection::lengths_StartWithKey{};
// Longest word per first unit, capped at 255; 0 also serves as "no listed word begins with this
// unit".
std::array<std::uint8_t, BadWordsDetection::kUnits> BadWordsDetection::maxLength_StartWithKey{};
std::bitset<BadWordsDetection::kUnits> BadWordsDetection::isHasBadWord_EndWithKey;
std::bitset<BadWordsDetection::kUnits> BadWordsDetection::toSkipBitArray;
const std::u16string BadWordsDetection::toSkipList = BuildSkipList();

void BadWordsDetection::Init() {
  auto asset = QelResMgr::Inst()->LoadAsset<engine::TextAsset>("Data/BadWords");
  if (!asset) {
    engine::Log::Error(kLoadFailed);
    return;
  }
  // A list whose lines all shrink to nothing, such as one line of spaces, still counts as loaded;
  // failure here means there was no non-empty line.
  if (!AddWordList(asset->Text())) engine::Log::Error(kLoadFailed);
}

bool BadWordsDetection::AddWordList(std::string_view listText) {
  // The pieces are views into this string, so it has to outlive the loop that reads them.
  std::u16string all = ToUtf16(listText);
  std::vector<std::u16string_view> pieces;
  std::u16string_view rest = all;
  while (!rest.empty()) {
    std::size_t cut = rest.find(u'\n');
    std::u16string_view piece = rest.substr(0, cut);
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // Must come before the first table write, to keep the promise that a failed call changes
  // nothing.
  if (pieces.empty()) return false;

  // Has to precede the word loop, because RemoveSymbolsToSkip reads these bits. bitset::set throws
  // for U+FFFF, so the skip ranges must stay below it.
  for (char16_t u : toSkipList) toSkipBitArray.set(u);

  for (auto piece : pieces) {
    std::u16string w = RemoveSymbolsToSkip(Trim(piece));
    // A line made of skip units alone ends up empty, and w[0] and w[len - 1] below need at least
    // one unit.
    if (w.empty()) continue;
    LowerInPlace(w);
    // A unit without table entries could never be matched consistently.
    if (w.find(kNoEntry) != std::u16string::npos) continue;
    const std::size_t len = w.size();
    for (std::size_t p = 0; p < len; ++p)
      charPos_InAllBadWords[w[p]] |= static_cast<std::uint8_t>(p <= 6 ? (1u << p) : 0x80u);
    // Length 1 sets bit 0, length 3 sets bit 2, and length 8 or more sets bit 7.
    lengths_StartWithKey[w[0]] |= static_cast<std::uint8_t>(1u << (std::min<std::size_t>(8, len) - 1));
    // Stored in one byte, so 255 means "255 or longer" and the plain scan does not use it as a
    // limit.
    auto capped = static_cast<std::uint8_t>(std::min<std::size_t>(255, len));
    if (capped > maxLength_StartWithKey[w[0]]) maxLength_StartWithKey[w[0]] = capped;
    isHasBadWord_EndWithKey.set(w[len - 1]);
    Trie().Add(w);
    // Comes last because the move empties w.
    badWordSet.insert(std::move(w));
  }
  return true;
}

// The trie and the word set hold the same words for two different scans, so they are cleared
// together. toSkipList is constant, and the next AddWordList sets the skip bits from it again.
void BadWordsDetection::Reset() {
  badWordSet.clear();
  charPos_InAllBadWords.fill(0);
  lengths_StartWithKey.fill(0);
  maxLength_StartWithKey.fill(0);
  isHasBadWord_EndWithKey.reset();
  toSkipBitArray.reset();
  Trie().Clear();
}

bool BadWordsDetection::IsExistBadWords(std::optional<std::string_view> text) {
  if (!text) return false;
  std::u16string s = RemoveSymbolsToSkip(ToUtf16(*text));
  if (s.empty()) return false;
  LowerInPlace(s);
  const int len = static_cast<int>(s.size());
  for (int i = 0;; ++i) {
    // Returns len when no candidate is left, also when i already equals len, so s[i] is read only
    // inside the text.
    i = FindFirstChar_IsFirstCharOfBadWords(s, i);
    if (i >= len) return false;
    if (HasBadWord_LengthIs1_StartWithKey(s[i])) return true;
    if (Trie().ShortestFrom(s, i) >= 0) return true;
  }
}

std::string BadWordsDetection::Filter(std::optional<std::string_view> text, std::optional<std::string_view> mask) {
  if (!text) return {};
  char16_t maskUnit = u'*';
  if (mask) {
    std::u16string m = ToUtf16(*mask);
    // A character outside the basic plane takes two units and an empty mask none, so both fall
    // back to "*". A single invalid byte decodes to one U+FFFD and is accepted as the mask.
    if (m.size() == 1 && (m[0] < 0xD800 || m[0] > 0xDFFF))
      maskUnit = m[0];
    else
      engine::Log::Warning("BadWordsDetection.Filter: the mask is not one character, \"*\" is used instead");
  }
  Removed removed;
  std::u16string stripped = RemoveSymbolsToSkip(ToUtf16(*text), removed);
  // Masking works on a copy in the original letter case; DetectBadWords lowers its own copy, so
  // unmasked letters keep their case.
  std::u16string builder = stripped;
  // Ranges may overlap: with "ab" and "bc" listed, "abc" gives (0,2) and (1,2) and becomes "***".
  for (auto [start, length] : DetectBadWords(stripped))
    std::fill_n(builder.begin() + start, length, maskUnit);
  // With "ab" listed, "a-b" is stripped to "ab", masked to "**" and restored to "*-*".
  AddRemovedSymbol(builder, removed);
  return ToUtf8(builder);
}

std::u16string BadWordsDetection::RemoveSymbolsToSkip(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t u : text)
    if (!At(toSkipBitArray, u)) out.push_back(u);
  return out;
}

std::u16string BadWordsDetection::RemoveSymbolsToSkip(std::u16string_view text, Removed& removed) {
  std::u16string out;
  out.reserve(text.size());
  // Walking backwards yields the descending order AddRemovedSymbol relies on: "a-b!" records
  // (3,'!') and then (1,'-'). The kept units come out reversed and are turned round afterwards.
  for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
    char16_t u = text[i];
    if (At(toSkipBitArray, u))
      removed.emplace_back(i, u);
    else
      out.push_back(u);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

int BadWordsDetection::FindFirstChar_IsFirstCharOfBadWords(std::u16string_view text, int index) {
  const int len = static_cast<int>(text.size());
  for (int i = std::max(index, 0); i < len; ++i)
    if (IsFirstCharOfBadWords(text[i])) return i;
  return len;
}

bool BadWordsDetection::IsFirstCharOfBadWords(char16_t unit) { return At(maxLength_StartWithKey, unit) != 0; }

bool BadWordsDetection::HasBadWord_LengthIs1_StartWithKey(char16_t unit) {
  return (At(lengths_StartWithKey, unit) & 1) != 0;
}

bool BadWordsDetection::HasBadWord_StartWithCurPos(std::u16string_view text, int index) {
  int endIndex = 0;
  return HasBadWord_StartWithCurPos(text, index, endIndex);
}

bool BadWordsDetection::HasBadWord_StartWithCurPos(std::u16string_view text, int index, int& endIndex) {
  endIndex = 0;
  const int len = static_cast<int>(text.size());
  if (index < 0 || index >= len) return false;
  const int maxLength = At(maxLength_StartWithKey, text[index]);
  // n is the offset of the candidate's last unit, so the candidate has n + 1 units and one-unit
  // words are left to the caller.
  for (int n = 1; n < len - index; ++n) {
    // With a longest word of 3 units the scan stops at n = 3, which would be a fourth unit.
    if (maxLength != 255 && n >= maxLength) return false;
    char16_t c = text[index + n];
    if (!IsNthCharOfBadWords(c, n)) return false;
    // The per-unit tables mix positions from different words: with "abc" and "xyz" listed, "ayc"
    // passes each of them, so the set lookup has to decide.
    if (IsEndCharOfBadWords(c) && badWordSet.contains(text.substr(index, n + 1))) {
      endIndex = index + n;
      return true;
    }
  }
  return false;
}

bool BadWordsDetection::IsNthCharOfBadWords(char16_t unit, int n) {
  // Positions from 8 on have no bit of their own, so they pass unchecked and the set lookup
  // settles the match.
  if (n >= 8) return true;
  if (n < 0) return false;
  return (At(charPos_InAllBadWords, unit) >> n) & 1;
}

bool BadWordsDetection::IsEndCharOfBadWords(char16_t unit) { return At(isHasBadWord_EndWithKey, unit); }

BadWordsDetection::Detected BadWordsDetection::DetectBadWords(std::u16string_view text) {
  Detected found;
  if (text.empty()) return found;
  std::u16string s(text);
  LowerInPlace(s);
  const int len = static_cast<int>(s.size());
  // The scan goes on at the next unit even after a hit, so a word that begins inside another one
  // is reported too.
  for (int i = 0;; ++i) {
    i = FindFirstChar_IsFirstCharOfBadWords(s, i);
    if (i >= len) break;
    // A one-unit word wins over a longer one from the same start; the rest of the longer word is
    // then masked only if other hits cover it.
    if (HasBadWord_LengthIs1_StartWithKey(s[i])) {
      found.emplace_back(i, 1);
    } else if (const int endIndex = Trie().ShortestFrom(s, i); endIndex >= 0) {
      found.emplace_back(i, endIndex - i + 1);
    }
  }
  return found;
}

// Reads the word set and the per-unit tables where DetectBadWords walks the trie, so a word
// entered in just one of the two stores would make the results differ.
BadWordsDetection::Detected BadWordsDetection::DetectBadWordsPlain(std::u16string_view text) {
  Detected found;
  if (text.empty()) return found;
  std::u16string s(text);
  LowerInPlace(s);
  const int len = static_cast<int>(s.size());
  for (int i = 0;; ++i) {
    i = FindFirstChar_IsFirstCharOfBadWords(s, i);
    if (i >= len) break;
    int endIndex = 0;
    if (HasBadWord_LengthIs1_StartWithKey(s[i]))
      found.emplace_back(i, 1);
    else if (HasBadWord_StartWithCurPos(s, i, endIndex))
      found.emplace_back(i, endIndex - i + 1);
  }
  return found;
}

void BadWordsDetection::AddRemovedSymbol(std::u16string& builder, const Removed& removed) {
  if (removed.empty()) return;
  // One merge pass; the same result as inserting each unit at its index in
  // increasing index order.
  std::u16string out;
  out.reserve(builder.size() + removed.size());
  std::size_t b = 0;
  // `removed` is in descending order, so reading it from the back gives rising indexes.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    // The index refers to the unstripped text, which out rebuilds from the left: for "**" and
    // (1,'-') one "*" is copied, then "-" lands at index 1.
    const auto index = static_cast<std::size_t>(std::max(it->first, 0));
    while (out.size() < index && b < builder.size()) out.push_back(builder[b++]);
    out.push_back(it->second);
  }
  // Adds the units after the last removed one; b never exceeds the builder's size, and at exactly
  // that size nothing is added.
  out.append(builder, b, std::u16string::npos);
  builder = std::move(out);
}

std::u16string BadWordsDetection::ToUtf16(std::string_view utf8) { return engine::Utf8ToUtf16(utf8); }

std::string BadWordsDetection::ToUtf8(std::u16string_view utf16) { return engine::Utf16ToUtf8(utf16); }

char16_t BadWordsDetection::ToLowerUnit(char16_t u) {
  // A surrogate is half a character: it has no case of its own.
  if (u >= 0xD800 && u <= 0xDFFF) return u;
  const UChar32 lower = u_tolower(static_cast<UChar32>(u));
  // The simple mapping keeps the basic plane; the check keeps the length for sure.
  return lower >= 0 && lower <= 0xFFFF ? static_cast<char16_t>(lower) : u;
}

}  // namespace qel
