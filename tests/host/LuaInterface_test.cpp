/*
 * Runs short Lua snippets in a started host and checks what LuaInterface and the component lookups
 * do with kind numbers, destroyed objects, strings, the save file, HTTP replies, device data and
 * sound. A typical test sets globals from C++, lets Run execute a chunk whose own asserts check
 * the Lua side, and reads the rest back through Global or the log. Modules, assets and settings
 * that start-up should find are put in place before Start. The lookup tests share one small Scene
 * tree, while the HTTP test talks to a loopback server and pumps until the replies have reached
 * Lua.
 */
#include "host/LuaInterface.h"

#include <gtest/gtest.h>

#include <map>

#include "content/bundles/QelResMgr.h"
#include "core/QelLocalSave.h"
#include "core/QelSettings.h"
#include "host/GameObjectLuaBridge.h"
#include "host/QelLuaEngine.h"
#include "platform/http/HttpClient.h"
#include "support/LuaHostFixture.h"
#include "support/LoopbackServer.h"
#include "support/ProcessState.h"

using namespace qel;
using namespace qel::engine;
using qel::testing::LoopbackServer;
using qel::testing::PumpUntil;

namespace {

// Builds a silent mono clip in memory, with no asset file behind it. At 1000 samples a second, one
// millisecond is one sample, which keeps the lengths used below easy to work out.
Ref<AudioClip> MakeClip(const std::string& name, double seconds) {
  AudioClip::Format f;
  f.channels = 1;
  f.frequency = 1000;
  f.bitsPerSample = 16;
  f.dataOffset = 0;
  // The cast drops any part of a sample before the doubling, so the size stays a whole number of
  // 16-bit samples: 0.5 seconds gives 500 samples and 1000 bytes.
  f.dataSize = static_cast<std::size_t>(seconds * 1000) * 2;
  return Ref<AudioClip>(std::make_shared<AudioClip>(name, AssetBytes(std::vector<std::uint8_t>(f.dataSize)), f));
}

class LuaInterfaceTest : public qel::testing::LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
  }
  // Kept apart from SetUp so that a test can first fill modules and assets or set device values.
  void Start() {
    StartHost();
    ASSERT_NE(Lua(), nullptr);
  }
};

// root (Canvas) -> child (Text, bridge) -> grand (Button, Text); root -> hidden (inactive, Image).
struct Scene {
  Ref<SceneObject> root, child, grand, hidden;
  Ref<Canvas> canvas;
  Ref<Text> childText, grandText;
  Ref<Button> button;
  Ref<Image> image;
  Ref<GameObjectLuaBridge> bridge;
  // Parents are created before their children because Create takes the parent. The kinds are
  // spread on purpose: Text sits on two levels, Canvas only at the top, Button only at the bottom.
  Scene() {
    root = SceneObject::Create("root");
    child = SceneObject::Create("child", root);
    grand = SceneObject::Create("grand", child);
    hidden = SceneObject::Create("hidden", root);
    canvas = root->AddComponent<Canvas>();
    childText = child->AddComponent<Text>();
    bridge = child->AddComponent<GameObjectLuaBridge>();
    button = grand->AddComponent<Button>();
    grandText = grand->AddComponent<Text>();
    image = hidden->AddComponent<Image>();
    // The only Image sits under an inactive object, so a downward search for that kind shows
    // whether inactive branches are passed over.
    hidden->SetActive(false);
  }
};

TEST_F(LuaInterfaceTest, ComponentLookupsByKindNumberFromLua) {
  Start();
  Scene s;
  Set("root", s.root);
  Set("child", s.child);
  Set("grand", s.grand);
  Set("childText", s.childText);
  struct Case {
    const char* expr;
    Ref<Component> expected;
  };
  // A kind may be given as an enumeration value, a plain number or the result of IntToEnum; Text
  // is 7 in all three forms. The upward search starts at the object itself, so grand gets its own
  // Text and not child's. Going down from root, child's Text is met before grand's.
  const Case cases[] = {
      {"child:GetComponent(ComponentType.Text)", s.childText},
      {"child:GetComponent(7)", s.childText},
      {"child:GetComponent(ComponentType.IntToEnum(7))", s.childText},
      {"childText:GetComponent(ComponentType.GameObjectLuaBridge)", s.bridge},
      {"child:GetComponent(21)", s.bridge},
      {"child:GetComponent(ComponentType.Button)", {}},
      {"LuaInterface.GetComponent(child, ComponentType.Text)", s.childText},
      {"grand:GetComponentInParent(ComponentType.Canvas)", s.canvas},
      {"grand:GetComponentInParent(ComponentType.Text)", s.grandText},
      {"childText:GetComponentInParent(ComponentType.Canvas)", s.canvas},
      {"root:GetComponentInChildren(ComponentType.Button)", s.button},
      {"root:GetComponentInChildren(ComponentType.Text)", s.childText},
      {"root:GetComponentInChildren(ComponentType.Image)", {}},  // only under an inactive object
      {"LuaInterface.GetComponentInChildren(root, 9)", s.button},
      // Numbers without a kind: null from every lookup.
      {"child:GetComponent(26)", {}},
      {"child:GetComponent(-1)", {}},
      {"child:GetComponent(2^40)", {}},
      {"child:GetComponent(2.5)", {}},
      {"grand:GetComponentInParent(99)", {}},
      {"root:GetComponentInChildren(ComponentType.IntToEnum(1000))", {}},
  };
  for (const auto& c : cases) {
    Run(std::string("result = ") + c.expr);
    EXPECT_TRUE(Global<Ref<Component>>("result") == c.expected) << c.expr;
    // Liveness is compared as well, so a row that expects an empty ref also needs a result with no
    // live component behind it.
    EXPECT_EQ(Global<Ref<Component>>("result").IsAlive(), c.expected.IsAlive()) << c.expr;
  }
  Run("assert(tostring(child:GetComponent(ComponentType.Text)):find('^Text'))");
}

