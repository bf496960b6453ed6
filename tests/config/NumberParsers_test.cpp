/*
 * Feeds pairs of text and wanted value to ParseIntArray, ParseFloatArray and ParseVector2. For the
 * two array parsers, absent or empty text gives no list, while other text gives a list of just the
 * items that parse whole and fit the type. ParseVector2 takes the first two such numbers, gives
 * zeros for absent or empty text and throws when fewer than two are left. The last test changes
 * locale state shared by the whole process, so it restores that state before checking its results.
 */
#include "config/NumberParsers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>

namespace qel {
namespace {

constexpr auto kNone = std::nullopt;
using Ints = std::vector<std::int32_t>;
using Floats = std::vector<float>;

TEST(NumberParsers, ParseIntArray) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<Ints> want;
  };
  // A bad item is dropped whole: in the last row 1.5 must not yield 1, nor "1 2" a 1.
  const Case cases[] = {
      {kNone, kNone},
      {"", kNone},
      {"1,x,3", Ints{1, 3}},
      {",", Ints{}},
      {" ", Ints{}},
      {"1,,2", Ints{1, 2}},
      {"7", Ints{7}},
      {" 1 , +2,\t-3\r\n", Ints{1, 2, -3}},
      {"007,-0", Ints{7, 0}},
      {"2147483647,-2147483648", Ints{2147483647, std::numeric_limits<std::int32_t>::min()}},
      {"2147483648,-2147483649,99999999999999999999", Ints{}},
      {"1.5,1e3,0x10,--1,+-1,+,-,- 1,1 2,١", Ints{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : "<none>");
    EXPECT_EQ(ParseIntArray(c.text), c.want);
  }
}

TEST(NumberParsers, ParseFloatArray) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::optional<std::string_view> text;
    std::optional<Floats> want;
  };
  // 3.4028235e38 is the largest float and stays, while 1e39 is out of range and is dropped instead
  // of turning into infinity.
  const Case cases[] = {
      {kNone, kNone},
      {"", kNone},
      {"1.5,2,7", Floats{1.5f, 2, 7}},
      {",", Floats{}},
      {" -0.25 , +1e3,2.5E-1,.5,5.,0.1", Floats{-0.25f, 1000, 0.25f, 0.5f, 5, 0.1f}},
      // "," only ever separates: it is never read as a decimal point.
      {"1,5", Floats{1, 5}},
      {"3.4028235e38,1e39,-1e39", Floats{std::numeric_limits<float>::max()}},
      {"1e-50,1e-400", Floats{0}},
      {"Infinity,-infinity,+INFINITY", Floats{inf, -inf, inf}},
      {"1.000.5,1e,e1,.,abc,inf,nan(1),0x1p3,1f,--1,+-1,1 2", Floats{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : "<none>");
    EXPECT_EQ(ParseFloatArray(c.text), c.want);
  }
  // NaN is not equal to itself, so a list holding it cannot go through the EXPECT_EQ above.
  const auto nan = ParseFloatArray("NaN, nan");
  ASSERT_TRUE(nan.has_value());
  ASSERT_EQ(nan->size(), 2u);
  EXPECT_TRUE(std::isnan((*nan)[0]) && std::isnan((*nan)[1]));
}

TEST(NumberParsers, ParseVector2) {
  struct Case {
    std::optional<std::string_view> text;
    engine::Vec2 want;
  };
  const Case cases[] = {
      {kNone, {0, 0}},
      {"", {0, 0}},
      {"1.5,2,7", {1.5f, 2}},
      {" 4 , -5 ", {4, -5}},
      {"x,1,y,2", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : "<none>");
    EXPECT_EQ(ParseVector2(c.text), c.want);
  }
  // "x,y" loses both items and throws, whereas "" gives {0, 0}.
  for (std::string_view tooFew : {"3", "x,y", ",", " "}) {
    SCOPED_TRACE(std::string(tooFew));
    EXPECT_THROW(ParseVector2(tooFew), std::out_of_range);
  }
}

// A locale whose decimal point is "," (as on many players' phones) must not
// change what the tables say.
TEST(NumberParsers, IgnoreTheProcessLocale) {
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  // Installed locales differ by machine; setlocale returns null for a missing one, and the loop
  // tries the next name.
  for (const char* name : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) break;
  }
  const auto floats = ParseFloatArray("1.5,2.25");
  const auto vec = ParseVector2("0.5, 1000.5");
  std::setlocale(LC_NUMERIC, previousC.c_str());
  std::locale::global(previous);

  EXPECT_EQ(floats, (Floats{1.5f, 2.25f}));
  EXPECT_EQ(vec, (engine::Vec2{0.5f, 1000.5f}));
}

}  // namespace
}  // namespace qel
