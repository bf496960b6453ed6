/*
 * Checks the lists that say which types, callback signatures and exclusions the Lua binding has,
 * and then that a running host keeps to them. The fixture hands the host its own bindings plus a
 * set of probe functions and a few members that are on the exclusion list. Start loads a scene
 * with the host in it, Lua passes functions to the probes, and these store them in a shared
 * Received record that C++ then calls. Other tests use the system's members from Lua, look for
 * excluded members that can still be reached, and change the registrations to see which ones run
 * and in what order.
 */
#include "host/QelBindingLists.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <type_traits>

#include "config/AppConfig.h"
#include "content/bundles/QelResMgr.h"
#include "core/QelChain.h"
#include "core/QelHttpNetClient.h"
#include "core/QelServerTime.h"
#include "core/QelSettings.h"
#include "host/QelLuaEngine.h"
#include "platform/engine/Device.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;

// The callbacks the system's members take from Lua are the listed kinds.
static_assert(std::is_same_v<QelChainAction, luacb::Action>);
// The types must be identical, not merely convertible, so a member that changes its callback
// signature stops the build here instead of failing when a script first passes a function.
static_assert(std::is_same_v<QelServerTime::Callback, luacb::IntAction>);
static_assert(std::is_same_v<QelHttpNetClient::TextCallback, luacb::StringAction>);
static_assert(std::is_same_v<Button::Listener, luacb::UiEventAction>);
static_assert(std::is_same_v<ClickEvent::Listener, luacb::UiEventAction>);

