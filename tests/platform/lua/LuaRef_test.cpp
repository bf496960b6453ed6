/*
 * Checks functions and coroutines that pass between Lua and C++, and how long they stay usable.
 * Lua globals are fetched as std::function, LuaFunction or LuaIterator and called from C++, while
 * C++ functions are handed to Lua and called there. The later tests cover the limits: calls after
 * the state has closed, calls and releases on another thread, and callbacks made from inside a
 * coroutine.
 */
#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Callbacks

TEST_F(LuaBindingTest, CallbacksOfEverySignatureTheSystemUses) {
  // fio reads o.name, so the class needs this property before an object is passed to the callback.
  RegisterClass<SceneObject>(Env().State(), "SceneObject").Property("name", [](SceneObject& o) {
    return o.GetName();
  });
  // Each logging function records what it received, so one list shows both conversion and call
  // order. fi adds math.type to prove that the number arrives as an integer: "integer" joined to
  // -7 gives "integer-7".
  Run(R"(
    log = {}
    function f0() log[#log + 1] = 'none' end
    function f2(a, b) return a * b end
    function fs(s) log[#log + 1] = s end
    function fd(d) log[#log + 1] = tostring(d) end
    function fi(i) log[#log + 1] = math.type(i) .. i end
    function fb(b) log[#log + 1] = tostring(b) end
    function ff(f) log[#log + 1] = tostring(f) end
    function fio(i, o) log[#log + 1] = i .. ':' .. o.name end
    function gen() local i = 0 return function() i = i + 1 if i <= 2 then return i * 10 end end end
    co = coroutine.create(function() coroutine.yield('a') coroutine.yield('b') end)
  )");
  auto obj = SceneObject::Create("cell");
  Env().GetGlobal<std::function<void()>>("f0")();
  EXPECT_DOUBLE_EQ(Env().GetGlobal<std::function<double(double, double)>>("f2")(1.5, 4), 6.0);
  // The length is given because the text holds a zero byte: 2 + 1 + 3 = 6. Without it the string
  // would stop after "re".
  Env().GetGlobal<std::function<void(const std::string&)>>("fs")(std::string("re\0ply", 6));
  Env().GetGlobal<std::function<void(double)>>("fd")(0.5);
  Env().GetGlobal<std::function<void(std::int32_t)>>("fi")(-7);
  Env().GetGlobal<std::function<void(bool)>>("fb")(true);
  Env().GetGlobal<std::function<void(float)>>("ff")(0.25f);
  Env().GetGlobal<std::function<void(std::int32_t, Ref<SceneObject>)>>("fio")(3, obj);
  EXPECT_EQ(Env().GetGlobal<std::vector<std::string>>("log"),
            (std::vector<std::string>{"none", std::string("re\0ply", 6), "0.5", "integer-7", "true", "0.25",
                                      "3:cell"}));

  // The closure returns 10, then 20, and nothing on the third call, which ends the iteration.
  Run("it = gen()");
  LuaIterator it = Env().GetGlobal<LuaIterator>("it");
  std::vector<int> got;
  while (it.MoveNext()) got.push_back(it.Current().As<int>());
  EXPECT_EQ(got, (std::vector<int>{10, 20}));
  LuaIterator co = Env().GetGlobal<LuaIterator>("co");
  std::vector<std::string> yielded;
  while (co.MoveNext()) yielded.push_back(co.Current().As<std::string>());
  EXPECT_EQ(yielded, (std::vector<std::string>{"a", "b"}));
  // Asking a finished coroutine again reports the end and raises no error.
  EXPECT_FALSE(co.MoveNext());
  Run("bad = coroutine.create(function() coroutine.yield(1) error('in routine') end)");
  LuaIterator bad = Env().GetGlobal<LuaIterator>("bad");
  EXPECT_TRUE(bad.MoveNext());
  EXPECT_THROW(bad.MoveNext(), LuaError);
  // The error is thrown once; after that the iterator counts as finished.
  EXPECT_FALSE(bad.MoveNext());
}

TEST_F(LuaBindingTest, UiListenersAreLuaFunctions) {
  Env().Class<engine::Button>("Button")
      .Method("AddListener", &engine::Button::AddListener)
      .Method("RemoveAllListeners", &engine::Button::RemoveAllListeners);
  auto obj = SceneObject::Create("button");
  auto button = obj->AddComponent<engine::Button>();
  Env().SetGlobal("button", button);
  // The clicks add up to 1 + 10 = 11 only if the third listener still runs after the second one
  // fails.
  Run("clicks = 0 button:AddListener(function() clicks = clicks + 1 end) "
      "button:AddListener(function() error('listener failed') end) button:AddListener(function() clicks = clicks + 10 end)");
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(Env().GetGlobal<int>("clicks"), 11);  // the failing listener is the button's to report
  EXPECT_TRUE(Logs().Contains("listener failed"));
  Run("button:RemoveAllListeners()");
  button->Press();
  EXPECT_EQ(Env().GetGlobal<int>("clicks"), 11);
}

TEST_F(LuaBindingTest, FunctionsRoundTrip) {
  Env().Function("keep", [](std::function<int(int)> f) { return f; });
  Env().Function("adder", [](int k) { return std::function<int(int)>([k](int n) { return n + k; }); });
  Run(R"(
    local function twice(n) return n * 2 end
    same = keep(twice) == twice          -- a Lua function comes back as itself
    local add3 = adder(3)
    viaCpp = add3(4) + keep(add3)(1)     -- a C++ function is callable from Lua
  )");
  EXPECT_TRUE(Env().GetGlobal<bool>("same"));
  // add3(4) is 7 and add3(1) by way of keep is 4, together 11.
  EXPECT_EQ(Env().GetGlobal<int>("viaCpp"), 11);
}

TEST_F(LuaBindingTest, CallbackAfterTheStateClosedIsALoggedError) {
  Run("function f() return 5 end");
  auto f = Env().GetGlobal<std::function<int()>>("f");
  LuaFunction raw = Env().GetGlobal<LuaFunction>("f");
  EXPECT_EQ(f(), 5);
  _env.reset();
  // The callback outlives its state, so the call gives a default value, 0, in place of 5.
  EXPECT_EQ(f(), 0);
  raw.Call();
  // One entry comes from f() and one from raw.Call(), both made after the reset.
  EXPECT_EQ(Logs().Count("after its Lua state was closed"), 2);
  EXPECT_TRUE(raw.IsNil());
}

TEST_F(LuaBindingTest, CallbacksDroppedOffTheMainThreadAreReleasedOnIt) {
  // The weak table observes the function without keeping it alive, and the do block ends the local
  // f, leaving holder as the strong reference.
  Run("weak = setmetatable({}, {__mode = 'v'}) do local f = function() end weak[1] = f holder = f end");
  auto f = std::make_unique<std::function<void()>>(Env().GetGlobal<std::function<void()>>("holder"));
  Run("holder = nil");
  // Joining at once ensures the drop has finished before the checks below.
  std::thread([&] { f.reset(); }).join();
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak[1] ~= nil"));  // still referenced until the main thread runs the release
  // The frame lets the main thread carry out the release; only then can the next collection clear
  // the weak entry.
  Frames(1);
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak[1] == nil"));
  // Calling from another thread is refused, not run.
  Run("function seven() return 7 end");
  auto seven = Env().GetGlobal<LuaFunction>("seven");
  // Starting at -1 shows that the 0 below came from the refused call.
  int result = -1;
  std::thread([&] { result = seven.Call<int>(); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seven.Call<int>(), 7);
  EXPECT_TRUE(Logs().Contains("off the main thread"));
}

TEST_F(LuaBindingTest, CallbacksRunOnTheCallingCoroutine) {
  Env().Function("relay", [](const std::function<int()>& f) { return f(); });
  // The inner function returns 1 on the main Lua thread and 0 on a coroutine. The yield between
  // the two relay calls also shows that the coroutine can be suspended and resumed after a
  // callback.
  Run(R"(
    local co = coroutine.wrap(function()
      local onMain = relay(function() local _, main = coroutine.running() return main and 1 or 0 end)
      coroutine.yield(onMain)
      return relay(function() return 3 end)
    end)
    first, second = co(), co()
  )");
  EXPECT_EQ(Env().GetGlobal<int>("first"), 0);  // ran on the coroutine, not on the main thread
  EXPECT_EQ(Env().GetGlobal<int>("second"), 3);
}

}  // namespace
}  // namespace qel::lua
