// Scripts that misuse the Lua boundary, run by the host a game gets. Every row
// must end in a Lua error the script can pcall (or in the outcome the row
// names), leave the host running its next frame, and leak nothing: no box, no
// engine object kept alive. Each row runs as plain code and inside a
// coroutine, and again under an allocator that fails its Nth allocation, for
// every N until the row completes.
//
// Adding a row for a member you bind: write the body that misuses it (it runs
// inside pcall), and what the error must say. Helpers the rows may use:
//   relay(f, ...)    a bound function that calls the Lua function f through a
//                    C++ callback and returns its result (errors propagate)
//   newButton(name)  a scene object with a button; the button, tracked
//   track(obj)       the runner checks the engine object is freed after the row
//   destroyNow(obj)  destroys an engine object at once
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/QelAction.h"
#include "core/QelChain.h"
#include "support/LuaHostFixture.h"
#include "platform/engine/Engine.h"

namespace qel {
namespace {

using engine::Ref;
using engine::SceneObject;

struct HostileRow {
  const char* name;
  const char* body;         // runs as pcall(function() <body> end)
  const char* error;        // what the caught error must contain; null: the body must succeed
  const char* logged = nullptr;  // a text the log must contain afterwards
};

const HostileRow kRows[] = {
    // Plain Lua errors raised inside bound calls, with odd error objects.
    {"error with a string through a callback", "relay(function() error('plain failure') end)", "plain failure"},
    {"error with a table", "relay(function() error({code = 7}) end)", "error object is a table value"},
    {"error with nil", "relay(function() error(nil) end)", "error object is a nil value"},
    {"error object whose __tostring fails",
     "relay(function() error(setmetatable({}, {__tostring = function() error('tostring broke') end})) end)",
     "tostring broke"},
    // Every metamethod a script can hook, reached from Lua called by a bound member.
    {"__index", "local t = setmetatable({}, {__index = function() error('index hook') end}) relay(function() return t.x end)",
     "index hook"},
    {"__newindex", "local t = setmetatable({}, {__newindex = function() error('newindex hook') end}) relay(function() t.x = 1 end)",
     "newindex hook"},
    {"__tostring", "local t = setmetatable({}, {__tostring = function() error('tostring hook') end}) relay(function() return tostring(t) end)",
     "tostring hook"},
    {"__eq", "local m = {__eq = function() error('eq hook') end} local a, b = setmetatable({}, m), setmetatable({}, m) relay(function() return a == b end)",
     "eq hook"},
    {"__lt", "local m = {__lt = function() error('lt hook') end} local a, b = setmetatable({}, m), setmetatable({}, m) relay(function() return a < b end)",
     "lt hook"},
    {"__len", "local t = setmetatable({}, {__len = function() error('len hook') end}) relay(function() return #t end)",
     "len hook"},
    {"__concat", "local t = setmetatable({}, {__concat = function() error('concat hook') end}) relay(function() return t .. 'x' end)",
     "concat hook"},
    {"__close", "relay(function() local c <close> = setmetatable({}, {__close = function() error('close hook') end}) end)",
     "close hook"},
    {"__gc raising while a bound call collects",
     "relay(function() setmetatable({}, {__gc = function() error('gc hook') end}) collectgarbage() end) error('after gc')",
     "after gc", "gc hook"},
    {"__call of a table handed over as a callback",
     "relay(setmetatable({}, {__call = function() error('call hook') end}))", "call hook"},
    {"values of bound types in operators", "local b = newButton('op') relay(function() return b .. 'x' end)",
     "attempt to concatenate"},
    {"a table where a string is expected", "relay(function() return newButton(setmetatable({}, {__index = error})) end)",
     "bad argument"},
    // Coroutines and the C stack.
    {"a bound function as the body of a coroutine", "coroutine.wrap(relay)(function() error('routine body') end)",
     "routine body"},
    {"yield across a bound call", "relay(coroutine.yield)", "attempt to yield"},
    {"yield from a listener while pressing", "local b = newButton('y') b:AddListener(coroutine.yield) b:Press() error('pressed')",
     "pressed", "attempt to yield"},
    {"deep recursion through bound calls", "local function down() return relay(down) end down()", "stack overflow"},
    {"a huge string", "relay(function() return string.rep('x', 1 << 62) end)", "too large"},
    // The debug library and the loaders.
    {"the debug library is cut",
     "assert(debug.sethook == nil and debug.getupvalue == nil and debug.setupvalue == nil and debug.getregistry == nil "
     "and debug.getmetatable == nil and debug.upvalueid == nil and require('debug') == debug) error('cut')",
     "cut"},
    {"the loader a reader function finds loads text only",
     "local found load(function() found = debug.getinfo(2, 'f').func return nil end) "
     "local f, msg = found(string.dump(function() end)) error(msg)",
     "binary chunk"},
    {"metatables of bound types are locked",
     "local b = newButton('m') assert(getmetatable(b) == false) assert(getmetatable(SceneObject) == false) "
     "setmetatable(SceneObject, {})",
     "protected metatable"},
    {"a destroyed object used from Lua", "local b = newButton('d') destroyNow(b.gameObject) b:Press()", "destroyed"},
    // Listeners: an error is logged with its traceback and the other listeners run.
    {"a failing listener among others",
     "local b = newButton('l') b:AddListener(function() error('listener broke') end) "
     "b:AddListener(function() laterListenerRan = true end) b:Press() assert(laterListenerRan)",
     nullptr, "listener broke\nstack traceback:"},
    // A failing chain step: the chain's error line with the traceback, and the chain goes on.
    {"a failing chain step",
     "local e = QelChain.Inst:Execute(function() error('step broke') end, -1) "
     "e:Then(function() chainWentOn = true end, -1) e:Update() e:Update() assert(chainWentOn)",
     nullptr, "step broke\nstack traceback:"},
    // A chain step that destroys the object driving the chains.
    {"a chain step destroys the chain's driver",
     "local chain = QelChain.Inst "
     "local e = chain:Execute(function() destroyNow(chain.gameObject) collectgarbage() collectgarbage() end, 0) "
     "e:Then(function() end, 0) e:Start() chain:Execute(function() end, 0):Start()",
     nullptr},
};

class HostileScripts : public testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    modules["Main"] = R"(
config = { lua = { gc_time = 1000 } }
frames = 0
function OnMonoUpdate() frames = frames + 1 end
)";
    StartHost();
    lua::LuaEnv& env = *Lua();
    env.Function("relay", [](const std::function<lua::LuaRef()>& f) { return f(); });
    env.Function("newButton", [this](const std::string& name) {
      auto button = SceneObject::Create(name)->AddComponent<engine::Button>();
      _tracked.push_back(button.Shared());
      _tracked.push_back(button->GetSceneObject().Shared());
      return button;
    });
    env.Function("track", [this](const Ref<engine::Object>& o) { _tracked.push_back(o.Shared()); });
    env.Function("destroyNow", [](const Ref<engine::Object>& o) { engine::Engine::Instance().DestroyImmediate(o); });
    Lua()->FullGc();
    _baselineBoxes = Lua()->LiveBoxes();
  }

  // Runs the row once; true when no injected allocation failure happened.
  void RunRow(const HostileRow& row, bool inCoroutine) {
    std::string body = std::string("local ok, err = pcall(function() ") + row.body +
                       " end) result_ok, result_err = ok, tostring(err)";
    if (inCoroutine) body = "local co = coroutine.wrap(function() " + body + " end) co()";
    std::string code = "result_ok, result_err = nil, nil " + body;
    Host()->DoStringWithException(std::vector<std::uint8_t>(code.begin(), code.end()), "hostile", Lua()->Globals());
  }

  void ExpectOutcome(const HostileRow& row) {
    auto ok = Global<std::optional<bool>>("result_ok");
    ASSERT_TRUE(ok.has_value()) << "the script did not reach its end";
    auto err = Global<std::optional<std::string>>("result_err").value_or("");
    if (row.error) {
      EXPECT_FALSE(*ok) << "no error";
      EXPECT_NE(err.find(row.error), std::string::npos) << err;
    } else {
      EXPECT_TRUE(*ok) << err;
    }
    if (row.logged) {
      EXPECT_TRUE(Logs().Contains(row.logged)) << "log lacks: " << row.logged;
    }
  }

  // The host runs its next frame, and after the row's objects are destroyed
  // and a full collection, nothing of the row is left.
  void ExpectHostWhole() {
    int before = Global<int>("frames");
    Frames(1);
    EXPECT_EQ(Global<int>("frames"), before + 1) << "the host's frame hook did not run";
    for (auto& w : _tracked)
      if (auto o = w.lock(); o && !o->IsDestroyed()) engine::Engine::Instance().DestroyImmediate(o);
    Run("result_ok, result_err = nil, nil");
    Frames(1);
    Lua()->FullGc();
    Lua()->FullGc();  // boxes finalized in the first one free their objects
    EXPECT_EQ(Lua()->LiveBoxes(), _baselineBoxes);
    for (auto& w : _tracked) EXPECT_TRUE(w.expired()) << "an engine object of the row is still alive";
    _tracked.clear();
    // The row's coroutines are collected now: calls into Lua must not run on them.
    before = Global<int>("frames");
    Frames(1);
    EXPECT_EQ(Global<int>("frames"), before + 1);
  }

  std::vector<std::weak_ptr<engine::Object>> _tracked;
  std::size_t _baselineBoxes = 0;
};

