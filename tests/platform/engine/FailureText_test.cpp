/*
 * Throws a standard exception, a type of its own and a plain int, and checks the kind and message
 * read from each. Each failure is described twice, inside the handler and later from a kept
 * exception_ptr, and both must agree.
 */
#include "platform/engine/FailureText.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace qel::engine {
namespace {

struct OwnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Case {
  const char* name;
  std::function<void()> raise;
  std::string kind;
  std::optional<std::string> message;
};

TEST(FailureText, KindAndMessageOfWhatWasThrown) {
  const Case cases[] = {
      {"Standard", [] { throw std::out_of_range("past the end"); }, "std::out_of_range", "past the end"},
      {"OwnType", [] { throw OwnError("own words"); }, "qel::engine::(anonymous namespace)::OwnError", "own words"},
      {"NotAnException", [] { throw 7; }, "int", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the try so that the exception outlives its handler. Were nothing thrown, it
    // would stay null and the kind check after the handler would fail on an empty string.
    std::exception_ptr held;
    try {
      c.raise();
    } catch (...) {
      const FailureText current = DescribeCurrentFailure();
      EXPECT_EQ(current.kind, c.kind);
      EXPECT_EQ(current.message, c.message);
      held = std::current_exception();
    }
    const FailureText later = DescribeFailure(held);
    EXPECT_EQ(later.kind, c.kind);
    EXPECT_EQ(later.message, c.message);
  }
  const FailureText none = DescribeFailure(nullptr);
  EXPECT_EQ(none.kind, "");
  EXPECT_FALSE(none.message);
}

}  // namespace
}  // namespace qel::engine
