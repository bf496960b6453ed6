// Every text path of the framework reads bad UTF-8 the same way: each byte of
// a sequence that is not valid (malformed, overlong, an encoded surrogate, past
// U+10FFFF, cut short) stands for one U+FFFD, and the good text after it is
// kept. Stored texts and the bad-word masks rely on these exact results; a
// library decoder that folds a cut-short sequence into one U+FFFD would shift
// every index after it, so this table guards the one decoder they all share.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/QelUtils.h"
#include "host/LuaInterface.h"
#include "platform/engine/Utf8.h"
#include "platform/http/HttpClient.h"
#include "ui/BadWordsDetection.h"

using namespace qel;

namespace {

#define R "\xEF\xBF\xBD"

struct DecodeCase {
  const char* name;
  std::string in;
  std::string text;      // the input with every bad byte replaced
  std::u16string units;  // the same as UTF-16
};

const DecodeCase kDecodeCases[] = {
    {"Empty", "", "", u""},
    {"Ascii", "ab", "ab", u"ab"},
    {"NulInside", std::string("a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"TwoThreeFour", "é坏😀", "é坏😀", u"é坏😀"},
    {"EdgesOfTheRanges", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\U00010000\U0010FFFF"},
    {"ByteOrderMark", "\xEF\xBB\xBFjson", "\xEF\xBB\xBFjson", u"\uFEFFjson"},
    {"StrayByte", "a\xFF" "b", "a" R "b", u"a\uFFFDb"},
    {"LoneContinuation", "\x80" "a", R "a", u"\uFFFDa"},
    {"ContinuationRun", "\x80\xBF\x80", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongTwo", "\xC0\xAF", R R, u"\uFFFD\uFFFD"},
    {"OverlongTwoC1", "\xC1\xBF", R R, u"\uFFFD\uFFFD"},
    {"OverlongThree", "\xE0\x80\xAF", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongThreeHigh", "\xE0\x9F\xBF", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongFour", "\xF0\x80\x80\xAF", R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"OverlongFourHigh", "\xF0\x8F\xBF\xBF", R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"EncodedHighSurrogate", "\xED\xA0\x80", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"EncodedLowSurrogate", "\xED\xBF\xBF", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", R R R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"AboveMaximum", "\xF4\x90\x80\x80", R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"LeadF5", "\xF5\x80\x80\x80", R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80", R R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"SixByteForm", "\xFC\x84\x80\x80\x80\x80", R R R R R R, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"TruncatedTwoAtEnd", "a\xC3", "a" R, u"a\uFFFD"},
    {"TruncatedThreeAtEnd", "a\xE5\x9D", "a" R R, u"a\uFFFD\uFFFD"},
    {"TruncatedFourAtEnd", "\xF0\x9F\x98", R R R, u"\uFFFD\uFFFD\uFFFD"},
    {"TruncatedBeforeAscii", "\xF0\x9F" "a", R R "a", u"\uFFFD\uFFFDa"},
    {"TruncatedBeforeValid", "\xE4\xB8\xE4\xB8\xAD", R R "中", u"\uFFFD\uFFFD中"},
    {"LeadInsteadOfContinuation", "\xE4\xC3\xA9", R "é", u"\uFFFDé"},
    {"BadAfterLongAsciiRun", "abcdefghijklmnop\xFFqrstuvwxyz", "abcdefghijklmnop" R "qrstuvwxyz",
     u"abcdefghijklmnop\uFFFDqrstuvwxyz"},
};

// Width the content-length count gives a UTF-16 unit.
int WidthOf(const std::u16string& units) {
  int width = 0;
  for (char16_t u : units) width += (u >= 0x4E00 && u <= 0x9FBB) ? 2 : 1;
  return width;
}

TEST(Utf8Decoding, EveryTextPathReadsBadBytesAlike) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http::DecodeUtf8(c.in), c.text);
    EXPECT_EQ(BadWordsDetection::ToUtf16(c.in), c.units);
    EXPECT_EQ(BadWordsDetection::ToUtf8(c.units), c.text);
    EXPECT_EQ(QelUtils::GetContentLength(std::string_view(c.in)), WidthOf(c.units));
    EXPECT_EQ(engine::Utf8ValidPrefix(c.in) == c.in.size(), c.text == c.in);
  }
}

TEST(Utf8Decoding, LoneSurrogatesWriteAsReplacement) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {"Pair", u"\U0001F600", "😀"},
      {"HighAtEnd", std::u16string{u'a', char16_t(0xD83D)}, "a" R},
      {"LowAlone", std::u16string{char16_t(0xDE00), u'b'}, R "b"},
      {"Reversed", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, R R},
      {"HighThenHigh", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, R "😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BadWordsDetection::ToUtf8(c.units), c.text);
  }
}

TEST(Utf8Decoding, TrimTakesOnlyWellFormedWhiteSpace) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"IdeographicSpaces", "\xE3\x80\x80" "a\xE3\x80\x80", "a"},
      {"NoBreakSpaceAndNextLine", "\xC2\xA0\xC2\x85" "a\xC2\xA0", "a"},
      {"CutShortIdeographicSpace", "\xE3\x80" "a\xE3\x80", "\xE3\x80" "a\xE3\x80"},
      {"OverlongSpace", "\xC0\xA0" "a\xC0\xA0", "\xC0\xA0" "a\xC0\xA0"},
      {"OverlongIdeographicSpace", "\xF0\x83\x80\x80" "a", "\xF0\x83\x80\x80" "a"},
      {"StrayContinuationBeforeSpace", "a\x80\xE3\x80\x80", "a\x80"},
      {"SpaceAfterCutShortLead", "\xE3 a", "\xE3 a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LuaInterface::Trim(c.in), c.out);
  }
}

#undef R

}  // namespace
