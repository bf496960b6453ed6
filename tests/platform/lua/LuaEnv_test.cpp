#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Environment

TEST_F(LuaBindingTest, ProcessAndNativeModuleFunctionsAreAbsent) {
  EXPECT_TRUE(Eval<bool>("os.execute == nil and io.popen == nil and package.loadlib == nil"));
  EXPECT_EQ(Eval<int>("#package.searchers"), 2);
  // The rest of the standard libraries is there.
  EXPECT_EQ(Eval<std::string>("string.format('%d-%s', 3, table.concat({'a','b'}))"), "3-ab");
  EXPECT_TRUE(Eval<bool>("type(os.time) == 'function' and type(io.open) == 'function' and type(utf8.char) == "
                         "'function' and type(coroutine.wrap) == 'function' and type(debug.traceback) == 'function'"));
  // No file or C searcher: a module only on disk is not found.
  std::string message = ErrorOf("require 'string_on_disk_only'");
  EXPECT_NE(message.find("module 'string_on_disk_only' not found"), std::string::npos) << message;
  EXPECT_NE(message.find("package.preload"), std::string::npos) << message;
}

TEST_F(LuaBindingTest, ModuleLoaderRewritesNamesAndNamesChunks) {
  std::vector<std::string> asked;
  Env().AddLoader([&](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
    asked.push_back(name);
    for (char& c : name)
      if (c == '.') c = '/';
    if (name == "missing") return std::nullopt;
    if (name == "broken") return Bytes("return {");
    if (name == "fails") return Bytes("local x = 1\nerror('module failed')");
    return Bytes("return { source = debug.getinfo(1, 'S').source, arg = ... }");
  });
  Run(R"(
    local a, extra = require 'a.b.c'
    src_abc, arg_abc, extra_abc = a.source, a.arg, extra
    src_plain = require('plain').source
    src_slash = require('x/y').source
    again = require('a.b.c') == a
  )");
  EXPECT_EQ(Env().GetGlobal<std::string>("src_abc"), "@a/b/c");
  EXPECT_EQ(Env().GetGlobal<std::string>("arg_abc"), "a.b.c");  // require's own name reaches the chunk
  EXPECT_EQ(Env().GetGlobal<std::string>("extra_abc"), "a/b/c");
  EXPECT_EQ(Env().GetGlobal<std::string>("src_plain"), "@plain");
  EXPECT_EQ(Env().GetGlobal<std::string>("src_slash"), "@x/y");
  EXPECT_TRUE(Env().GetGlobal<bool>("again"));
  EXPECT_EQ(asked, (std::vector<std::string>{"a.b.c", "plain", "x/y"}));  // cached after the first require

  std::string missing = ErrorOf("require 'missing'");
  EXPECT_NE(missing.find("module 'missing' not found"), std::string::npos) << missing;
  std::string broken = ErrorOf("require 'broken'");
  EXPECT_NE(broken.find("error loading module 'broken'"), std::string::npos) << broken;
  EXPECT_NE(broken.find("broken:1:"), std::string::npos) << broken;
  // Runtime errors inside a module carry the rewritten name as position.
  EXPECT_NE(ErrorOf("require 'fails'").find("fails:2: module failed"), std::string::npos);
}

TEST_F(LuaBindingTest, LoadersAreAskedInOrderAndPreloadComesFirst) {
  std::vector<int> calls;
  Env().AddLoader([&](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
    calls.push_back(1);
    if (name == "first") return Bytes("return 'one'");
    return std::nullopt;
  });
  Env().AddLoader([&](std::string&) -> std::optional<std::vector<std::uint8_t>> {
    calls.push_back(2);
    return Bytes("return 'two'");
  });
  Run("package.preload.pre = function() return 'preloaded' end");
  EXPECT_EQ(Eval<std::string>("require 'first'"), "one");
  EXPECT_EQ(Eval<std::string>("require 'second'"), "two");
  EXPECT_EQ(Eval<std::string>("require 'pre'"), "preloaded");
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2}));
}