namespace {

// Serves Lua code from a map instead of bundles and has no assets at all. An unknown path gives
// nullopt, which a script calling LoadLuaCode sees as nil.
class FakeAgent : public IQelResAgent {
 public:
  std::map<std::string, std::string> modules;
  void Init() override {}
  Ref<Object> LoadAsset(std::string_view) override { return {}; }
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path) override {
    auto it = modules.find(std::string(path));
    if (it == modules.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

// What the probes below received from Lua.
struct Received {
  luacb::Action action;
  luacb::DoubleBinary binary;
  luacb::StringAction text;
  luacb::DoubleAction dbl;
  luacb::IntAction integer;
  luacb::BoolAction flag;
  luacb::FloatAction real;
  luacb::IntSceneObjectAction fill;
  luacb::UiEventAction uiEvent;
  luacb::Iterator iterator;
};
// Points at the running fixture's record from SetUp to TearDown and is null outside that span. The
// probes write through it, so they may only be called while a test is active.
Received* gReceived = nullptr;

class BindingListsTest : public qel::testing::EngineTest {
 protected:
  Received received;

  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    AppConfig::ResetForTest();
    gReceived = &received;
    // The list must be set before Start, because the host runs it while starting. The host's own
    // bindings come first, and the second entry then adds the probes and members to classes that
    // already exist.
    SetLuaRegistrations({&RegisterHostLuaBindings, [](lua::LuaEnv& env) {
      env.Function("TakeAction", [](luacb::Action f) { gReceived->action = std::move(f); });
      env.Function("TakeBinary", [](luacb::DoubleBinary f) { gReceived->binary = std::move(f); });
      env.Function("TakeText", [](luacb::StringAction f) { gReceived->text = std::move(f); });
      env.Function("TakeDouble", [](luacb::DoubleAction f) { gReceived->dbl = std::move(f); });
      env.Function("TakeInt", [](luacb::IntAction f) { gReceived->integer = std::move(f); });
      env.Function("TakeBool", [](luacb::BoolAction f) { gReceived->flag = std::move(f); });
      env.Function("TakeFloat", [](luacb::FloatAction f) { gReceived->real = std::move(f); });
      env.Function("TakeFill", [](luacb::IntSceneObjectAction f) { gReceived->fill = std::move(f); });
      env.Function("TakeUiEvent", [](luacb::UiEventAction f) { gReceived->uiEvent = std::move(f); });
      env.Function("TakeIterator", [](luacb::Iterator it) { gReceived->iterator = std::move(it); });
      // A careless registration that exposes listed members.
      env.Class<SceneObject>("SceneObject").Method("netView", [](SceneObject&) { return 1; });
      // Both names are on the exclusion list. They are bound here so that the host has something
      // to remove, which ListedMembersAreNotReachable depends on.
      env.Class<Text>("Text").Method("RebuildRequested", [](Text&) {}).Method("defaultMaterial", [](Text&) {});
    }});
  }
  void TearDown() override {
    // The stored callbacks hold Lua functions, so they are released first, before the teardown
    // below takes the host and its environment away.
    received = {};
    gReceived = nullptr;
    using qel::testing::Part;
    qel::testing::ResetProcessState<Part::Core, Part::Config, Part::Content, Part::Host>();
    EngineTest::TearDown();
  }
  // Can be called again in the same test after E().Reset(), as the registration test does for each
  // of its cases.
  void Start() {
    auto agent = std::make_unique<FakeAgent>();
    agent->modules["Main"] = "config = { lua = { gc_time = 60 } }";
    // The agent must be in place before the scene loads, since the host asks it for Main while
    // starting. The resource manager owns it from here on.
    QelResMgr::Inst()->resAgent = std::move(agent);
    E().RegisterScene("Starter", [] { SceneObject::Create("lua")->AddComponent<QelLuaEngine>(); });
    E().LoadSceneNow("Starter");
    ASSERT_NE(Lua(), nullptr);
  }
  lua::LuaEnv* Lua() { return QelLuaEngine::Inst()->Lua(); }
  void Run(const std::string& code) { Lua()->RunChunk(code, "test"); }
  template <class T>
  T Global(const std::string& name) {
    return Lua()->GetGlobal<T>(name);
  }
};

// Scripts and converters rely on positions as well as contents, so chosen indexes are pinned along
// with the sizes. Inserting or moving an entry means updating the indexes here too.
TEST_F(BindingListsTest, ListsHoldTheirEntriesInOrder) {
  const auto& types = QelBindingLists::PreBoundTypes();
  ASSERT_EQ(types.size(), 47u);
  EXPECT_EQ(types[32], "qel.DynamicScrollView");
  EXPECT_EQ(types[34], "qel.GameObjectLuaBridge");
  // A set drops repeats, so 47 entries in it prove that no type is listed twice.
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), 47u);
  const auto& delegates = QelBindingLists::CallbackDelegates();
  EXPECT_EQ(delegates, (std::vector<std::string>{"void()", "double(double, double)", "void(string)", "void(double)",
                                                 "void(int32)", "void(bool)", "void(float)",
                                                 "void(int32, SceneObject)", "void() ui event", "iterator"}));
  // Each entry has its converter type, in the same order.
  const auto& converters = CallbackDelegateTypes();
  // The two lists are matched by index, so equal length comes first. Entry 4, for example, is
  // "void(int32)" in one and IntAction in the other.
  ASSERT_EQ(converters.size(), delegates.size());
  EXPECT_EQ(converters[4], std::type_index(typeid(luacb::IntAction)));
  EXPECT_EQ(converters[7], std::type_index(typeid(luacb::IntSceneObjectAction)));
  EXPECT_EQ(converters[9], std::type_index(typeid(luacb::Iterator)));
  // The pre-bound list in the list's order: the kinds first, the callbacks in the middle.
  EXPECT_EQ(types[0], "qel.RootObject");
  EXPECT_EQ(types[10], "qel.engine.SceneObject");
  EXPECT_EQ(types[18], "std.vector<int32>");
  // Takes entries 19 to 24, the six callbacks that directly follow the vector at 18.
  EXPECT_EQ(std::vector<std::string>(types.begin() + 19, types.begin() + 25),
            (std::vector<std::string>{"qel.luacb.StringAction", "qel.luacb.BoolAction", "qel.luacb.IntAction",
                                      "qel.luacb.Int64Action", "qel.luacb.FloatAction",
                                      "qel.luacb.IntSceneObjectAction"}));
  EXPECT_EQ(types[33], "qel.TypewriterText");
  EXPECT_EQ(types[46], "qel.engine.AnimationCurve");