// Separates two kinds of nothing: a known kind that no active object carries gives an empty table,
// while a number without a kind gives nil. A script can therefore take the length of the result
// only when the kind is known to exist.
TEST_F(LuaInterfaceTest, GetComponentsInChildrenGivesNullOnlyForUnknownKinds) {
  Start();
  Scene s;
  Set("root", s.root);
  Run(R"(
texts = root:GetComponentsInChildren(ComponentType.Text)
images = root:GetComponentsInChildren(ComponentType.Image)
unknown = root:GetComponentsInChildren(26)
nothing = root:GetComponentsInChildren(ComponentType.Slider)
assert(type(texts) == 'table' and #texts == 2)
assert(type(nothing) == 'table' and #nothing == 0)
assert(type(images) == 'table' and #images == 0)
assert(unknown == nil)
)");
  auto texts = Global<std::vector<Ref<Text>>>("texts");
  ASSERT_EQ(texts.size(), 2u);
  // The order of the result is part of the check: the parent's Text comes before the one on its
  // child.
  EXPECT_TRUE(texts[0] == s.childText);
  EXPECT_TRUE(texts[1] == s.grandText);
}

// A component goes with its object: only child is destroyed, yet text tests as null afterwards
// too. Calling IsNull without an argument counts as passing nil, and plain numbers and strings are
// never null.
TEST_F(LuaInterfaceTest, NullTestsSeeObjectsDestroyedAtTheEndOfTheFrame) {
  Start();
  Scene s;
  Set("child", s.child);
  Set("text", s.childText);
  // This only schedules the destruction, so the first chunk must run before Frames(1) to see child
  // still alive; the same tests turn round after that frame.
  Destroy(s.child);
  Run(R"(
assert(not LuaInterface.IsNull(child) and LuaInterface.IsNotNull(child) and not child:IsNull())
assert(LuaInterface.IsNull(nil) and not LuaInterface.IsNotNull(nil) and LuaInterface.IsNull())
assert(not LuaInterface.IsNull(5) and not LuaInterface.IsNull('x'))
)");
  Frames(1);
  Run(R"(
assert(LuaInterface.IsNull(child) and child:IsNull() and not child:IsNotNull())
assert(text:IsNull() and LuaInterface.IsNull(text))
-- a number without a kind ends the lookup before the object is looked at
assert(child:GetComponent(99) == nil)
local ok, err = pcall(function() return child:GetComponent(ComponentType.Text) end)
assert(not ok and err:find('destroyed'), err)
ok, err = pcall(LuaInterface.GetComponentInChildren, nil, 7)
assert(not ok and err:find('null or destroyed'), err)
)");
}

// ToInt gives the number of an enumeration value and 0 for a plain number, a string or a table, so
// 0 alone does not tell Canvas from a wrong argument. IntToEnum keeps numbers that have no kind,
// as -5 shows, and nil is an error rather than 0.
TEST_F(LuaInterfaceTest, ToIntTellsEnumerationValuesFromNumbers) {
  Start();
  Run(R"(
assert(LuaInterface.ToInt(ComponentType.DynamicScrollView) == 22)
assert(LuaInterface.ToInt(ComponentType.Canvas) == 0)
assert(LuaInterface.ToInt(22) == 0)
assert(LuaInterface.ToInt('22') == 0 and LuaInterface.ToInt({}) == 0)
assert(LuaInterface.ToInt(ComponentType.IntToEnum(22)) == 22)
assert(ComponentType.IntToEnum(22) == ComponentType.DynamicScrollView)
assert(ComponentType.DynamicScrollView.name == 'DynamicScrollView')
assert(LuaInterface.ToInt(ComponentType.IntToEnum(-5)) == -5)
local ok, err = pcall(LuaInterface.ToInt, nil)
assert(not ok and err:find('bad argument #1'), err)
)");
  EXPECT_EQ(LuaInterface::ToInt(ComponentType::DynamicScrollView), 22);
  EXPECT_EQ(LuaInterface::ToInt(22), 0);
}

TEST_F(LuaInterfaceTest, TrimRemovesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the ends are trimmed, so the wide space between x and y stays. The cut-off row has two of
  // the three bytes of an ideographic space and must not be taken for one.
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"", ""},
      {" \t ", ""},
      {"\xE3\x80\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x80", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // ideographic spaces
      {"\xC2\xA0x\xE2\x80\x83", "x"},                                                   // NBSP, em space
      {"\xE3\x80", "\xE3\x80"},                                                         // cut-off UTF-8 stays
      {"x\xE3\x80\x80y", "x\xE3\x80\x80y"},
  };
  // Trim is static and needs no Lua state, which is why these rows can run before Start.
  for (const auto& c : cases) EXPECT_EQ(LuaInterface::Trim(c.in), c.out) << c.in;
  Start();
  Run(R"(
assert(LuaInterface.Trim('  hi  ') == 'hi')
local ok, err = pcall(LuaInterface.Trim, nil)
assert(not ok and err:find('bad argument #1'), err)
)");
}

TEST_F(LuaInterfaceTest, AnErrorInsideAHelperIsALuaErrorInTheCaller) {
  modules["Main"] = R"(
config = { lua = { gc_time = 60 } }
reached = false
LuaInterface.Trim(nil)
reached = true
)";
  // The main chunk stops at the failing call, but Start still finds a Lua environment, so the host
  // outlives an error in its main module.
  Start();
  EXPECT_FALSE(Global<bool>("reached"));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "[LuaBinding] "));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Main:4:"));
  // The caller can catch it like any Lua error, and a bad object is one too.
  auto asset = MakeClip("clip", 0.1);
  // A clip is an engine object but neither a scene object nor a component, so the lookup has
  // nothing to search and raises an error instead of giving nil.
  Set("clip", asset);
  Run(R"(
local ok, err = pcall(LuaInterface.GetComponent, clip, ComponentType.Text)
assert(not ok and err:find('scene object or a component'), err)
)");
}

