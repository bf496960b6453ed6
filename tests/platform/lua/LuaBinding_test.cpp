#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"
#include "support/EngineFixture.h"

namespace qel::lua {
namespace {

using engine::Ref;
using engine::SceneObject;

std::vector<std::uint8_t> Bytes(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

class LuaBindingTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    _env = std::make_unique<LuaEnv>();
  }
  void TearDown() override {
    _env.reset();
    EngineTest::TearDown();
  }
  LuaEnv& Env() { return *_env; }
  void Run(std::string_view code) { Env().RunChunk(code, "test"); }
  template <class T>
  T Eval(std::string_view expression) {
    Run("__result = " + std::string(expression));
    return Env().GetGlobal<T>("__result");
  }
  // The message of the LuaError `code` raises, or "" when it runs.
  std::string ErrorOf(std::string_view code) {
    try {
      Run(code);
    } catch (const LuaError& e) {
      return e.Message();
    }
    return "";
  }

  std::unique_ptr<LuaEnv> _env;
};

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
// Conversions

struct Point {
  Point() = default;
  Point(double px, double py) : x(px), y(py) {}
  double x = 0, y = 0;
  double Length2() const { return x * x + y * y; }
};

enum class Kind { None = 0, First = 1, Second = 2 };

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
  Env().Function("maybe", [](std::optional<int> v) { return v ? std::optional<std::string>("some") : std::nullopt; });
  Env().Function("sum", [](const std::vector<int>& v) {
    int s = 0;
    for (int i : v) s += i;
    return s;
  });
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
  EXPECT_EQ(Eval<std::string>("echoString('a\\0b')"), std::string("a\0b!", 4));
  EXPECT_EQ(Eval<int>("size('a\\0b')"), 3);
  EXPECT_TRUE(Eval<bool>("nothing() == nil and select('#', nothing()) == 1"));
  EXPECT_TRUE(Eval<bool>("maybe(1) == 'some' and maybe() == nil and maybe(nil) == nil"));
  EXPECT_EQ(Eval<int>("sum({1, 2, 3, 4})"), 10);
  EXPECT_EQ(Eval<std::vector<std::string>>("words()"), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(Eval<std::string>("bytes()"), std::string("\0\1\xff", 3));
  EXPECT_EQ(Eval<int>("kind(Kind.Second)"), 1);
  EXPECT_EQ(Eval<std::string>("(function() local n, s = pair() return n .. s end)()"), "4four");
  EXPECT_DOUBLE_EQ(Eval<double>("mid(Point(4, 6)).y"), 3.0);

  struct Bad {
    const char* code;
    const char* message;
  };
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

// ---------------------------------------------------------------------------
// Classes

class Account {
 public:
  Account() = default;
  explicit Account(std::string owner) : _owner(std::move(owner)) {}
  Account(std::string owner, int balance) : _owner(std::move(owner)), _balance(balance) {}
  virtual ~Account() = default;

  const std::string& Owner() const { return _owner; }
  void SetOwner(std::string o) { _owner = std::move(o); }
  int Balance() const { return _balance; }
  int Deposit(int amount) { return _balance += amount; }
  std::string Describe(int) const { return "int"; }
  std::string Describe(const std::string&) const { return "string"; }
  std::string Describe(int, int) const { return "int,int"; }
  std::string Describe(double) const { return "double"; }
  std::string Describe(const Point&) const { return "Point"; }
  std::string Describe(const Account&) const { return "Account"; }

  static int created;
  static const char* Bank() { return "QB"; }

  Point home;
  std::vector<int> history;

 private:
  std::string _owner;
  int _balance = 0;
};
int Account::created = 0;

class Savings : public Account {
 public:
  using Account::Account;
  double Rate() const { return 0.5; }
};

void RegisterAccount(LuaEnv& env) {
  env.Class<Point>("Point").Constructor<>().Constructor<double, double>().Field("x", &Point::x).Field(
      "y", &Point::y);
  env.Class<Account>("bank.Account")
      .Constructor<>()
      .Constructor<std::string>()
      .Constructor<std::string, int>()
      .Property("owner", &Account::Owner, &Account::SetOwner)
      .Property("balance", &Account::Balance)
      .Method<&Account::Deposit>("Deposit")
      .Method("Describe", static_cast<std::string (Account::*)(int) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const std::string&) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(int, int) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(double) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const Point&) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const Account&) const>(&Account::Describe))
      .Method("Twice", [](Account& a, int n) { return a.Deposit(n) + a.Deposit(n) - a.Balance(); })
      .Field("home", &Account::home)
      .Field("history", &Account::history)
      .StaticMethod("Bank", &Account::Bank)
      .StaticField("created", &Account::created)
      .StaticProperty("doubled", [] { return Account::created * 2; })
      .Constant("LIMIT", 1000)
      .Constant("CURRENCY", "QEL")
      .Enum<Kind>("Kind", {{"First", Kind::First}});
  env.Class<Savings>("bank.Savings").Base<Account>().Constructor<std::string, int>().Method("Rate", &Savings::Rate);
}

