/*
 * Checks the bad-word filter from loading a word list into its lookup tables, through searching
 * text, to masking hits in the original string. Most tests pass a list through a small resource
 * agent, run Init and then compare tables, detection results or filtered text. The tables are
 * static and each load adds to them, so the fixture resets process state around every test, and
 * loops that load a new list per case reset the tables first. Positions and lengths are counted in
 * UTF-16 units, not bytes. Randomised tests compare the fast search with a plain one.
 */
#include "ui/BadWordsDetection.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "content/bundles/QelResMgr.h"
#include "platform/engine/Assets.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;
using BW = qel::BadWordsDetection;

namespace {

// Serves one text asset (or nothing) and records the paths asked for.
class ListAgent : public IQelResAgent {
 public:
  std::optional<std::string> list;
  bool wrongKind = false;
  // Points at the fixture's vector, because the agent itself is handed to the resource manager and
  // is replaced by the next InitWith.
  std::vector<std::string>* asked = nullptr;
  void Init() override {}
  Ref<Object> LoadAsset(std::string_view path) override {
    if (asked) asked->emplace_back(path);
    if (path != "Data/BadWords" || !list) return {};
    // An asset that loads but is not a TextAsset, to reach the failure path that differs from a
    // missing asset.
    if (wrongKind) return Ref<Object>(std::make_shared<BundleManifest>("BadWords", BundleManifest::Entries{}));
    std::vector<std::uint8_t> bytes(list->begin(), list->end());
    return Ref<Object>(std::make_shared<TextAsset>("BadWords", AssetBytes(std::move(bytes))));
  }
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view) override { return std::nullopt; }
};

class BadWords : public qel::testing::EngineTest {
 protected:
  std::vector<std::string> asked;

  void SetUp() override {
    // Runs before the engine fixture is set up and again after it is torn down, so neither tables
    // nor a resource agent left by another test can influence this one.
    qel::testing::ResetProcessState<qel::testing::Part::Ui>();
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    qel::testing::ResetProcessState<qel::testing::Part::Ui>();
  }
  // Installs a new agent and runs Init without clearing the tables. Calling it twice therefore
  // tests loading on top of earlier words; a case that needs a fresh start calls BW::Reset first.
  void InitWith(std::optional<std::string> list, bool wrongKind = false) {
    auto agent = std::make_unique<ListAgent>();
    agent->list = std::move(list);
    agent->wrongKind = wrongKind;
    agent->asked = &asked;
    QelResMgr::Inst()->resAgent = std::move(agent);
    BW::Init();
  }
  static std::size_t SkipCount() { return BW::toSkipBitArray.count(); }
};

std::u16string U16(std::string_view s) { return BW::ToUtf16(s); }

// ---- tables ----

TEST_F(BadWords, SingleWordFillsExactlyItsEntries) {
  InitWith("ABC\n");
  EXPECT_EQ(asked, std::vector<std::string>{"Data/BadWords"});
  EXPECT_EQ(BW::badWordSet, BW::WordSet{u"abc"});
  for (std::size_t u = 0; u < BW::kUnits; ++u) {
    SCOPED_TRACE(u);
    // Bit n-1 says that the unit occurs as the n-th of some word, giving 1, 2 and 4 for "abc".
    // Word lengths use the same scheme under the first unit: length 3 sets bit 2, which is 4.
    std::uint8_t pos = u == 'a' ? 1 : u == 'b' ? 2 : u == 'c' ? 4 : 0;
    EXPECT_EQ(BW::charPos_InAllBadWords[u], pos);
    EXPECT_EQ(BW::lengths_StartWithKey[u], u == 'a' ? 4 : 0);
    EXPECT_EQ(BW::maxLength_StartWithKey[u], u == 'a' ? 3 : 0);
    EXPECT_EQ(BW::isHasBadWord_EndWithKey.test(u), u == 'c');
    // Stops at the first wrong unit instead of repeating the failure for the rest of the table.
    if (HasFailure()) break;
  }
}

