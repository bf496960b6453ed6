/*
 * Checks the mapping between C++ records and JSON text. The records at the top are described to
 * the mapper by JsonMap specializations, whose Fields tuples pair a key with a member; the tests
 * then send texts through JsonFromText and JsonToText and compare values, written text or error
 * messages. Failures fall into two kinds: JsonSyntaxError for text that is not JSON, and JsonError
 * for JSON that does not fit the record, is nested too deep or cannot be written. The last test
 * builds very deep texts and values to find the exact edge of the nesting cap.
 */
#include "core/QelJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace qel {

struct JsonTestItem {
  std::optional<std::string> name;
  std::int64_t size = 0;
};

struct JsonTestRecord {
  std::optional<std::string> text;
  // Not optional, so a JSON null here is a mismatch, whereas text above takes null as nullopt. A
  // missing key leaves the string empty.
  std::string plain;
  bool flag = false;
  std::int32_t count = 0;
  double ratio = 0;
  std::optional<std::vector<JsonTestItem>> items;
  std::vector<std::int32_t> numbers;
};

// Keys matched ignoring case, one computed field that is only written, and a
// validation that rejects a negative level.
struct JsonTestLoose {
  std::optional<std::string> Name;
  std::int32_t Level = 0;
  bool Computed = false;
};

// A record carrying a free JSON value.
struct JsonTestHolder {
  Json payload;
};

// An explicit specialization must be declared before the first use that would instantiate the
// template, and in a scope that encloses it. That is why the maps stand above the tests and
// outside the unnamed namespace.
template <>
struct JsonMap<JsonTestHolder> {
  static constexpr const char* Name = "JsonTestHolder";
  static constexpr auto Fields = std::make_tuple(JsonKey("payload", &JsonTestHolder::payload));
};

template <>
struct JsonMap<JsonTestItem> {
  static constexpr const char* Name = "JsonTestItem";
  static constexpr auto Fields = std::make_tuple(JsonKey("name", &JsonTestItem::name), JsonKey("size", &JsonTestItem::size));
};

template <>
struct JsonMap<JsonTestRecord> {
  static constexpr const char* Name = "JsonTestRecord";
  // The tuple's order is the order in which keys are written. Reading goes by key, so the input
  // may list them in another order.
  static constexpr auto Fields = std::make_tuple(
      JsonKey("text", &JsonTestRecord::text), JsonKey("plain", &JsonTestRecord::plain),
      JsonKey("flag", &JsonTestRecord::flag), JsonKey("count", &JsonTestRecord::count),
      JsonKey("ratio", &JsonTestRecord::ratio), JsonKey("items", &JsonTestRecord::items),
      JsonKey("numbers", &JsonTestRecord::numbers));
};

template <>
struct JsonMap<JsonTestLoose> {
  static constexpr const char* Name = "JsonTestLoose";
  // A map without this member, such as JsonTestItem's, matches keys exactly.
  static constexpr JsonKeyCase KeyCase = JsonKeyCase::Ignore;
  static constexpr auto Fields = std::make_tuple(JsonKey("Name", &JsonTestLoose::Name),
                                                 JsonKey("Level", &JsonTestLoose::Level),
                                                 JsonWriteOnlyKey("Computed", &JsonTestLoose::Computed));
  // Names only its own key. The reader puts the outer place in front, so a bad second element of
  // an array is reported as "[1].Level: must not be negative".
  static void Validate(const JsonTestLoose& v) {
    if (v.Level < 0) throw JsonError("Level", "must not be negative");
  }
};

namespace {

TEST(QelJson, ReadsByKeyIgnoringUnknownKeysAndKeepingNullApartFromEmpty) {
  // The keys come in another order than the Fields tuple, and two are unknown: "zzz" in the record
  // and "other" in the nested item, whose array value has to be skipped whole.
  const auto r = JsonFromText<JsonTestRecord>(
      R"({"zzz":1,"numbers":[3,4],"text":"","items":[{"size":7,"name":null,"other":[1]}],"count":-5,"ratio":0.25,"flag":true})");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->text);
  EXPECT_EQ(*r->text, "");
  EXPECT_EQ(r->plain, "");
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->count, -5);
  EXPECT_EQ(r->ratio, 0.25);
  ASSERT_TRUE(r->items);
  ASSERT_EQ(r->items->size(), 1u);
  EXPECT_FALSE((*r->items)[0].name);
  EXPECT_EQ((*r->items)[0].size, 7);
  EXPECT_EQ(r->numbers, (std::vector<std::int32_t>{3, 4}));

  // Keys left out keep the member's default, so flag stays false and count stays 0.
  const auto missing = JsonFromText<JsonTestRecord>(R"({"text":null,"items":null})");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->text);
  EXPECT_FALSE(missing->items);
  EXPECT_FALSE(missing->flag);
  EXPECT_EQ(missing->count, 0);
}

