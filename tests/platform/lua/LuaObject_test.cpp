#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Engine objects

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

}  // namespace
}  // namespace qel::lua
