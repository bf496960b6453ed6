/*
 * Runs the integer parser in its throwing and non-throwing forms, and the splitter that cuts a
 * text at its dots. One table drives both parse functions, so a text that gives nullopt from
 * TryParseInt32 must make ParseInt32 throw FormatError, and an accepted one must give the same
 * number from both. The splitter is checked apart from the parser: it only cuts, and hands back
 * empty pieces that the parser would refuse.
 */
#include "core/QelIntParse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

struct PieceCase {
  const char* text;
  std::optional<std::int32_t> expected;
};

TEST(QelIntParse, AcceptsSignBlanksAndThe32BitRangeOnly) {
  const PieceCase cases[] = {
      {"1", 1},
      {" 12 ", 12},
      {"+7", 7},
      {"-3", -3},
      {"\t5\r\n", 5},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"- 1", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"1a", std::nullopt},
      {"a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseInt32(c.text), c.expected) << '"' << c.text << '"';
    if (c.expected)
      EXPECT_EQ(ParseInt32(c.text), *c.expected);
    else
      EXPECT_THROW(ParseInt32(c.text), FormatError) << '"' << c.text << '"';
  }
}

TEST(QelIntParse, FormatErrorNamesThePiece) {
  try {
    ParseInt32("x1");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("\"x1\""), std::string::npos) << e.what();
  }
}

TEST(QelIntParse, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(SplitAtDots("1.2.0.7"), (V{"1", "2", "0", "7"}));
  EXPECT_EQ(SplitAtDots("1..3"), (V{"1", "", "3"}));
  EXPECT_EQ(SplitAtDots("7"), (V{"7"}));
  EXPECT_EQ(SplitAtDots(""), (V{""}));
  EXPECT_EQ(SplitAtDots("."), (V{"", ""}));
  // The number of pieces is the number of dots plus one: two dots give three here, the last one
  // empty, and the empty text above still gives one.
  EXPECT_EQ(SplitAtDots("1.2."), (V{"1", "2", ""}));
}

}  // namespace
}  // namespace qel