TEST(QelJson, WritesCompactInFieldOrderWithNullsAndRawUtf8) {
  JsonTestRecord r;
  r.plain = "青岚 \"q\"\n";
  r.count = 2;
  r.ratio = 1.5;
  r.items = std::vector<JsonTestItem>{{"a", 10}, {std::nullopt, -1}};
  EXPECT_EQ(JsonToText(r),
            "{\"text\":null,\"plain\":\"青岚 \\\"q\\\"\\n\",\"flag\":false,\"count\":2,\"ratio\":1.5,"
            "\"items\":[{\"name\":\"a\",\"size\":10},{\"name\":null,\"size\":-1}],\"numbers\":[]}");
  const auto back = JsonFromText<JsonTestRecord>(JsonToText(r));
  ASSERT_TRUE(back);
  // The record has no equality operator, so the round trip is compared through the written text.
  EXPECT_EQ(JsonToText(*back), JsonToText(r));
}

TEST(QelJson, MismatchesNameThePlaceButNotTheValue) {
  struct Case {
    const char* text;
    const char* what;
  };
  // Each text is well-formed JSON that does not fit the record. The place is a path of keys and
  // zero-based indexes: a bad size in the second item gives "items[1].size", and a mismatch at the
  // root has no path at all. The two "secret" rows show that the message names the kind found and
  // not the content.
  const Case cases[] = {
      {R"({"items":[{"name":"a"},{"size":"secret"}]})", "items[1].size: expected an integer, got string"},
      {R"({"count":2147483648})", "count: integer out of range"},
      {R"({"count":1.5})", "count: expected an integer, got number"},
      {R"({"flag":"true"})", "flag: expected true or false, got string"},
      {R"({"text":["secret"]})", "text: expected a string, got array"},
      {R"({"plain":null})", "plain: expected a string, got null"},
      {R"({"items":{"name":"a"}})", "items: expected an array, got object"},
      {R"({"items":[null]})", "items[0]: expected an object, got null"},
      {R"({"numbers":[1,"x"]})", "numbers[1]: expected an integer, got string"},
      {R"([1,2])", "expected an object, got array"},
  };
  for (const auto& c : cases) {
    // Handlers are tried in order, so a syntax error fails the test before the JsonError handler
    // can compare its message.
    try {
      JsonFromText<JsonTestRecord>(c.text);
      ADD_FAILURE() << c.text;
    } catch (const JsonSyntaxError& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), c.what) << c.text;
    }
  }
}

TEST(QelJson, SixtyFourBitLimits) {
  EXPECT_EQ(JsonFromText<JsonTestItem>(R"({"size":-9223372036854775808})")->size, INT64_MIN);
  EXPECT_EQ(JsonFromText<JsonTestItem>(R"({"size":9223372036854775807})")->size, INT64_MAX);
  // One past INT64_MAX is an error; the number must not wrap round or lose digits by way of a
  // double.
  EXPECT_THROW(JsonFromText<JsonTestItem>(R"({"size":9223372036854775808})"), JsonError);
}

TEST(QelJson, KeyCaseRulePerType) {
  // Exact: a key in another case names no field.
  EXPECT_FALSE(JsonFromText<JsonTestItem>(R"({"Name":"x"})")->name);
  // Ignoring case: any case matches, the later of two keys wins, and a
  // write-only key is never read.
  const auto l = JsonFromText<JsonTestLoose>(R"({"NAME":"first","level":3,"name":"second","computed":true})");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Name, "second");
  EXPECT_EQ(l->Level, 3);
  EXPECT_FALSE(l->Computed);
  JsonTestLoose w;
  // The key was skipped on reading above, yet it has to appear in the output with the value set
  // here.
  w.Computed = true;
  EXPECT_EQ(JsonToText(w), R"({"Name":null,"Level":0,"Computed":true})");
}

TEST(QelJson, ValidationRunsAfterEveryRead) {
  EXPECT_THROW(JsonFromText<JsonTestLoose>(R"({"Level":-1})"), JsonError);
  try {
    // Validation also runs for records inside a container, here on a value that was parsed
    // beforehand. The first element passes, so the index in the message must be 1.
    JsonFromValue<std::vector<JsonTestLoose>>(JsonParse(R"([{"Level":1},{"Level":-2}])"));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "[1].Level: must not be negative");
  }
}