TEST_F(BadWords, LongWordsSetTheLastBitsAndCapTheLength) {
  InitWith("abcdefghi\n" + std::string(300, 'z') + "\n");
  EXPECT_EQ(BW::charPos_InAllBadWords['g'], 1 << 6);
  // Positions from the eighth on share the last bit, so 'h' (8th) and 'i' (9th) look alike here.
  // The length 9 lands in that bit too, while the maximum length is stored exactly until it
  // reaches 255.
  EXPECT_EQ(BW::charPos_InAllBadWords['h'], 0x80);
  EXPECT_EQ(BW::charPos_InAllBadWords['i'], 0x80);
  EXPECT_EQ(BW::lengths_StartWithKey['a'], 0x80);
  EXPECT_EQ(BW::maxLength_StartWithKey['a'], 9);
  EXPECT_EQ(BW::maxLength_StartWithKey['z'], 255);
  EXPECT_EQ(BW::charPos_InAllBadWords['z'], 0xFF);
  // 255 means no limit: a word longer than 255 units is still found.
  EXPECT_TRUE(BW::IsExistBadWords("x" + std::string(300, 'z')));
  EXPECT_FALSE(BW::IsExistBadWords(std::string(299, 'z')));
}

TEST_F(BadWords, SkipCharactersAreMarkedByInit) {
  // The skip marks are set by Init and not at start-up, which is why text before a successful Init
  // is not stripped of symbols.
  EXPECT_EQ(SkipCount(), 0u);
  InitWith("x\n");
  EXPECT_EQ(SkipCount(), 290u);
  for (char16_t u : BW::toSkipList) EXPECT_TRUE(BW::toSkipBitArray.test(u)) << int(u);
  for (char16_t u : std::u16string(u" \t\r\n!/:@[`{~·×ΣΩαω—…※€№Ⅻ↓√⊥─╋●★、】〗︿！～￣￥")) EXPECT_TRUE(BW::toSkipBitArray.test(u)) << int(u);
  // Ordinary despite their neighbours.
  for (char16_t u : std::u16string(u"aZ09ς＄％＊＾\u250F\u3000坏")) EXPECT_FALSE(BW::toSkipBitArray.test(u)) << int(u);
}

// ---- list format ----

struct ListCase {
  const char* name;
  std::string list;
  BW::WordSet words;
};