TEST_F(LuaBindingTest, ChunkErrorsCarryMessageAndTraceback) {
  try {
    Env().RunChunk("local function inner()\n  error('boom')\nend\nlocal function outer() inner() end\nouter()\n",
                   "Main");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.Message(), "Main:2: boom");
    EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
    EXPECT_NE(e.Traceback().find("Main:2: in upvalue 'inner'"), std::string::npos) << e.Traceback();
    EXPECT_NE(e.Traceback().find("in local 'outer'"), std::string::npos) << e.Traceback();
  }
  // A chunk that does not compile fails to load.
  try {
    Env().RunChunk("x = = 1", "Bad");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.Message().find("Bad:1:"), std::string::npos) << e.Message();
  }
  // Odd error objects still give a message; what ran before the error stays done.
  EXPECT_EQ(ErrorOf("done = true; error({})"), "(error object is a table value)");
  EXPECT_TRUE(Env().GetGlobal<bool>("done"));
  EXPECT_EQ(ErrorOf("error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
  // The state is usable after errors and the stack is balanced.
  EXPECT_EQ(lua_gettop(Env().State()), 0);
  EXPECT_EQ(Eval<int>("1 + 1"), 2);
}

TEST_F(LuaBindingTest, ChunkRunsInTheGivenEnvironmentTable) {
  Run("sandbox = { type = type, value = 41 }; value = 'global'");
  auto sandbox = Env().GetGlobal<LuaTable>("sandbox");
  Env().RunChunk(std::string_view("value = value + 1; seen = type(string)"), "Sandboxed", sandbox);
  EXPECT_EQ(sandbox.RawGet<int>("value"), 42);
  EXPECT_EQ(sandbox.RawGet<std::string>("seen"), "nil");
  EXPECT_EQ(Env().GetGlobal<std::string>("value"), "global");
  // Bytes as the engine hands them over, in the global table.
  Env().RunChunk(std::span<const std::uint8_t>(Bytes("from_bytes = 7")), "Bytes", Env().Globals());
  EXPECT_EQ(Env().GetGlobal<int>("from_bytes"), 7);
}

TEST_F(LuaBindingTest, PrecompiledChunksAreRefused) {
  // Bytecode made by a plain Lua state.
  lua_State* raw = luaL_newstate();
  luaL_openlibs(raw);
  ASSERT_EQ(luaL_dostring(raw, "return string.dump(function() evil = true end)"), LUA_OK);
  std::size_t n = 0;
  const char* s = lua_tolstring(raw, -1, &n);
  std::string bytecode(s, n);
  lua_close(raw);

  try {
    Env().RunChunk(bytecode, "Dumped");
    FAIL() << "bytecode accepted";
  } catch (const LuaError& e) {
    EXPECT_NE(e.Message().find("precompiled"), std::string::npos) << e.Message();
  }
  Env().AddLoader([&](std::string&) -> std::optional<std::vector<std::uint8_t>> { return Bytes(bytecode); });
  EXPECT_NE(ErrorOf("require 'dumped'").find("precompiled"), std::string::npos);
  // Scripts cannot load bytecode either, whatever mode they ask for.
  Env().SetGlobal("dumped", bytecode);
  Run("f1, e1 = load(dumped, 'x', 'b'); f2, e2 = load(dumped)");
  EXPECT_TRUE(Env().GetGlobal<LuaRef>("f1").IsNil());
  EXPECT_TRUE(Env().GetGlobal<LuaRef>("f2").IsNil());
  EXPECT_NE(Env().GetGlobal<std::string>("e1").find("binary chunk"), std::string::npos);
  EXPECT_TRUE(Eval<bool>("evil == nil"));
  // Text still loads through load, with and without an environment.
  EXPECT_EQ(Eval<int>("load('return 5')()"), 5);
  EXPECT_EQ(Eval<int>("load('return v', 'c', 't', {v = 6})()"), 6);
}

TEST_F(LuaBindingTest, DottedPathReadsAFloat) {
  Run(R"(config = { lua = { gc_time = 2.5, whole = 3, text = '2.5', leaf = 5 } }
         config.lua.deep = { x = { y = 0.25 } })");
  struct Case {
    const char* path;
    std::optional<float> value;
    const char* reason;
  };
  const Case cases[] = {
      {"config.lua.gc_time", 2.5f, ""},
      {"config.lua.whole", 3.0f, ""},
      {"config.lua.deep.x.y", 0.25f, ""},
      {"config.lua.missing", std::nullopt, "config.lua.missing is absent (nil)"},
      {"nothing.lua.gc_time", std::nullopt, "nothing.lua.gc_time is absent: nothing is nil"},
      {"config.none.gc_time", std::nullopt, "config.none.gc_time is absent: config.none is nil"},
      {"config.lua.text", std::nullopt, "config.lua.text is not a number but a string"},
      {"config.lua.leaf.x", std::nullopt, "config.lua.leaf.x is absent: config.lua.leaf is not a table"},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<float> v = Env().GetFloat(c.path, &reason);
    EXPECT_EQ(v, c.value) << c.path;
    if (!c.value) {
      EXPECT_EQ(reason, c.reason) << c.path;
    }
  }
  // Metamethods on the way are honoured; an error in one is a failure, not a throw.
  Run("lazy = setmetatable({}, {__index = function(_, k) if k == 'bad' then error('no!') end return 9 end})");
  EXPECT_EQ(Env().GetFloat("lazy.anything"), 9.0f);
  std::string reason;
  EXPECT_EQ(Env().GetFloat("lazy.bad", &reason), std::nullopt);
  EXPECT_NE(reason.find("no!"), std::string::npos) << reason;
  EXPECT_EQ(lua_gettop(Env().State()), 0);
}

TEST_F(LuaBindingTest, GlobalAsParameterlessCallback) {
  Run("calls = 0; function OnMonoUpdate() calls = calls + 1 end; notAFunction = 5");
  std::function<void()> update = Env().GetCallback("OnMonoUpdate");
  ASSERT_TRUE(update);
  update();
  // Replacing the global later does not reach a callback already fetched.
  Run("function OnMonoUpdate() calls = calls + 100 end");
  update();
  EXPECT_EQ(Env().GetGlobal<int>("calls"), 2);
  EXPECT_FALSE(Env().GetCallback("OnMonoLateUpdate"));
  EXPECT_THROW(Env().GetCallback("notAFunction"), ConversionError);
  // A callable table converts too.
  Run("callable = setmetatable({}, {__call = function() calls = -1 end})");
  Env().GetCallback("callable")();
  EXPECT_EQ(Env().GetGlobal<int>("calls"), -1);
}

TEST_F(LuaBindingTest, TickCollectAndMemory) {
  int before = Env().MemoryKb();
  EXPECT_GT(before, 0);
  Run("big = {} for i = 1, 200000 do big[i] = i end");
  int grown = Env().MemoryKb();
  EXPECT_GT(grown, before + 1000);
  Run("big = nil");
  for (int i = 0; i < 3; ++i) Env().Tick();
  Env().FullGc();
  EXPECT_LT(Env().MemoryKb(), grown - 1000);
}

TEST_F(LuaBindingTest, WarningsGoToTheLog) {
  Run("setmetatable({}, {__gc = function() error('finalizer failed') end}) collectgarbage()");
  EXPECT_TRUE(Logs().Contains(engine::LogType::Warning, "finalizer failed"));
}

// ---------------------------------------------------------------------------
// Leaks under the sanitizer: a state with live boxes, callbacks and C++
// functions at close releases all of them.

TEST_F(LuaBindingTest, ClosingReleasesEverything) {
  RegisterEngineClasses(Env());
  RegisterAccount(Env());
  auto obj = SceneObject::Create("held");
  Env().SetGlobal("obj", obj);
  Env().Function("adder", [](int k) { return std::function<int(int)>([k](int n) { return n + k; }); });
  Run("keepFn = adder(1) acct = bank.Account('z') cycle = {} cycle.self = cycle "
      "finalized = setmetatable({}, {__gc = function() adder(2)(3) bank.Account('at close') end})");
  auto callback = Env().GetGlobal<std::function<int(int)>>("keepFn");
  long before = obj.Shared().use_count();
  _env.reset();
  EXPECT_EQ(obj.Shared().use_count(), before - 1);
  EXPECT_EQ(callback(1), 0);  // logged, not run
  // A finalizer running at close cannot hand Lua new C++ objects (Lua would
  // never finalize them); it fails with a warning instead of leaking.
  EXPECT_TRUE(Logs().Contains(engine::LogType::Warning, "the Lua state is closing"));
}

}  // namespace
}  // namespace qel::lua