TEST(QelJson, TextsThatYieldNoValue) {
  // Empty text, blanks and null, with or without a UTF-8 byte order mark in front, count as "no
  // value" and give an empty result instead of an exception.
  for (const char* t : {"", "   \r\n", "null", " null ", "\xEF\xBB\xBFnull", "\xEF\xBB\xBF"})
    EXPECT_FALSE(JsonFromText<JsonTestItem>(t)) << '"' << t << '"';
  EXPECT_EQ(JsonFromText<JsonTestItem>("\xEF\xBB\xBF{\"size\":1}")->size, 1);
  // Damaged text must throw, so that it cannot be mistaken for the empty result above. Trailing
  // text, single quotes and a trailing comma are refused too.
  for (const char* t : {"{", "{\"size\":1} x", "{'size':1}", "nul", "{\"size\":1,}"})
    EXPECT_THROW(JsonFromText<JsonTestItem>(t), JsonSyntaxError) << t;
}

TEST(QelJson, WritingTextThatIsNotUtf8Fails) {
  // The bytes FF and FE never occur in UTF-8, so this name has no valid JSON form.
  JsonTestItem bad{std::string("\xFF\xFE"), 0};
  EXPECT_THROW(JsonToText(bad), JsonError);
}

TEST(QelJson, TypeNames) {
  EXPECT_EQ(JsonTypeName<JsonTestRecord>(), "JsonTestRecord");
  EXPECT_EQ(JsonTypeName<std::string>(), "string");
  EXPECT_EQ(JsonTypeName<std::int32_t>(), "int32");
}

// `depth` arrays nested in one another around `core`.
std::string NestedText(std::size_t depth, const std::string& core = "") {
  // For example, depth 2 around "7" gives "[[7]]"; depth 0 gives the core alone.
  return std::string(depth, '[') + core + std::string(depth, ']');
}

Json NestedValue(std::size_t depth) {
  // The innermost array is already level one, so the loop wraps it depth - 1 times: depth 3 wraps
  // twice and gives [[[]]]. Moving the value at each step avoids copying the whole nest again and
  // again.
  Json v = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// True only for the cap's own message. A JsonError with another text gives false, as does an
// operation that succeeds, and other exception types pass through to the test.
bool IsTooDeep(const std::function<void()>& op) {
  try {
    op();
  } catch (const JsonError& e) {
    return std::string(e.what()) == "nested deeper than 512 levels";
  }
  return false;
}

// Every read and write stops at the one nesting cap: texts are measured before
// parsing (brackets inside strings do not count), values before they are
// copied or written.
TEST(QelJson, NestingPastTheCapIsRefusedOnEveryReadAndWrite) {
  const struct {
    std::string text;
    std::size_t depth;
  } texts[] = {
      {"7", 0},
      {NestedText(kJsonMaxDepth), kJsonMaxDepth},
      {NestedText(kJsonMaxDepth + 1), kJsonMaxDepth + 1},
      {NestedText(50000), kJsonMaxDepth + 1},  // counting stops past the cap
      {"[\"" + std::string(2000, '[') + "\\\"{\"]", 1},
      {"{\"a\":[{\"b\":[]}],\"c\":{}}", 4},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text.substr(0, 40));
    EXPECT_EQ(engine::JsonTextDepth(t.text), t.depth);
    // The two checks part at the cap itself: 512 levels parse on their own, but the same text as a
    // payload makes 513 and is refused.
    const bool refused = t.depth > kJsonMaxDepth;
    EXPECT_EQ(IsTooDeep([&] { JsonParse(t.text); }), refused);
    // The holder's object is one level more.
    EXPECT_EQ(IsTooDeep([&] { JsonFromText<JsonTestHolder>("{\"payload\":" + t.text + "}"); }),
              t.depth + 1 > kJsonMaxDepth);
  }

  const struct {
    std::size_t depth;
    bool refused;
  } values[] = {{kJsonMaxDepth, false}, {kJsonMaxDepth + 1, true}, {50000, true}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.depth);
    const Json deep = NestedValue(v.depth);
    // Measuring stops one level past the cap, so the value of 50000 levels also reports 513.
    EXPECT_EQ(engine::JsonValueDepth(deep), std::min(v.depth, kJsonMaxDepth + 1));
    EXPECT_EQ(IsTooDeep([&] { JsonCheckDepth(deep); }), v.refused);
    EXPECT_EQ(IsTooDeep([&] { JsonToText(deep); }), v.refused);
    JsonTestHolder holder;
    // For a depth of 513 the payload has 512 levels: JsonToValue may still copy it, but JsonToText
    // counts the record's object as well and refuses.
    holder.payload = NestedValue(v.depth - 1);  // the record adds one level
    EXPECT_EQ(IsTooDeep([&] { JsonToText(holder); }), v.refused);
    // Building the record's value copies the payload, which must be within the cap itself.
    EXPECT_EQ(IsTooDeep([&] { JsonToValue(holder); }), v.depth - 1 > kJsonMaxDepth);
  }
}

}  // namespace
}  // namespace qel