TEST_F(BadWords, ListLinesAreNormalised) {
  // Each line is stripped of skip characters, trimmed and lower-cased before it is stored.
  // Literals are split after a hex escape where the next letter is itself a hex digit, since
  // "\xBFb" would read the b into the escape.
  const ListCase cases[] = {
      {"SpacesAndSymbolsInsideGo", "a b\nc.d！e\n", {u"ab", u"cde"}},
      {"CarriageReturnAndOuterSpaceTrimmed", "  Foo \r\nbar\r\n", {u"foo", u"bar"}},
      {"IdeographicSpaceTrimmedAtEndsKeptInside", "\u3000坏\u3000蛋\u3000\n", {u"坏\u3000蛋"}},
      {"DuplicatesCountOnce", "abc\nABC\na-b-c\n\n\nabc", {u"abc"}},
      {"BlankAndSymbolOnlyLinesIgnored", " \n!!\n\t\nok\n", {u"ok"}},
      {"NoFinalLineFeed", "one\ntwo", {u"one", u"two"}},
      {"LineWithTheNoEntryUnitIgnored", "a\xEF\xBF\xBF" "b\nc\n", {u"c"}},
      {"InvalidBytesReadAsReplacement", "x\xFFy\n", {u"x\uFFFDy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the words of earlier cases would still be in the set and the exact comparison
    // would fail.
    BW::Reset();
    InitWith(c.list);
    EXPECT_EQ(BW::badWordSet, c.words);
    EXPECT_FALSE(Logs().Contains(LogType::Error, "屏蔽字加载失败"));
  }
}

struct FailCase {
  const char* name;
  std::optional<std::string> list;
  bool wrongKind;
};

TEST_F(BadWords, FailedInitLogsAndChangesNothing) {
  // Text made of line feeds alone counts as a failed load. A list with at least a space or symbol
  // in it succeeds, even if no word remains, as the symbol-only test shows.
  const FailCase cases[] = {
      {"NoAsset", std::nullopt, false},
      {"NotATextAsset", std::string("abc\n"), true},
      {"EmptyText", std::string(""), false},
      {"OnlyLineFeeds", std::string("\n\n\n"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BW::Reset();
    // Cleared so that the count of exactly one message belongs to this case.
    Logs().Clear();
    InitWith(c.list, c.wrongKind);
    EXPECT_EQ(Logs().Count("屏蔽字加载失败"), 1);
    EXPECT_TRUE(Logs().Contains(LogType::Error, "屏蔽字加载失败"));
    // A failed load must not even mark the skip characters; they are set only once the list was
    // accepted.
    EXPECT_EQ(SkipCount(), 0u);
    EXPECT_TRUE(BW::badWordSet.empty());
    EXPECT_EQ(BW::Filter("a b.c"), "a b.c");
    // A failed Init keeps what an earlier one loaded, and can be retried.
    InitWith("bad\n");
    InitWith(c.list, c.wrongKind);
    EXPECT_EQ(BW::Filter("so b-a-d"), "so *-*-*");
  }
}

TEST_F(BadWords, SymbolOnlyListMarksSkipCharactersWithoutWords) {
  InitWith(" \n!!\n");
  EXPECT_FALSE(Logs().Contains(LogType::Error, "屏蔽字加载失败"));
  EXPECT_TRUE(BW::badWordSet.empty());
  EXPECT_EQ(SkipCount(), 290u);
  EXPECT_FALSE(BW::IsExistBadWords("anything"));
}

TEST_F(BadWords, SecondInitAddsOnTop) {
  InitWith("foo\n");
  auto before = BW::charPos_InAllBadWords;
  InitWith("foo\n");
  // Loading the same word again sets bits that are already set, so the table stays equal.
  EXPECT_EQ(BW::charPos_InAllBadWords, before);
  EXPECT_EQ(BW::badWordSet, BW::WordSet{u"foo"});
  InitWith("bar\n");
  EXPECT_EQ(BW::badWordSet, (BW::WordSet{u"foo", u"bar"}));
  EXPECT_EQ(BW::Filter("foo bar baz"), "*** *** baz");
}

TEST_F(BadWords, BeforeInitNothingIsListed) {
  for (const char* text : {"", "abc", "a b", "!!!", "坏蛋"}) {
    EXPECT_FALSE(BW::IsExistBadWords(text));
    EXPECT_EQ(BW::Filter(text), text);
  }
}

// ---- detection and masking ----

struct FilterCase {
  // Matching ignores case and skip characters, but the expected output keeps both from the
  // original text outside the masked units.
  const char* name;
  std::string list;
  std::string text;
  std::string filtered;
  bool exists;
};

TEST_F(BadWords, FilterAndDetect) {
  // Each start is searched on its own: with "ab" and "bc", text "abc" matches at 0 and at 1, so
  // all three units are masked. At one start the shortest word wins, hence "**cd". A character
  // outside the BMP is two units and becomes two mask characters. Invalid bytes come back as
  // U+FFFD even where nothing matched, because the output is encoded again from the decoded units.
  const FilterCase cases[] = {
      {"SplitByDot", "a b", "xa.by", "x*.*y", true},
      {"SplitBySpace", "a b", "a b", "* *", true},
      {"SplitByFullwidthComma", "a b", "a，b", "*，*", true},
      {"SymbolsOnBothSidesKept", "ab", "--a~~b--", "--*~~*--", true},
      {"ListUpperTextLower", "ABC", "xabcx", "x***x", true},
      {"ListLowerTextUpperCaseKept", "abc", "QaBCq", "Q***q", true},
      {"ShortestWordAtAStartWins", "ab\nabcd", "abcd", "**cd", true},
      {"OneUnitWordMaskedAlone", "x\nxyz", "xyzx", "*yz*", true},
      {"OverlappingWords", "ab\nbc", "abc", "***", true},
      {"NestedWords", "abcd\nbc", "abcd", "****", true},
      {"NoMatch", "abc", "abd ac b", "abd ac b", false},
      {"ChineseWord", "坏蛋", "你是坏 蛋吗", "你是* *吗", true},
      {"ChineseWithFullwidthPunctuation", "坏蛋", "坏！蛋。", "*！*。", true},
      {"ChinesePrefixOnly", "法轮", "法国", "法国", false},
      {"ChineseOneUnitWord", "操", "操作操", "*作*", true},
      {"FullwidthLetters", "ＡＢ", "ａｂ", "**", true},
      {"CyrillicCase", "ДУРАК", "ты дурак", "ты *****", true},
      {"LatinOneCase", "ÉCOLE", "école", "*****", true},
      {"VietnameseCase", "CHẾT", "chết đi", "**** đi", true},
      {"VietnameseHornLetters", "ƠƯẠ", "ơưạ", "***", true},
      {"DottedCapitalI", "istanbul", "İSTANBUL", "********", true},
      {"KelvinSign", "kill", "\xE2\x84\xAA" "ILL", "****", true},
      {"ArmenianCase", "ԱԲ", "աբ", "**", true},
      {"OnlySkipCharacters", "ab", "!!! ... ，。", "!!! ... ，。", false},
      {"EmptyText", "ab", "", "", false},
      {"AstralCharacterMaskedUnitByUnit", "😀x", "a😀xb", "a***b", true},
      {"AstralWithoutMatchUntouched", "ab", "😀😀", "😀😀", false},
      {"FortyUnitWord", std::string(40, 'q'), "<" + std::string(40, 'q') + ">", "<" + std::string(40, '*') + ">", true},
      {"FortyUnitWordOneShort", std::string(40, 'q'), std::string(39, 'q'), std::string(39, 'q'), false},
      {"InvalidByteBreaksAWord", "ab", "a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"TruncatedSequenceAfterWord", "坏蛋", "坏蛋\xE5", "**\xEF\xBF\xBD", true},
      {"NoEntryUnitInText", "ab", "\xEF\xBF\xBF" "ab\xEF\xBF\xBF", "\xEF\xBF\xBF**\xEF\xBF\xBF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BW::Reset();
    InitWith(c.list);
    EXPECT_EQ(BW::Filter(c.text), c.filtered);
    EXPECT_EQ(BW::IsExistBadWords(c.text), c.exists);
  }
}

TEST_F(BadWords, MaskCharacter) {
  InitWith("ab\n");
  struct MaskCase {
    std::optional<std::string_view> mask;
    const char* filtered;
    bool warns;
  };
  // A mask must be exactly one UTF-16 unit. "口" passes although it takes three UTF-8 bytes; the
  // empty string, "##" and the emoji (two units) fall back to '*' with a warning. No mask at all
  // means '*' without a warning.
  const MaskCase cases[] = {
      {std::nullopt, "x* *x", false}, {"#", "x# #x", false}, {"口", "x口 口x", false},
      {"■", "x■ ■x", false},          {"", "x* *x", true},   {"##", "x* *x", true},
      {"😀", "x* *x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filtered);
    // Several cases in a row expect a warning, and one left over from the previous case would
    // satisfy the check.
    Logs().Clear();
    EXPECT_EQ(BW::Filter("xa bx", c.mask), c.filtered);
    EXPECT_EQ(Logs().Contains(LogType::Warning, "mask"), c.warns);
  }
}

TEST_F(BadWords, NilTextIsEmpty) {
  InitWith("ab\n");
  EXPECT_FALSE(BW::IsExistBadWords(std::nullopt));
  EXPECT_EQ(BW::Filter(std::nullopt), "");
  EXPECT_EQ(BW::Filter(std::nullopt, "#"), "");
}

// Random texts over a small alphabet: the output keeps the length, skip
// characters and unmasked units, and changes something exactly when a word exists.
TEST_F(BadWords, FilterKeepsLengthAndOnlyMasksWordUnits) {
  InitWith("ab\nBA\n坏蛋\nc\naaaa\n");
  const std::u16string alphabet = u"abABc坏蛋 .！x";
  // The fixed seed and plain modulo give the same texts on every standard library; the library's
  // distributions would not guarantee that.
  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    std::u16string in;
    int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) in.push_back(alphabet[rng() % alphabet.size()]);
    std::string text = BW::ToUtf8(in);
    // Compared as units because byte positions shift: a masked "坏" shrinks from three bytes to
    // one.
    std::u16string out = U16(BW::Filter(text));
    ASSERT_EQ(out.size(), in.size()) << text;
    bool changed = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (out[i] == in[i]) continue;
      // The alphabet has no '*', so every masked unit shows up as a difference and "changed" can't
      // miss one.
      changed = true;
      ASSERT_EQ(out[i], u'*') << text;
      ASSERT_FALSE(BW::toSkipBitArray.test(in[i])) << text;
    }
    ASSERT_EQ(changed, BW::IsExistBadWords(text)) << text;
  }
}

// The fast scan must find exactly what the plain scan finds: random lists
// (words of 1 to 12 units, and long ones of 255 and more that share their
// beginnings) against random texts that often hold pieces of them.
TEST_F(BadWords, FastScanAgreesWithThePlainScan) {
  const std::u16string alphabet = u"abcAB坏蛋Ơơ .";
  std::mt19937 rng(20270101);
  // Needs a non-empty string, since the index is taken modulo its size.
  auto pick = [&](const std::u16string& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    BW::Reset();
    std::vector<std::u16string> words;
    const int shortWords = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < shortWords; ++i) {
      std::u16string w;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) w.push_back(pick(alphabet));
      words.push_back(w);
    }
    if (round % 2 == 0) {
      // A 255-unit word, a longer one beginning with it, and one that differs only at its end.
      std::u16string w255;
      // Built from a and b only, so replacing the last unit with c below always yields a different
      // word. The 300-unit word (255 + 5 + 40) begins with this one, which tests the shortest
      // match right at the capped length.
      for (int k = 0; k < 255; ++k) w255.push_back(pick(u"ab"));
      words.push_back(w255);
      words.push_back(w255 + u"abcab" + std::u16string(40, u'c'));
      std::u16string other = w255;
      other.back() = u'c';
      words.push_back(other);
    }
    std::u16string list;
    for (const auto& w : words) list += w + u"\n";
    // Goes straight to the list parser, without agent or asset; the table reset above keeps the
    // rounds independent.
    ASSERT_TRUE(BW::AddWordList(BW::ToUtf8(list)));

    for (int t = 0; t < 4; ++t) {
      std::u16string text;
      // Long enough to hold a whole 300-unit word in rounds that have one. The text may end up
      // longer than this, because pieces are added whole.
      const int target = round % 2 == 0 ? 400 : 60;
      while (static_cast<int>(text.size()) < target) {
        if (rng() % 3 == 0) {
          const auto& w = words[rng() % words.size()];
          const std::size_t from = rng() % w.size();
          // The start is below the word's size, so the modulus is at least 1 and the piece never
          // runs past the end: for 12 units from 10, the length is 1 or 2.
          text += w.substr(from, 1 + rng() % (w.size() - from));  // a piece of a word, often its whole
        } else {
          text.push_back(pick(alphabet));
        }
      }
      const std::u16string stripped = BW::RemoveSymbolsToSkip(text);
      const auto plain = BW::DetectBadWordsPlain(stripped);
      // Compares starts and lengths, not just whether something was found, so a fast path that
      // picks a longer word at the same start fails too.
      ASSERT_EQ(BW::DetectBadWords(stripped), plain) << BW::ToUtf8(text);
      ASSERT_EQ(BW::IsExistBadWords(BW::ToUtf8(text)), !plain.empty()) << BW::ToUtf8(text);
    }
  }
}

// Unit by unit by the Unicode simple lowercase mapping; the length never
// changes, and half a surrogate pair stays as it is.
TEST(BadWordsLowerCase, EachUnitFollowsTheSimpleLowercaseMapping) {
  // The simple mapping turns one unit into one unit. U+0130 shows the difference: its full
  // lowercase is an i plus a combining dot, but here it must be a plain i, or positions in the
  // lower-cased text would no longer fit the original.
  const struct {
    char16_t in, out;
  } cases[] = {
      {u'A', u'a'},        {u'z', u'z'},        {u'1', u'1'},        {u'É', u'é'},
      {0x0178, 0x00FF},    {0x01A0, 0x01A1},    {0x01AF, 0x01B0},    {0x1EA0, 0x1EA1},
      {0x1EBE, 0x1EBF},    {0x0130, u'i'},      {0x212A, u'k'},      {0x2126, 0x03C9},
      {0x01C4, 0x01C6},    {0x01C5, 0x01C6},    {0x0531, 0x0561},    {0x10A0, 0x2D00},
      {0x0400, 0x0450},    {0x0416, 0x0436},    {0xFF21, 0xFF41},    {0x00DF, 0x00DF},
      {0x1E9E, 0x00DF},    {0x5751, 0x5751},    {0xD801, 0xD801},    {0xDC00, 0xDC00},
      {0xFFFF, 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(BW::ToLowerUnit(c.in), c.out) << std::hex << int(c.in);
}

// ---- internal steps ----

TEST_F(BadWords, RemovedSymbolsGoBackInPlace) {
  InitWith("x\n");
  BW::Removed removed;
  std::u16string in = u" a,b！！c ";
  std::u16string stripped = BW::RemoveSymbolsToSkip(in, removed);
  EXPECT_EQ(stripped, u"abc");
  EXPECT_EQ(BW::RemoveSymbolsToSkip(in), u"abc");
  // Positions refer to the original text and are listed from the back. Inserting from the lowest
  // position up makes each one correct at its turn: 0 gives " abc", then 2 gives " a,bc", and so
  // on.
  EXPECT_EQ(removed, (BW::Removed{{7, u' '}, {5, u'！'}, {4, u'！'}, {2, u','}, {0, u' '}}));
  BW::AddRemovedSymbol(stripped, removed);
  EXPECT_EQ(stripped, in);
}

TEST_F(BadWords, DetectReportsEveryStart) {
  InitWith("ab\nabcd\nbc\nd\n");
  // At 0 the shorter "ab" is reported and "abcd" is not; nothing starts at 2; the single "d" is
  // found at 3. Each pair is start and length.
  EXPECT_EQ(BW::DetectBadWords(u"abcd"), (BW::Detected{{0, 2}, {1, 2}, {3, 1}}));
  EXPECT_EQ(BW::DetectBadWords(u"ABxbC"), (BW::Detected{{0, 2}, {3, 2}}));
  EXPECT_TRUE(BW::DetectBadWords(u"").empty());
  int end = -1;
  EXPECT_TRUE(BW::HasBadWord_StartWithCurPos(u"zabcd", 1, end));
  // The end is the index of the word's last unit, not one past it: "ab" from 1 ends at 2. A start
  // beyond the text gives false.
  EXPECT_EQ(end, 2);
  EXPECT_FALSE(BW::HasBadWord_StartWithCurPos(u"ab", 5, end));
  EXPECT_EQ(BW::FindFirstChar_IsFirstCharOfBadWords(u"zzb", 0), 2);
  // Having found no possible first unit, the search returns the text's length.
  EXPECT_EQ(BW::FindFirstChar_IsFirstCharOfBadWords(u"zzz", 0), 3);
  EXPECT_FALSE(BW::IsFirstCharOfBadWords(0xFFFF));
  EXPECT_FALSE(BW::IsEndCharOfBadWords(0xFFFF));
  EXPECT_FALSE(BW::IsNthCharOfBadWords(0xFFFF, 3));
  // For position 8 the answer is true even for a unit that is in no word, so it can't confirm a
  // match by itself.
  EXPECT_TRUE(BW::IsNthCharOfBadWords(0xFFFF, 8));
}

struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string units;
};

TEST(BadWordsUtf8, InvalidBytesBecomeReplacementUnits) {
  // Each byte that can't be part of a valid sequence becomes its own U+FFFD, and decoding resumes
  // at the next byte: "\xF0\x9F" before "a" gives two replacements and keeps the "a".
  const Utf8Case cases[] = {
      {"Ascii", "ab", u"ab"},
      {"TwoThreeFour", "é坏😀", u"é坏😀"},
      {"LoneContinuation", "\x80" "a", u"\uFFFDa"},
      {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"OverlongThree", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"AboveMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"TruncatedAtEnd", "a\xE5\x9D", u"a\uFFFD\uFFFD"},
      {"TruncatedBeforeAscii", "\xF0\x9F" "a", u"\uFFFD\uFFFDa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BW::ToUtf16(c.in), c.units);
  }
  EXPECT_EQ(BW::ToUtf8(u"é坏😀"), "é坏😀");
  // A surrogate half without its partner can't be encoded, so each becomes U+FFFD while the
  // letters around it stay.
  EXPECT_EQ(BW::ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a\uFFFDb\uFFFD");
}

}  // namespace