// One test per row, so each gets its own time and runs in parallel.
class HostileRows : public HostileScripts, public ::testing::WithParamInterface<std::size_t> {
 protected:
  const HostileRow& Row() const { return kRows[GetParam()]; }
};

TEST_P(HostileRows, EndsInACatchableErrorAndLeavesTheHostWhole) {
  for (bool inCoroutine : {false, true}) {
    SCOPED_TRACE(std::string(Row().name) + (inCoroutine ? " (in a coroutine)" : ""));
    Logs().Clear();
    RunRow(Row(), inCoroutine);
    ExpectOutcome(Row());
    ExpectHostWhole();
  }
}

TEST_P(HostileRows, SurvivesEveryFailedAllocation) {
  for (bool inCoroutine : {false, true}) {
    SCOPED_TRACE(std::string(Row().name) + (inCoroutine ? " (in a coroutine)" : ""));
    long n = 1;
    for (; n < 20000; ++n) {
      lua::FailAllocationForTest(n);
      RunRow(Row(), inCoroutine);
      long counted = lua::FailAllocationForTest(0);
      int before = Global<int>("frames");
      Frames(1);
      ASSERT_EQ(Global<int>("frames"), before + 1) << "no frame after failing allocation " << n;
      if (counted < n) break;  // the row ran to its end without reaching the failure
    }
    ASSERT_LT(n, 20000);
    Logs().Clear();
    RunRow(Row(), inCoroutine);
    ExpectOutcome(Row());
    ExpectHostWhole();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileRows, ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name;
                           for (const char* p = kRows[info.param].name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Self-capturing listeners: the listener holds its button, the button holds the
// listener. Destroying the objects must free them all.
TEST_F(HostileScripts, ListenersCapturingTheirOwnObjectDoNotKeepItAlive) {
  constexpr int kPanels = 200;
  Run(R"(
for i = 1, 200 do
  local b = newButton('panel' .. i)
  b:AddListener(function() print(b, b.gameObject) end)
end
)");
  ASSERT_EQ(_tracked.size(), 2u * kPanels);
  for (auto& w : _tracked)
    if (auto o = w.lock(); o && !o->IsDestroyed()) engine::Destroy(o);
  Frames(2);  // destroyed at the end of the first frame, released by the host's step
  Lua()->FullGc();
  Lua()->FullGc();
  int alive = 0;
  for (auto& w : _tracked) alive += w.expired() ? 0 : 1;
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(Lua()->LiveBoxes(), _baselineBoxes);
  _tracked.clear();
}

TEST_F(HostileScripts, HookErrorsAreLoggedWithTheirTraceback) {
  E().Reset();
  modules["Main"] = R"(
config = { lua = { gc_time = 0 } }
n = 0
local function inner() error('hook broke') end
function OnMonoUpdate() n = n + 1 if n == 1 then inner() end end
)";
  StartHost();
  Frames(2);
  EXPECT_EQ(Global<int>("n"), 2);
  EXPECT_EQ(Host()->FullCollections(), 1);  // the failing frame skipped its step
  bool found = false;
  for (auto& m : Logs().Messages(engine::LogType::Exception))
    found = found || (m.find("hook broke") != std::string::npos && m.find("stack traceback") != std::string::npos &&
                      m.find("inner") != std::string::npos);
  EXPECT_TRUE(found);
}

TEST_F(HostileScripts, GcPeriodsThatAreNotOrdinaryNumbers) {
  struct Case {
    const char* period;
    int collectionsIn3Frames;
    bool fallback;
  };
  const Case cases[] = {
      {"0/0", 0, true},        // NaN: as if missing
      {"-math.huge", 3, false},  // a negative period: every frame
      {"math.huge", 0, false},   // never forced: Lua's own collector alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    E().Reset();
    Logs().Clear();
    modules["Main"] = std::string("config = { lua = { gc_time = ") + c.period + " } }";
    StartHost();
    Frames(3, 0.5);
    EXPECT_EQ(Host()->FullCollections(), c.collectionsIn3Frames);
    EXPECT_EQ(Logs().Contains("config.lua.gc_time could not be read"), c.fallback);
    if (c.fallback) {
      EXPECT_FLOAT_EQ(Host()->GcTime(), QelLuaEngine::kFallbackGcTime);
    }
  }
}

// Queues are driven by their owners; one inside itself would drive itself
// forever.
TEST(ActionQueueCycles, AQueueNeverContainsItself) {
  auto a = std::make_shared<ActionQueue>(1, 0);
  auto b = std::make_shared<ActionQueue>(2, 0);
  auto c = std::make_shared<ActionQueue>(3, 0);
  auto leaf = std::make_shared<DurationalAction>(4, 0, 1.0f);
  a->AddAction(a);  // directly
  EXPECT_TRUE(a->IsEmpty());
  a->AddAction(b);
  b->AddAction(c);
  c->AddAction(leaf);
  c->AddAction(a);  // through two others
  b->AddAction(a);  // through one
  EXPECT_EQ(c->actionQueue.size(), 1u);
  EXPECT_EQ(b->actionQueue.size(), 1u);
  a->AddAction(leaf);  // the same leaf twice is no cycle
  EXPECT_EQ(a->actionQueue.size(), 2u);
  EXPECT_TRUE(a->Contains(leaf.get()));
  EXPECT_FALSE(c->Contains(a.get()));
}

}  // namespace
}  // namespace qel