// Loading an absent key gives nil and a warning in the log, and removing an absent key is no
// error. Removing one key leaves the others as they were.
TEST_F(LuaInterfaceTest, StringsInTheSaveFile) {
  Start();
  Run(R"(
missing = LuaInterface.LoadString('never')
LuaInterface.SaveString('name', '玩家一')
LuaInterface.SaveString('other', '2')
got = LuaInterface.LoadString('name')
LuaInterface.RemoveString('name')
LuaInterface.RemoveString('not there')
gone = LuaInterface.LoadString('name')
other = LuaInterface.LoadString('other')
)");
  EXPECT_FALSE(Global<std::optional<std::string>>("missing"));
  EXPECT_TRUE(Logs().Contains("WARNING: QelLocalSave Key 不存在: never"));
  EXPECT_EQ(Global<std::string>("got"), "玩家一");
  EXPECT_FALSE(Global<std::optional<std::string>>("gone"));
  EXPECT_EQ(Global<std::string>("other"), "2");
  // Reads the value through the C++ interface to show that Lua and C++ use the same store.
  EXPECT_EQ(QelLocalSave::Load<std::string>("other"), "2");
}

class LuaInterfaceHttpTest : public LuaInterfaceTest {
 protected:
  LoopbackServer server;
  void SetUp() override {
    LuaInterfaceTest::SetUp();
    http::Client::ResetDefaults();
    server.Reply("/get", 200, R"({"a":1})", "application/json");
    server.Reply("/missing", 404, "nope");
    // Echoes both the body and the content type, so a single string shows what the client sent.
    server.Post("/post", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("echo:" + req.body + ":" + req.get_header_value("Content-Type"), "text/plain");
    });
    server.Start();
  }
  void TearDown() override {
    // The client's defaults are shared by the process, so they are reset on both sides of each
    // test.
    http::Client::ResetDefaults();
    LuaInterfaceTest::TearDown();
  }
};