  const auto& ex = QelBindingLists::BindingExclusions();
  ASSERT_EQ(ex.size(), 32u);
  int withParams = 0, paramNames = 0;
  for (const auto& e : ex) {
    // An entry is a type, a member and then any parameter types, so two strings are the least it
    // can have.
    ASSERT_GE(e.size(), 2u);
    // The comma makes both updates depend on the if. An entry of four strings adds one to
    // withParams and two to paramNames.
    if (e.size() > 2) ++withParams, paramNames += static_cast<int>(e.size()) - 2;
  }
  EXPECT_EQ(withParams, 7);
  // Seven entries with eight parameter names between them leave exactly one entry with two; it is
  // the CreateChild entry checked by index below.
  EXPECT_EQ(paramNames, 8);
  // Three entries are listed twice; a set of the entries has the rest.
  EXPECT_EQ(std::set<std::vector<std::string>>(ex.begin(), ex.end()).size(), 29u);
  // The three repeats stand just before the final entry, as listed.
  EXPECT_EQ(ex[20], (std::vector<std::string>{"qel.engine.PlayGraph", "EditorName"}));
  EXPECT_EQ(ex[21], (std::vector<std::string>{"qel.engine.Light", "MarkDirty"}));
  EXPECT_EQ(ex[23], (std::vector<std::string>{"qel.engine.Light", "shadowAngle"}));
  EXPECT_EQ(ex.back(), (std::vector<std::string>{"std.Type", "IsSingleDimArray"}));
  EXPECT_EQ(ex[29], (std::vector<std::string>{"std.fs.DirectoryInfo", "CreateChild", "std.string",
                                              "std.fs.DirectoryAccessRules"}));
  // The question is asked by type and member name alone, and a member that is not listed must come
  // back as allowed.
  EXPECT_TRUE(QelBindingLists::IsExcluded("qel.engine.SceneObject", "netView"));
  EXPECT_FALSE(QelBindingLists::IsExcluded("qel.engine.SceneObject", "SetActive"));
}

// Goes both ways for each signature: Lua hands a function to a probe, C++ calls the stored copy
// with a value, and a second chunk checks what arrived. The text callback stores the word 'nil'
// for a nil argument, because assigning nil would leave the field looking as if the call had never
// happened.
TEST_F(BindingListsTest, EveryCallbackSignatureConvertsFromALuaFunction) {
  Start();
  Run(R"(
calls = {}
TakeAction(function() calls.action = true end)
TakeBinary(function(a, b) return a * b + 0.5 end)
TakeText(function(s) calls.text = s == nil and 'nil' or s end)
TakeDouble(function(d) calls.dbl = d end)
TakeInt(function(i) calls.int = i end)
TakeBool(function(b) calls.bool = b end)
TakeFloat(function(f) calls.float = f end)
TakeFill(function(i, obj) calls.fill = i .. ':' .. obj.name end)
TakeUiEvent(function() calls.ui = (calls.ui or 0) + 1 end)
local n = 0
TakeIterator(function() n = n + 1; if n <= 3 then return n * 10 end end)
)");
  received.action();
  // The Lua function returns 3 * 4 + 0.5, so 12.5 shows that both arguments went in and the result
  // came back as a double.
  EXPECT_DOUBLE_EQ(received.binary(3.0, 4.0), 12.5);
  received.text(std::string("reply"));
  received.dbl(2.25);
  received.integer(1700000000);
  received.flag(true);
  received.real(0.5f);
  received.fill(7, SceneObject::Create("cell"));
  received.uiEvent();
  received.uiEvent();
  std::vector<int> stepped;
  while (received.iterator.MoveNext()) stepped.push_back(received.iterator.Current().As<int>());

  Run(R"(
assert(calls.action == true)
assert(calls.text == 'reply')
assert(calls.dbl == 2.25)
assert(calls.int == 1700000000)
assert(calls.bool == true)
assert(calls.float == 0.5)
assert(calls.fill == '7:cell', calls.fill)
assert(calls.ui == 2)
)");
  // Called again only after the first text has been checked, since both calls write the same
  // field. An empty optional must reach Lua as nil and not as an empty string.
  received.text(std::nullopt);
  Run("assert(calls.text == 'nil')");
  // The Lua function returns 10, 20 and 30 and then nothing, and that nil is what ends MoveNext.
  EXPECT_EQ(stepped, (std::vector<int>{10, 20, 30}));
}

