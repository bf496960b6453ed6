// The Lua-host tests' fixture: a resource agent serving Lua modules and assets
// from maps, and a host started in the scene "Starter" on it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/bundles/QelResMgr.h"
#include "host/QelLuaEngine.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel::testing {

// Unknown paths are ordinary misses: LoadAsset returns an empty reference and LoadLuaCode returns
// nullopt.
class FakeResAgent : public IQelResAgent {
 public:
  std::map<std::string, std::string> modules;
  std::map<std::string, engine::Ref<engine::Object>> assets;
  std::vector<std::string>* asked = nullptr;  // module paths asked for, when set

  void Init() override {}
  engine::Ref<engine::Object> LoadAsset(std::string_view path) override {
    auto it = assets.find(std::string(path));
    return it == assets.end() ? engine::Ref<engine::Object>() : it->second;
  }
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path) override {
    // Noted before the lookup, so modules that are not found are listed as well.
    if (asked) asked->emplace_back(path);
    auto it = modules.find(std::string(path));
    if (it == modules.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

// A test fills the maps, calls StartHost and then works through Run, Global and Set. Those three
// reach the Lua environment through the host, so they need StartHost to have run.
class LuaHostTest : public EngineTest {
 protected:
  std::map<std::string, std::string> modules{{"Main", "config = { lua = { gc_time = 60 } }"}};
  std::map<std::string, engine::Ref<engine::Object>> assets;
  std::vector<std::string> asked;
  engine::Ref<QelLuaEngine> hostRef;

  void TearDown() override {
    ResetProcessState<Part::Core, Part::Config, Part::Content, Part::Host>();
    EngineTest::TearDown();
  }

  // Serves `modules` and `assets`, then loads "Starter" holding the host.
  void StartHost() {
    auto agent = std::make_unique<FakeResAgent>();
    // The maps are copied, so entries added after StartHost do not reach the agent. The asked list
    // is shared by pointer and keeps growing while the test runs.
    agent->modules = modules;
    agent->assets = assets;
    agent->asked = &asked;
    // The resource manager takes ownership of the agent, and must have it before the scene creates
    // the host.
    QelResMgr::Inst()->resAgent = std::move(agent);
    E().RegisterScene("Starter", [this] {
      hostRef = engine::SceneObject::Create("lua")->AddComponent<QelLuaEngine>();
    });
    E().LoadSceneNow("Starter");
  }
  QelLuaEngine* Host() { return QelLuaEngine::Inst(); }
  lua::LuaEnv* Lua() { return Host()->Lua(); }
  void Run(const std::string& code) { Lua()->RunChunk(code, "test"); }
  template <class T>
  T Global(const std::string& name) {
    return Lua()->GetGlobal<T>(name);
  }
  template <class T>
  void Set(const std::string& name, const T& value) {
    Lua()->SetGlobal(name, value);
  }
};

}  // namespace qel::testing