TEST_F(LuaInterfaceHttpTest, JsonRequestsCallBackIntoLua) {
  Start();
  Set("base", server.BaseUrl());
  Run(R"(
calls = {}
local function record(name) return function(text) calls[#calls + 1] = { name = name, text = text } end end
LuaInterface.GetJsonAsync(base .. '/get', record('get'))
LuaInterface.PostJsonAsync(base .. '/post', '{"b":2}', record('post'))
LuaInterface.GetJsonAsync(base .. '/missing', record('missing'))
LuaInterface.GetJsonAsync(nil, record('nil url'))
LuaInterface.GetJsonAsync(base .. '/get')  -- no callback
-- A callback failing on the text is called once more, with nil.
seen = {}
LuaInterface.GetJsonAsync(base .. '/get', function(text)
  seen[#seen + 1] = text or '<nil>'
  if text then error('cannot use the reply') end
end)
)");
  // Four records, two entries in seen and three requests to /get must all be there. The request
  // count is needed because the call without a callback leaves no trace in Lua.
  ASSERT_TRUE(PumpUntil([&] {
    Run("n, m = #calls, #seen");
    return Global<int>("n") == 4 && Global<int>("m") == 2 && server.RequestCount("/get") == 3;
  }));
  // Replies may arrive in any order, so they are sorted out by name. A missing text becomes the
  // marker '<nil>', which can be read back as a string.
  Run(R"(
by = {}
for _, c in ipairs(calls) do by[c.name] = c.text == nil and '<nil>' or c.text end
get, post, missing, nilurl = by.get, by.post, by.missing, by['nil url']
)");
  EXPECT_EQ(Global<std::string>("get"), R"({"a":1})");
  EXPECT_EQ(Global<std::string>("post"), R"(echo:{"b":2}:application/json)");
  EXPECT_EQ(Global<std::string>("missing"), "<nil>");
  EXPECT_EQ(Global<std::string>("nilurl"), "<nil>");
  EXPECT_GE(Logs().Count("EXCEPTION: "), 3);
  EXPECT_TRUE(Logs().Contains("cannot use the reply"));
  EXPECT_EQ(Global<std::vector<std::string>>("seen"), (std::vector<std::string>{R"({"a":1})", "<nil>"}));
}

TEST_F(LuaInterfaceTest, DeviceAndPlatformMembers) {
  Device::SetDeviceUniqueIdentifier("device-42");
  Start();
  struct Case {
    RuntimePlatform platform;
    bool ios, android;
  };
  for (const auto& c : {Case{RuntimePlatform::IPhonePlayer, true, false}, Case{RuntimePlatform::Android, false, true},
                        Case{RuntimePlatform::LinuxEditor, false, false}}) {
    // The platform is changed while the host runs, so each call has to read it afresh rather than
    // keep the value from start-up.
    Device::SetPlatform(c.platform);
    Run("ios, android = LuaInterface.IsiOS(), LuaInterface.IsAndroid()");
    EXPECT_EQ(Global<bool>("ios"), c.ios);
    EXPECT_EQ(Global<bool>("android"), c.android);
  }
  Run(R"(
uid = LuaInterface.GetUID()
tracking = LuaInterface.IsAllowAppTracking()
LuaInterface.OpenURL('https://example.com/store?id=1')
)");
  EXPECT_EQ(Global<std::string>("uid"), "device-42");
  EXPECT_FALSE(Global<bool>("tracking"));
  EXPECT_EQ(Device::OpenedUrls(), std::vector<std::string>{"https://example.com/store?id=1"});
  LuaInterface::SetAppTrackingQuery([] { return true; });
  Run("tracking = LuaInterface.IsAllowAppTracking()");
  // The query is static and would outlive this test, so it is cleared as soon as the answer is
  // stored.
  LuaInterface::SetAppTrackingQuery({});
  EXPECT_TRUE(Global<bool>("tracking"));
}

TEST_F(LuaInterfaceTest, PlayAudioPlaysAClipOnceAtTheOrigin) {
  assets["Audio/click"] = MakeClip("click", 0.5);
  assets["Text/readme"] = Ref<Object>(std::make_shared<TextAsset>("readme", AssetBytes(std::vector<std::uint8_t>{'a'})));
  Start();
  // An asset that is not a clip and a path without an asset both end without a player object being
  // made.
  Run("LuaInterface.PlayAudio('Text/readme'); LuaInterface.PlayAudio('Audio/none')");
  EXPECT_FALSE(E().FindObject(OneShotAudio::kObjectName));

  Run("LuaInterface.PlayAudio('Audio/click')");
  auto obj = E().FindObject(OneShotAudio::kObjectName);
  ASSERT_TRUE(obj);
  EXPECT_FALSE(obj->Parent());
  EXPECT_EQ(obj->WorldPosition(), (Vec3{0, 0, 0}));
  auto player = obj->GetComponent<OneShotAudio>();
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->clip == assets["Audio/click"]);
  // The clip lasts 0.5 seconds. Four frames of 0.1 reach 0.4 and the player is still there; two
  // more reach 0.6 and it has destroyed itself, which turns the ref false.
  Frames(4, 0.1);
  EXPECT_TRUE(obj);
  Frames(2, 0.1);
  EXPECT_FALSE(obj);
}

}  // namespace
