/*
 * Checks how C++ values cross into Lua and back through bound functions. The single test registers
 * a class, an enum and a set of small functions, then evaluates Lua snippets that call them and
 * compares the converted results. After that it runs calls with unfit arguments and compares the
 * error text. Registration has to come first, because both halves reach the bindings by their Lua
 * names.
 */
#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Conversions

TEST_F(LuaBindingTest, ValuesConvertBothWays) {
  Env().Class<Point>("Point").Constructor<double, double>().Field("x", &Point::x).Field("y", &Point::y);
  Env().Function("echoBool", [](bool b) { return !b; });
  Env().Function("echoInt", [](std::int32_t i) { return i + 1; });
  Env().Function("echoInt64", [](std::int64_t i) { return i; });
  Env().Function("echoU8", [](std::uint8_t i) { return i; });
  Env().Function("echoFloat", [](float f) { return f * 2; });
  Env().Function("echoDouble", [](double d) { return d / 4; });
  Env().Function("echoString", [](const std::string& s) { return s + "!"; });
  Env().Function("size", [](std::string_view s) { return s.size(); });
  Env().Function("nothing", []() { return nullptr; });
  // The result type differs from the argument type, so one call covers an optional in both
  // directions. A missing argument and an explicit nil both arrive as an empty optional.
  Env().Function("maybe", [](std::optional<int> v) { return v ? std::optional<std::string>("some") : std::nullopt; });
  Env().Function("sum", [](const std::vector<int>& v) {
    int s = 0;
    for (int i : v) s += i;
    return s;
  });
  // The literal "b\0c" becomes a std::string through its const char* constructor, which stops at
  // the first zero byte, so the vector holds "b" and the expectation below says so.
  Env().Function("words", []() { return std::vector<std::string>{"a", "b\0c", "d"}; });
  Env().Function("bytes", []() { return std::vector<std::uint8_t>{0, 1, 255}; });
  Env().Function("kind", [](Kind k) { return k == Kind::Second ? Kind::First : Kind::None; });
  Env().Function("pair", []() { return std::tuple<int, std::string>(4, "four"); });
  Env().Function("mid", [](Point p) { return Point(p.x / 2, p.y / 2); });
  Env().Enum<Kind>("Kind", {{"None", Kind::None}, {"First", Kind::First}, {"Second", Kind::Second}});

  EXPECT_EQ(Eval<bool>("echoBool(false)"), true);
  EXPECT_EQ(Eval<int>("echoInt(41)"), 42);
  EXPECT_EQ(Eval<int>("echoInt(41.0)"), 42);  // a float with an integer value is an integer
  EXPECT_EQ(Eval<std::int64_t>("echoInt64(math.maxinteger)"), std::numeric_limits<std::int64_t>::max());
  EXPECT_FLOAT_EQ(Eval<float>("echoFloat(1.25)"), 2.5f);
  EXPECT_DOUBLE_EQ(Eval<double>("echoDouble(1)"), 0.25);
  // Lua reads the escape as a zero byte, so three bytes go in and four come back with the "!". The
  // expected string needs its explicit length for the same reason.
  EXPECT_EQ(Eval<std::string>("echoString('a\\0b')"), std::string("a\0b!", 4));
  EXPECT_EQ(Eval<int>("size('a\\0b')"), 3);
  // Comparing with nil alone would also pass for a function that returns no value; select('#')
  // counts the results and tells the two apart.
  EXPECT_TRUE(Eval<bool>("nothing() == nil and select('#', nothing()) == 1"));
  EXPECT_TRUE(Eval<bool>("maybe(1) == 'some' and maybe() == nil and maybe(nil) == nil"));
  EXPECT_EQ(Eval<int>("sum({1, 2, 3, 4})"), 10);
  EXPECT_EQ(Eval<std::vector<std::string>>("words()"), (std::vector<std::string>{"a", "b", "d"}));
  // A vector of bytes arrives in Lua as a binary string, unlike the vector of strings above.
  EXPECT_EQ(Eval<std::string>("bytes()"), std::string("\0\1\xff", 3));
  EXPECT_EQ(Eval<int>("kind(Kind.Second)"), 1);
  EXPECT_EQ(Eval<std::string>("(function() local n, s = pair() return n .. s end)()"), "4four");
  EXPECT_DOUBLE_EQ(Eval<double>("mid(Point(4, 6)).y"), 3.0);

  struct Bad {
    const char* code;
    const char* message;
  };
  // 2^40 is a Lua float with an integer value, so it passes the integer check and fails on range,
  // being above 2147483647. 1.5 has no integer form at all.
  const Bad bad[] = {
      {"echoInt('x')", "bad argument #1 to 'echoInt' (number expected, got string)"},
      {"echoInt(1.5)", "bad argument #1 to 'echoInt' (number has no integer representation)"},
      {"echoInt(2^40)", "bad argument #1 to 'echoInt' (number out of range)"},
      {"echoU8(-1)", "bad argument #1 to 'echoU8' (number out of range)"},
      {"echoBool(nil)", "bad argument #1 to 'echoBool' (boolean expected, got nil)"},
      {"echoString({})", "bad argument #1 to 'echoString' (string expected, got table)"},
      {"echoString()", "bad argument #1 to 'echoString' (string expected, got no value)"},
      {"sum({1, 'x'})", "bad argument #1 to 'sum' (element [2]: number expected, got string)"},
      {"mid(5)", "bad argument #1 to 'mid' (Point expected, got number)"},
  };
  for (const Bad& b : bad) {
    std::string message = ErrorOf(b.code);
    EXPECT_NE(message.find(b.message), std::string::npos) << b.code << " -> " << message;
    EXPECT_NE(message.find("test:1:"), std::string::npos) << b.code << " -> " << message;  // Lua's position
  }
}

}  // namespace
}  // namespace qel::lua