TEST_F(LuaBindingTest, ClassesHaveMethodsPropertiesFieldsAndStatics) {
  RegisterAccount(Env());
  Run(R"(
    local a = bank.Account('ann', 10)
    a:Deposit(5)
    a.owner = 'bob'
    owner, balance = a.owner, a.balance
    twice = a:Twice(2)
    a.home.x = 3           -- a field of a registered class is the object's own
    home_x = a.home.x
    local h = a.home
    a = nil
    collectgarbage()
    still = h.x            -- and keeps its owner alive
    bank.Account.created = 7
    created, doubled, limit, kind = bank.Account.created, bank.Account.doubled, bank.Account.LIMIT, bank.Account.Kind.First
    currency = bank.Account.CURRENCY
    banked = bank.Account.Bank()
    local s = bank.Savings('sue', 1)
    inherited = s:Deposit(2) + s:Rate()
    empty_owner = bank.Account().owner
    bank.Account.Extra = function() return 'extended' end
    extended = bank.Account.Extra()
  )");
  EXPECT_EQ(Env().GetGlobal<std::string>("owner"), "bob");
  EXPECT_EQ(Env().GetGlobal<int>("balance"), 15);
  EXPECT_EQ(Env().GetGlobal<int>("twice"), 17);
  EXPECT_EQ(Env().GetGlobal<double>("home_x"), 3.0);
  EXPECT_EQ(Env().GetGlobal<double>("still"), 3.0);
  EXPECT_EQ(Account::created, 7);
  EXPECT_EQ(Env().GetGlobal<int>("doubled"), 14);
  EXPECT_EQ(Env().GetGlobal<int>("limit"), 1000);
  EXPECT_EQ(Env().GetGlobal<std::string>("currency"), "QEL");
  EXPECT_EQ(Env().GetGlobal<int>("kind"), 1);
  EXPECT_EQ(Env().GetGlobal<std::string>("banked"), "QB");
  EXPECT_DOUBLE_EQ(Env().GetGlobal<double>("inherited"), 3.5);
  EXPECT_EQ(Env().GetGlobal<std::string>("empty_owner"), "");
  EXPECT_EQ(Env().GetGlobal<std::string>("extended"), "extended");
  Account::created = 0;

  struct Bad {
    const char* code;
    const char* message;
  };
  const Bad bad[] = {
      {"bank.Account().balance = 1", "property 'balance' of bank.Account is read-only"},
      {"bank.Account().nope = 1", "bank.Account has no property 'nope' to set"},
      {"bank.Account().owner = {}", "property 'owner': string expected, got table"},
      {"bank.Account.doubled = 1", "static property 'doubled' is read-only"},
      {"bank.Account(1, 2, 3)", "no overload of 'bank.Account' takes (number, number, number)"},
      {"bank.Account().Deposit(5)", "bad argument #1 to 'Deposit' (bank.Account expected, got number)"},
  };
  for (const Bad& b : bad) {
    std::string message = ErrorOf(b.code);
    EXPECT_NE(message.find(b.message), std::string::npos) << b.code << " -> " << message;
  }
}