TEST_F(BindingListsTest, SystemMembersWorkFromLua) {
  Device::SetPlatform(RuntimePlatform::WindowsEditor);
  Start();
  auto button = SceneObject::Create("btn")->AddComponent<Button>();
  Lua()->SetGlobal("btn", button);
  auto rect = SceneObject::Create("rect")->AddComponent<RectTransform>();
  Lua()->SetGlobal("rect", rect);
  // Some values are chosen for their edges. Two days after 28 February 2024 is 1 March, because
  // the leap day lies between. 9 March 2024 is a Saturday. Keep2Decimal must cut 1.239 down, as
  // rounding would give 1.24 and fail the comparison.
  Run(R"(
-- chains step a Lua function after its delay
ran = 0
QelChain.Inst:Execute(function() ran = ran + 1 end, 0.05):Start()
local ex = QelChainExecutor()
ex:Then(function() ran = ran + 10 end, 0):Then(function() ran = ran + 100 end, 0)
assert(ex.queue.Count == 2 and not ex:IsEnd())
ex:Start()

-- utilities
local d = QelUtils.UnixTimestamp2DateTime(QelUtils.DateTime2UnixTimestamp(DateTime(2024, 3, 9, 12, 30, 0)))
assert(d.Year == 2024 and d.Month == 3 and d.Day == 9 and d.Hour == 12 and d.Minute == 30, d.Year)
assert(QelUtils.IsWeekend(DateTime(2024, 3, 9)))
assert(QelUtils.GetFutureDate(DateTime(2024, 2, 28), 2).Day == 1)
assert(QelUtils.Keep2Decimal(1.239) < 1.24)
assert(QelUtils.GetContentLength('ab') == 2)
assert(#QelUtils.DayOfWeek == 7)
assert(QelUtils.GetNowTimestamp13() >= QelUtils.GetNowTimestamp() * 1000)
QelUtils.SaveStrDataToLocal('bind-key', 'v1')
assert(QelUtils.LoadStrDataFromLocal('bind-key') == 'v1')

-- configuration
local c = AppConfig.Inst
assert(c ~= nil)
c.VERSION = '3.1.4'
assert(c:GetMajorVersion() == 3)
assert(AppConfig.iOS_FILE_NAME == 'iOSAppConfig.json')
assert(AppConfig.ANDROID_FILE_NAME == 'AndroidAppConfig.json')

-- loader
assert(QelResMgr.Inst:LoadLuaCode('Main'):find('gc_time'))
assert(QelResMgr.Inst:LoadLuaCode('Nope') == nil)
QelResMgr.Inst.DEBUG_BUNDLE = true

-- engine value types: plain values, copied in and out of their owner
rect.sizeDelta = Vec2(30, 40)
rect.anchoredPosition.x = 99  -- changes a copy only
local p = rect.anchoredPosition
p.x = 5
rect.anchoredPosition = p
local v = Vec3(1, 2, 3)
assert(v.x + v.y + v.z == 6 and Vec2().x == 0 and Color(1, 0, 0).a == 1)

-- UI events
pressed = 0
btn:AddListener(function() pressed = pressed + 1 end)
)");
  EXPECT_TRUE(QelResMgr::Inst()->DEBUG_BUNDLE);
  EXPECT_EQ(AppConfig::Inst()->VERSION(), std::optional<std::string>("3.1.4"));
  EXPECT_EQ(rect->sizeDelta, (Vec2{30, 40}));
  // The 99 went into a temporary copy and was lost; 5 arrived because the changed copy was
  // assigned back to the owner.
  EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 5);
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(Global<int>("pressed"), 1);
  Frames(10);
  // The three steps add 1, 10 and 100, so 111 shows that each ran exactly once, both in the shared
  // chain and in the executor made by the script.
  EXPECT_EQ(Global<int>("ran"), 111);
}

