/*
 * Checks how errors cross between C++ and Lua in both directions. A C++ exception in a bound
 * function must turn into a Lua error, and a Lua error in a callback must reach its C++ caller as
 * a LuaError. Scripts leave their results in globals, which the tests read back, while a shared
 * count of live Tracker objects shows whether C++ destructors ran on the way out.
 */
#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Exceptions across the boundary

struct Tracker {
  static inline int alive = 0;
  Tracker() { ++alive; }
  // Copies count too, because each one is destroyed separately; otherwise the count could drop
  // below zero.
  Tracker(const Tracker&) { ++alive; }
  ~Tracker() { --alive; }
};

TEST_F(LuaBindingTest, CppExceptionInABoundFunctionIsALuaError) {
  Env().Function("explode", [](const std::string& what) -> int {
    Tracker t;
    std::vector<std::string> live(3, what);  // destructors must run before Lua unwinds
    if (what == "runtime") throw std::runtime_error("runtime failure");
    // An int has no what() to take a message from, so the script gets the fixed text checked
    // below.
    if (what == "other") throw 42;
    return static_cast<int>(live.size());
  });
  Run(R"(
    ok1, err1 = pcall(explode, 'runtime')
    ok2, err2 = pcall(explode, 'other')
    ok3, n3 = pcall(explode, 'fine')
  )");
  EXPECT_FALSE(Env().GetGlobal<bool>("ok1"));
  EXPECT_EQ(Env().GetGlobal<std::string>("err1"), "runtime failure");  // called from C (pcall): no position
  EXPECT_FALSE(Env().GetGlobal<bool>("ok2"));
  EXPECT_EQ(Env().GetGlobal<std::string>("err2"), "unknown C++ exception");
  EXPECT_TRUE(Env().GetGlobal<bool>("ok3"));
  EXPECT_EQ(Env().GetGlobal<int>("n3"), 3);
  EXPECT_EQ(Tracker::alive, 0);
  // Called from Lua code, the message gets the caller's position.
  EXPECT_EQ(ErrorOf("local x = explode('runtime')"), "test:1: runtime failure");
  EXPECT_EQ(Tracker::alive, 0);
}

TEST_F(LuaBindingTest, LuaErrorInACallbackReachesItsCppCaller) {
  Run(R"(
    function fail(n) if n > 0 then error('callback failed ' .. n) end return n end
  )");
  auto fail = Env().GetGlobal<std::function<int(int)>>("fail");
  EXPECT_EQ(fail(0), 0);
  try {
    fail(3);
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.Message(), "test:2: callback failed 3");
    EXPECT_NE(e.Traceback().find("in function 'fail'"), std::string::npos) << e.Traceback();
  }
  // Through a bound function: Lua -> C++ -> Lua error -> C++ -> Lua pcall.
  Env().Function("callWith", [](const std::function<int(int)>& f, int n) {
    // Alive while f runs, so a Lua error from f has to unwind this C++ frame for the count to
    // return to 0.
    Tracker t;
    return f(n) + 1;
  });
  // fail(0) returns 0 and callWith adds 1, so v is 1; with 5 the error skips the addition.
  Run("ok, err = pcall(function() return callWith(fail, 5) end) ok2, v = pcall(callWith, fail, 0)");
  EXPECT_FALSE(Env().GetGlobal<bool>("ok"));
  EXPECT_EQ(Env().GetGlobal<std::string>("err"), "test:2: callback failed 5");
  EXPECT_EQ(Env().GetGlobal<int>("v"), 1);
  EXPECT_EQ(Tracker::alive, 0);
  // A result that does not convert is a C++ error for the caller.
  Run("function text() return 'x' end");
  EXPECT_THROW(Env().GetGlobal<std::function<int()>>("text")(), ConversionError);
  EXPECT_EQ(lua_gettop(Env().State()), 0);
}

TEST_F(LuaBindingTest, LuaErrorsCarryTheirTracebackInWhat) {
  Run("function deep() error('deep failure') end function top() deep() end");
  try {
    Env().GetGlobal<std::function<void()>>("top")();
    FAIL() << "no error";
  } catch (const LuaError& e) {
    std::string what = e.what();
    // rfind with position 0 can match only at the start, so this tests that what() begins with the
    // message.
    EXPECT_EQ(what.rfind(e.Message(), 0), 0u) << what;
    EXPECT_NE(what.find("stack traceback:"), std::string::npos) << what;
    EXPECT_NE(what.find("in function 'deep'"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace qel::lua