TEST_F(LuaBindingTest, RegisteredClassesTravelByValueSharedOrByReference) {
  RegisterAccount(Env());
  static Account registry("registry", 1);
  auto shared = std::make_shared<Account>("shared", 2);
  Env().Function("copyOf", [](const Account& a) { return a; });
  Env().Function("shared", [shared]() { return shared; });
  Env().Function("registry", []() -> Account& { return registry; });
  Env().Function("take", [](std::shared_ptr<Account> a) { return a ? a->Balance() : -1; });
  Run(R"(
    local s = shared()
    sameShared = rawequal(s, shared())
    s:Deposit(10)
    local c = copyOf(s)
    c:Deposit(100)                       -- a copy is Lua's own
    copyBalance = c.balance
    registry():Deposit(5)                -- a reference reaches the C++ object
    sameRef = rawequal(registry(), registry())
    made = bank.Account('lua', 7)        -- made in Lua, shared with C++
    taken = take(made)
    refused = pcall(take, registry())    -- a plain reference cannot become shared
  )");
  EXPECT_TRUE(Env().GetGlobal<bool>("sameShared"));
  EXPECT_EQ(shared->Balance(), 12);
  EXPECT_EQ(Env().GetGlobal<int>("copyBalance"), 112);
  EXPECT_EQ(registry.Balance(), 6);
  EXPECT_TRUE(Env().GetGlobal<bool>("sameRef"));
  EXPECT_EQ(Env().GetGlobal<int>("taken"), 7);
  EXPECT_FALSE(Env().GetGlobal<bool>("refused"));
  // Lua keeps what it shares alive after C++ lets go.
  auto made = Env().GetGlobal<std::shared_ptr<Account>>("made");
  std::weak_ptr<Account> watch = made;
  made.reset();
  EXPECT_FALSE(watch.expired());
  Run("made = nil");
  Env().FullGc();
  EXPECT_TRUE(watch.expired());
}