// Covers a failure inside the member, here a file that does not exist, and an argument of the
// wrong type. Both must come back through pcall, so a script can handle them like its own errors.
TEST_F(BindingListsTest, AFailureInABoundMemberIsALuaError) {
  Start();
  Run(R"(
local ok, err = pcall(QelUtils.GetMD5HashFromFile, '/no/such/file/here')
assert(not ok and err ~= nil)
ok = pcall(QelUtils.IsWeekend, 'not a date')
assert(not ok)
)");
}

TEST_F(BindingListsTest, ListedMembersAreNotReachable) {
  Start();
  Lua()->SetGlobal("obj", SceneObject::Create("o"));
  Lua()->SetGlobal("text", SceneObject::Create("t")->AddComponent<Text>());
  // absent accepts an error as well as nil, since either one keeps the member out of a script's
  // hands. The reads of name and text afterwards show that the rest of each class was left alone.
  Run(R"(
local function absent(f)
  local ok, v = pcall(f)
  return not ok or v == nil
end
assert(absent(function() return obj.netView end))
assert(absent(function() return SceneObject.netView end))
assert(absent(function() return text.netView end))
assert(absent(function() return text.RebuildRequested end))
assert(absent(function() return text.defaultMaterial end))
-- neighbours stay
assert(obj.name == 'o')
text.text = 'hi'
assert(text.text == 'hi')
)");
  EXPECT_EQ(QelBindingLists::ReachableExclusions(*Lua()), std::vector<std::string>{});
  // The check sees a listed member bound after the host removed the others.
  Lua()->Class<Text>("Text").Method("defaultMaterial", [](Text&) { return 1; });
  Lua()->Class<Component>("Component").StaticMethod("netView", [] { return 1; });
  EXPECT_EQ(QelBindingLists::ReachableExclusions(*Lua()),
            (std::vector<std::string>{"qel.engine.Component.netView", "qel.engine.Text.defaultMaterial"}));
}

}  // namespace

// The list handed to the host runs as given, in that order, and only it; a
// host handed none binds its own layer and those below.
TEST_F(BindingListsTest, RegistrationsRunInTheOrderHandedToTheHost) {
  // Makes a registration that appends its name to a global, so the order of running can be read
  // from one string: note("a") and then note("b") leave "ab".
  const auto note = [](const char* name) {
    return [name](lua::LuaEnv& env) {
      env.RunChunk(std::string("registered = (registered or '') .. '") + name + "'", "=note");
    };
  };
  struct Case {
    std::vector<LuaRegistration> list;
    std::string registered;  // what the notes left, in order
    bool hostClasses;
  };
  // The third case shows that a given list replaces the default, as the host's classes are then
  // missing. The last shows that an empty list brings the default back.
  const std::vector<Case> cases = {
      {{&RegisterHostLuaBindings, note("a"), note("b")}, "ab", true},
      {{&RegisterHostLuaBindings, note("b"), note("a")}, "ba", true},
      {{note("a")}, "a", false},
      {{}, "", true},
  };
  for (const auto& c : cases) {
    SetLuaRegistrations(c.list);
    // Takes down the previous case's host so that Start builds a new environment from the new
    // list. Without a fresh environment the names would pile up, and the second case would not
    // give just "ba".
    E().Reset();
    Start();
    // If no note ran, the global is nil, so an empty string stands in for it and can be read as a
    // string.
    Run("result = registered or ''");
    EXPECT_EQ(Lua()->GetGlobal<std::string>("result"), c.registered);
    Run("hosted = AppConfig ~= nil and QelLuaEngine ~= nil");
    EXPECT_EQ(Lua()->GetGlobal<bool>("hosted"), c.hostClasses) << c.registered;
  }
}