TEST_F(LuaBindingTest, OverloadsResolveByCountAndType) {
  RegisterAccount(Env());
  Run("acct = bank.Account('x')");
  struct Case {
    const char* args;
    const char* picked;
  };
  const Case cases[] = {
      {"1", "int"},
      {"2.0", "int"},
      {"2.5", "double"},
      {"'s'", "string"},
      {"1, 2", "int,int"},
      {"Point(1, 2)", "Point"},
      {"bank.Account()", "Account"},
      {"bank.Savings('s', 1)", "Account"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval<std::string>(std::string("acct:Describe(") + c.args + ")"), c.picked) << c.args;
  std::string message = ErrorOf("acct:Describe(true)");
  EXPECT_NE(message.find("no overload of 'Describe' takes (bank.Account, boolean)"), std::string::npos) << message;
}

// ---------------------------------------------------------------------------
// Exceptions across the boundary

struct Tracker {
  static inline int alive = 0;
  Tracker() { ++alive; }
  Tracker(const Tracker&) { ++alive; }
  ~Tracker() { --alive; }
};

TEST_F(LuaBindingTest, CppExceptionInABoundFunctionIsALuaError) {
  Env().Function("explode", [](const std::string& what) -> int {
    Tracker t;
    std::vector<std::string> live(3, what);  // destructors must run before Lua unwinds
    if (what == "runtime") throw std::runtime_error("runtime failure");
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
    Tracker t;
    return f(n) + 1;
  });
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

// ---------------------------------------------------------------------------
// Callbacks

TEST_F(LuaBindingTest, CallbacksOfEverySignatureTheSystemUses) {
  RegisterClass<SceneObject>(Env().State(), "SceneObject").Property("name", [](SceneObject& o) {
    return o.GetName();
  });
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
  Env().GetGlobal<std::function<void(const std::string&)>>("fs")(std::string("re\0ply", 6));
  Env().GetGlobal<std::function<void(double)>>("fd")(0.5);
  Env().GetGlobal<std::function<void(std::int32_t)>>("fi")(-7);
  Env().GetGlobal<std::function<void(bool)>>("fb")(true);
  Env().GetGlobal<std::function<void(float)>>("ff")(0.25f);
  Env().GetGlobal<std::function<void(std::int32_t, Ref<SceneObject>)>>("fio")(3, obj);
  EXPECT_EQ(Env().GetGlobal<std::vector<std::string>>("log"),
            (std::vector<std::string>{"none", std::string("re\0ply", 6), "0.5", "integer-7", "true", "0.25",
                                      "3:cell"}));

  Run("it = gen()");
  LuaIterator it = Env().GetGlobal<LuaIterator>("it");
  std::vector<int> got;
  while (it.MoveNext()) got.push_back(it.Current().As<int>());
  EXPECT_EQ(got, (std::vector<int>{10, 20}));
  LuaIterator co = Env().GetGlobal<LuaIterator>("co");
  std::vector<std::string> yielded;
  while (co.MoveNext()) yielded.push_back(co.Current().As<std::string>());
  EXPECT_EQ(yielded, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(co.MoveNext());
  Run("bad = coroutine.create(function() coroutine.yield(1) error('in routine') end)");
  LuaIterator bad = Env().GetGlobal<LuaIterator>("bad");
  EXPECT_TRUE(bad.MoveNext());
  EXPECT_THROW(bad.MoveNext(), LuaError);
  EXPECT_FALSE(bad.MoveNext());
}

TEST_F(LuaBindingTest, UiListenersAreLuaFunctions) {
  Env().Class<engine::Button>("Button")
      .Method("AddListener", &engine::Button::AddListener)
      .Method("RemoveAllListeners", &engine::Button::RemoveAllListeners);
  auto obj = SceneObject::Create("button");
  auto button = obj->AddComponent<engine::Button>();
  Env().SetGlobal("button", button);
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
  EXPECT_EQ(Env().GetGlobal<int>("viaCpp"), 11);
}

TEST_F(LuaBindingTest, CallbackAfterTheStateClosedIsALoggedError) {
  Run("function f() return 5 end");
  auto f = Env().GetGlobal<std::function<int()>>("f");
  LuaFunction raw = Env().GetGlobal<LuaFunction>("f");
  EXPECT_EQ(f(), 5);
  _env.reset();
  EXPECT_EQ(f(), 0);
  raw.Call();
  EXPECT_EQ(Logs().Count("after its Lua state was closed"), 2);
  EXPECT_TRUE(raw.IsNil());
}

TEST_F(LuaBindingTest, CallbacksDroppedOffTheMainThreadAreReleasedOnIt) {
  Run("weak = setmetatable({}, {__mode = 'v'}) do local f = function() end weak[1] = f holder = f end");
  auto f = std::make_unique<std::function<void()>>(Env().GetGlobal<std::function<void()>>("holder"));
  Run("holder = nil");
  std::thread([&] { f.reset(); }).join();
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak[1] ~= nil"));  // still referenced until the main thread runs the release
  Frames(1);
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak[1] == nil"));
  // Calling from another thread is refused, not run.
  Run("function seven() return 7 end");
  auto seven = Env().GetGlobal<LuaFunction>("seven");
  int result = -1;
  std::thread([&] { result = seven.Call<int>(); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seven.Call<int>(), 7);
  EXPECT_TRUE(Logs().Contains("off the main thread"));
}

TEST_F(LuaBindingTest, CallbacksRunOnTheCallingCoroutine) {
  Env().Function("relay", [](const std::function<int()>& f) { return f(); });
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

// ---------------------------------------------------------------------------
// Engine objects

class Probe : public engine::Component {
 public:
  int hits = 0;
  int Hit(int n) { return hits += n; }
};

void RegisterEngineClasses(LuaEnv& env) {
  env.Class<engine::Object>("Object")
      .Method("IsNull", [](const Ref<engine::Object>& self) { return !self; })
      .Property("name", [](engine::Object& o) { return o.GetName(); });
  env.Class<SceneObject>("SceneObject")
      .Base<engine::Object>()
      .Factory([](std::string name) { return SceneObject::Create(std::move(name)); })
      .Method("AddProbe", [](SceneObject& o) { return o.AddComponent<Probe>(); })
      .Property("active", &SceneObject::ActiveSelf, &SceneObject::SetActive);
  env.Class<engine::Component>("Component").Base<engine::Object>().Property("sceneObject",
                                                                            &engine::Component::GetSceneObject);
  env.Class<Probe>("Probe").Base<engine::Component>().Method("Hit", &Probe::Hit).Field("hits", &Probe::hits);
  env.Function("destroy", [](const Ref<engine::Object>& o) { engine::Engine::Instance().DestroyImmediate(o); });
}

TEST_F(LuaBindingTest, DestroyedObjectUsedFromLuaIsALuaError) {
  RegisterEngineClasses(Env());
  auto obj = SceneObject::Create("target");
  Ref<Probe> probe = obj->AddComponent<Probe>();
  Env().SetGlobal("obj", obj);
  Env().SetGlobal("probe", probe);
  Run("assert(probe:Hit(2) == 2 and probe.sceneObject == obj and not obj:IsNull() and obj.name == 'target')");
  E().DestroyImmediate(obj);
  ASSERT_TRUE(probe->IsDestroyed());

  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"probe:Hit(1)", "calling 'Hit' on bad self (attempt to use a destroyed Probe)"},
      {"return probe.hits", "property 'hits': attempt to use a destroyed Probe"},
      {"obj.active = false", "property 'active': attempt to use a destroyed SceneObject"},
      {"return obj.name", "property 'name': attempt to use a destroyed SceneObject"},
      {"destroy(obj) return obj.active", "attempt to use a destroyed SceneObject"},
  };
  for (const Case& c : cases) {
    std::string message = ErrorOf(c.code);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
  }
  // Testing it is fine, from Lua and from C++.
  EXPECT_TRUE(Eval<bool>("obj:IsNull() and probe:IsNull()"));
  EXPECT_EQ(Eval<std::string>("tostring(obj)"), "SceneObject: target (destroyed)");
  lua_State* L = Env().State();
  lua_getglobal(L, "probe");
  lua_pushnil(L);
  lua_pushinteger(L, 1);
  EXPECT_TRUE(IsNullAt(L, -3));
  EXPECT_TRUE(IsNullAt(L, -2));
  EXPECT_FALSE(IsNullAt(L, -1));
  lua_settop(L, 0);
  EXPECT_EQ(probe->hits, 2);
}

TEST_F(LuaBindingTest, OneUserdataPerObject) {
  RegisterEngineClasses(Env());
  auto obj = SceneObject::Create("one");
  Ref<Probe> probe = obj->AddComponent<Probe>();
  Env().Function("same", [obj]() { return obj; });
  Env().Function("asObject", [obj]() { return Ref<engine::Object>(obj); });
  Env().Function("probeAsComponent", [probe]() { return Ref<engine::Component>(probe); });
  Env().SetGlobal("probe", probe);
  Run(R"(
    a, b, c = same(), same(), asObject()
    identical = rawequal(a, b) and rawequal(a, c)
    kinds = tostring(c) .. '|' .. tostring(probeAsComponent())
    byComponent = rawequal(probeAsComponent(), probe) and probeAsComponent():Hit(1) == 1
    made = SceneObject('made')
    madeProbe = made:AddProbe()
    viaProperty = rawequal(madeProbe.sceneObject, made)
  )");
  EXPECT_TRUE(Env().GetGlobal<bool>("identical"));
  EXPECT_EQ(Env().GetGlobal<std::string>("kinds"), "SceneObject: one|Probe: ");  // the most specific class
  EXPECT_TRUE(Env().GetGlobal<bool>("byComponent"));
  EXPECT_TRUE(Env().GetGlobal<bool>("viaProperty"));
  EXPECT_EQ(Env().GetGlobal<Ref<SceneObject>>("made")->GetName(), "made");

  // Boxes are weak: once Lua lets go they are collected and release the object;
  // pushing the object again makes a fresh box that works.
  long before = obj.Shared().use_count();
  Run("a, b, c = nil, nil, nil");
  Env().FullGc();
  EXPECT_EQ(obj.Shared().use_count(), before - 1);
  EXPECT_EQ(Eval<std::string>("same().name"), "one");
}


// What an engine object holds of Lua goes with the object: functions and
// tables given to it, to its fields and to values it hands out, whether held
// by a listener list, a field or a callback, are released once it is
// destroyed, so closures capturing the object are no cycle. Other holders keep
// theirs until they let go.
class Widget : public engine::Component {
 public:
  std::function<void()> onFill;
  LuaTable data;
  std::shared_ptr<engine::ClickEvent> onClick = std::make_shared<engine::ClickEvent>();
};

struct Service {
  std::vector<std::function<void()>> held;
};

TEST_F(LuaBindingTest, DestroyedObjectsReleaseWhatTheyHeldOfLua) {
  RegisterEngineClasses(Env());
  Env().Class<engine::ClickEvent>("ClickEvent").Method("AddListener", &engine::ClickEvent::AddListener);
  Env().Class<Widget>("Widget")
      .Base<engine::Component>()
      .Field("onFill", &Widget::onFill)
      .Property("data", [](const Widget& w) { return w.data; }, [](Widget& w, LuaTable t) { w.data = std::move(t); })
      .Property("onClick", [](const Widget& w) { return w.onClick; });
  auto service = std::make_shared<Service>();
  Env().Class<Service>("Service").Method("Hold", [](Service& s, std::function<void()> f) { s.held.push_back(std::move(f)); });
  Env().SetGlobal("service", service);
  Env().Function("makeWidget", [](const std::string& name) { return SceneObject::Create(name)->AddComponent<Widget>(); });
  Run(R"(
    weak = setmetatable({}, {__mode = 'v'})
    local w = makeWidget('w')
    local fill = function() return w end
    local data = {owner = w}
    local click = function() return w end
    local kept = function() return w end
    w.onFill = fill
    w.data = data
    w.onClick:AddListener(click)
    service:Hold(kept)
    weak.fill, weak.data, weak.click, weak.kept = fill, data, click, kept
    widget = w
  )");
  std::weak_ptr<engine::Object> widget = Env().GetGlobal<Ref<Widget>>("widget").Shared();
  Run("destroy(widget.sceneObject) widget = nil");
  Frames(1);
  Env().Tick();
  Env().FullGc();
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak.fill == nil and weak.data == nil and weak.click == nil"));
  EXPECT_TRUE(Eval<bool>("weak.kept ~= nil"));  // the service still holds it, and with it the widget's box
  EXPECT_FALSE(widget.expired());
  service->held.clear();
  Env().FullGc();
  Env().FullGc();
  EXPECT_TRUE(Eval<bool>("weak.kept == nil"));
  EXPECT_TRUE(widget.expired());
}

TEST_F(LuaBindingTest, LuaErrorsCarryTheirTracebackInWhat) {
  Run("function deep() error('deep failure') end function top() deep() end");
  try {
    Env().GetGlobal<std::function<void()>>("top")();
    FAIL() << "no error";
  } catch (const LuaError& e) {
    std::string what = e.what();
    EXPECT_EQ(what.rfind(e.Message(), 0), 0u) << what;
    EXPECT_NE(what.find("stack traceback:"), std::string::npos) << what;
    EXPECT_NE(what.find("in function 'deep'"), std::string::npos) << what;
  }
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
