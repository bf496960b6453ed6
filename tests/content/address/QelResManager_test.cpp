#include "content/address/QelResManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/address/MemoryContent.h"
#include "platform/engine/Device.h"
#include "support/EngineFixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using address::AddressFacility;
using engine::AssetType;
using engine::Ref;
using engine::TextAsset;
using Bytes = std::vector<std::uint8_t>;

// Counts what reaches the bundles, so a test can tell whether a request got
// past the failed-address table.
class CountingSource final : public address::BundleSource {
 public:
  explicit CountingSource(std::shared_ptr<address::BundleSource> inner) : _inner(std::move(inner)) {}
  Ref<engine::Asset> LoadAsset(const address::CatalogBundle& bundle, std::string_view asset) override {
    ++loads;
    return _inner->LoadAsset(bundle, asset);
  }
  bool HasBundle(const address::CatalogBundle& bundle) const override { return _inner->HasBundle(bundle); }
  int loads = 0;

 private:
  std::shared_ptr<address::BundleSource> _inner;
};

const Bytes kRaw = {0xEF, 0xBB, 0xBF, 'a', 0x00, 0xFF};

class QelResManagerTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddressFacility::Instance().Reset();
  }
  void TearDown() override {
    AddressFacility::Instance().Reset();
    EngineTest::TearDown();
  }
  QelResManager& M() { return *QelResManager::Inst(); }

  // "ok" and "pair" (two texts) load; "broken" names a bundle the source lacks.
  void OpenContent() {
    address::MemoryContent content;
    content.AddText("ok", kRaw).AddText("pair", "one", "a").AddText("pair", "two", "b");
    auto catalog = content.Catalog();
    catalog.AddBundle({.name = "lost", .file = "lost", .size = 1, .md5 = {}, .dependencies = {}});
    catalog.AddAsset({.address = "broken", .bundle = "lost", .asset = "broken", .type = AssetType::Text, .labels = {}});
    _source = std::make_shared<CountingSource>(content.Source());
    AddressFacility::Instance().Open(catalog, _source);
  }
  void EnterEditor() {
    engine::Device::SetPlatform(engine::RuntimePlatform::WindowsEditor);
    engine::Device::SetDataPath((_dir.Path() / "proj" / "Assets").string());
  }
  void WriteProjectFile(const std::string& rel, std::string_view text) {
    const fs::path p = _dir.Path() / "proj" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  static Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

  std::shared_ptr<CountingSource> _source;
};

TEST_F(QelResManagerTest, LoadsByAddressInEveryForm) {
  OpenContent();
  const auto sync = M().LoadAsset<TextAsset>("ok");
  ASSERT_TRUE(sync);
  EXPECT_EQ(Bytes(sync->Bytes().begin(), sync->Bytes().end()), kRaw);

  auto task = M().LoadAssetAsync<TextAsset>("ok");
  auto bytes = M().LoadBytesAsync("ok");
  EXPECT_FALSE(task.IsDone());
  std::vector<std::string> each;
  M().LoadAssetAsync<TextAsset>("pair", [&](Ref<TextAsset> t) { each.emplace_back(t ? t->Text() : "null"); });
  EXPECT_TRUE(each.empty());  // handed over in a later frame
  Frames(2);
  ASSERT_TRUE(task.IsCompletedSuccessfully());
  EXPECT_TRUE(task.Result() == sync);
  ASSERT_TRUE(bytes.IsCompletedSuccessfully());
  EXPECT_EQ(bytes.Result(), kRaw);
  EXPECT_EQ(each, (std::vector<std::string>{"one", "two"}));
}

// Nothing at an address is a null answer, not a failure: asked again each time.
TEST_F(QelResManagerTest, NothingAtTheAddressIsNullAndNotMarked) {
  OpenContent();
  EXPECT_FALSE(M().LoadAsset<TextAsset>("nowhere"));
  auto task = M().LoadAssetAsync<TextAsset>("nowhere");
  auto bytes = M().LoadBytesAsync("nowhere");
  std::vector<bool> answers;
  M().LoadAssetAsync<TextAsset>("nowhere", [&](Ref<TextAsset> t) { answers.push_back(static_cast<bool>(t)); });
  Frames(2);
  EXPECT_FALSE(task.Result());
  EXPECT_FALSE(bytes.Result().has_value());
  EXPECT_EQ(answers, std::vector<bool>{false});  // one answer, so the caller is not left waiting
  EXPECT_FALSE(M().IsFailed("nowhere"));
  EXPECT_TRUE(M().failedAddressDict.empty());
}

// The first failed request marks the address; every later one answers null
// without reaching the bundles, whichever form asks.
TEST_F(QelResManagerTest, AFailedAddressIsAnsweredWithNullFromThenOn) {
  const struct {
    const char* form;
    std::function<void(QelResManager&, qel::testing::EngineTest&)> fail;
  } cases[] = {
      {"synchronous", [](QelResManager& m, auto&) { EXPECT_FALSE(m.LoadAsset<TextAsset>("broken")); }},
      {"task",
       [](QelResManager& m, qel::testing::EngineTest&) {
         auto t = m.LoadAssetAsync<TextAsset>("broken");
         engine::Engine::Instance().StepFrames(1);
         ASSERT_TRUE(t.IsCompletedSuccessfully());  // never ends in an error
         EXPECT_FALSE(t.Result());
       }},
  };
  for (const auto& c : cases) {
    M().failedAddressDict.clear();
    OpenContent();
    c.fail(M(), *this);
    EXPECT_TRUE(M().IsFailed("broken")) << c.form;
    EXPECT_EQ(M().failedAddressDict.at("broken"), 0) << c.form;
    const int loads = _source->loads;

    EXPECT_FALSE(M().LoadAsset<TextAsset>("broken")) << c.form;
    auto task = M().LoadAssetAsync<TextAsset>("broken");
    EXPECT_TRUE(task.IsDone()) << c.form;  // at once
    EXPECT_FALSE(task.Result()) << c.form;
    std::vector<bool> answers;
    M().LoadAssetAsync<TextAsset>("broken", [&](Ref<TextAsset> t) { answers.push_back(static_cast<bool>(t)); });
    EXPECT_EQ(answers, std::vector<bool>{false}) << c.form;  // before returning
    M().LoadAssetAsync<TextAsset>("broken", {});            // no callback: nothing
    Frames(2);
    EXPECT_EQ(_source->loads, loads) << c.form;
    EXPECT_EQ(answers.size(), 1u) << c.form;
  }
  EXPECT_FALSE(M().IsFailed("ok"));
  EXPECT_TRUE(M().LoadAsset<TextAsset>("ok"));
}

// A load of every asset that fails after it started is logged by the facility
// and answered with null once, in a later frame; only one that cannot start
// marks the address.
TEST_F(QelResManagerTest, CallbackFormMarksAnAddressOnlyWhenTheStartFails) {
  std::vector<bool> answers;
  M().LoadAssetAsync<TextAsset>("anything", [&](Ref<TextAsset> t) { answers.push_back(static_cast<bool>(t)); });
  EXPECT_EQ(answers, std::vector<bool>{false});  // no catalog open, none installed
  EXPECT_TRUE(M().IsFailed("anything"));

  OpenContent();
  answers.clear();
  M().LoadAssetAsync<TextAsset>("broken", [&](Ref<TextAsset> t) { answers.push_back(static_cast<bool>(t)); });
  EXPECT_TRUE(answers.empty());
  Frames(2);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(M().IsFailed("broken"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "\"broken\""));
}

TEST_F(QelResManagerTest, LoadAssetAsyncCallbackLogsAndLeavesErrorsToTheCaller) {
  OpenContent();
  std::vector<std::string> each;
  M().LoadAssetAsyncCallback<TextAsset>("pair", [&](Ref<TextAsset> t) { each.emplace_back(t->Text()); });
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "异步加载资源: pair, Action<TextAsset>"));
  Frames(1);
  EXPECT_EQ(each, (std::vector<std::string>{"one", "two"}));

  M().SetFailed("pair");  // not consulted
  M().LoadAssetAsyncCallback<TextAsset>("pair", [&](Ref<TextAsset> t) { each.emplace_back(t->Text()); });
  Frames(1);
  EXPECT_EQ(each.size(), 4u);

  AddressFacility::Instance().Reset();
  EXPECT_THROW(M().LoadAssetAsyncCallback<TextAsset>("ok", {}), address::AddressError);
  EXPECT_TRUE(Logs().Contains("异步加载资源: ok, null"));
  EXPECT_FALSE(M().IsFailed("ok"));
}

TEST_F(QelResManagerTest, SetFailedKeepsTheFirstEntryAndComparesExactly) {
  M().SetFailed("A/b");
  M().SetFailed("A/b");
  EXPECT_EQ(M().failedAddressDict.size(), 1u);
  EXPECT_TRUE(M().IsFailed("A/b"));
  EXPECT_FALSE(M().IsFailed("a/b"));
  EXPECT_FALSE(M().GetAsset("A/b"));
}

TEST_F(QelResManagerTest, OutsideTheEditorLuaCodeComesOnlyFromThePreloadedTable) {
  engine::Device::SetPlatform(engine::RuntimePlatform::Android);
  engine::Device::SetDataPath((_dir.Path() / "proj" / "Assets").string());
  WriteProjectFile("Main.lua", "print(1)");
  EXPECT_FALSE(M().GetLuaCode("Main").has_value());
  EXPECT_FALSE(M().LoadLuaCode("Main").has_value());
  EXPECT_FALSE(M().GetAsset("Main"));

  M().preloadedAssetDict["Main"] =
      Ref<engine::Object>(std::make_shared<TextAsset>("Main", engine::AssetBytes(kRaw)));
  M().preloadedAssetDict["Tex"] =
      Ref<engine::Object>(std::make_shared<engine::Texture>("Tex", engine::AssetBytes(Bytes{1}), 2, 2));
  EXPECT_EQ(M().GetLuaCode("Main"), kRaw);
  EXPECT_FALSE(M().GetLuaCode("Tex").has_value());
  EXPECT_TRUE(M().GetAsset("Tex"));
}

TEST_F(QelResManagerTest, InTheEditorLuaFilesAreReadFromBesideTheDataFolder) {
  EnterEditor();
  WriteProjectFile("Game/Main.lua", "v1");
  WriteProjectFile("LuaScripts/mod.lua", "m1");
  const std::string root = (_dir.Path() / "proj" / "Assets").string() + "/../";

  EXPECT_EQ(M().GetLuaCode("Game/Main"), B("v1"));
  WriteProjectFile("Game/Main.lua", "v2");
  EXPECT_EQ(M().GetLuaCode("Game/Main"), B("v1"));  // cached for the run
  EXPECT_EQ(Logs().Count("加载Lua代码: " + root + "Game/Main.lua"), 1);
  EXPECT_EQ(M().luaCodeDict.size(), 1u);

  EXPECT_EQ(M().LoadLuaCode("mod"), B("m1"));
  WriteProjectFile("LuaScripts/mod.lua", "m2");
  EXPECT_EQ(M().LoadLuaCode("mod"), B("m2"));  // read every time
  EXPECT_EQ(Logs().Count("Editor Load Lua: " + root + "LuaScripts/mod.lua"), 2);

  EXPECT_THROW(M().GetLuaCode("Game/Missing"), std::runtime_error);
  EXPECT_THROW(M().LoadLuaCode("missing"), std::runtime_error);
  EXPECT_FALSE(M().luaCodeDict.count("Game/Missing"));
}

// Names from Lua code cannot reach files outside the project folder.
TEST_F(QelResManagerTest, InTheEditorANameCannotLeaveTheProjectFolder) {
  EnterEditor();
  std::ofstream(_dir.Path() / "secret.lua") << "outside";
  WriteProjectFile("Inner.lua", "inside");
  for (const char* name : {"../secret", "Game/../../secret", "Assets/../../secret"}) {
    EXPECT_THROW(M().GetLuaCode(name), std::invalid_argument) << name;
    EXPECT_FALSE(M().luaCodeDict.count(name)) << name;
  }
  EXPECT_THROW(M().LoadLuaCode("../../secret"), std::invalid_argument);
  EXPECT_EQ(M().GetLuaCode("Game/../Inner"), B("inside"));  // stays inside: allowed
}

// ".." is walked as the file system walks it: out of a symbolic link it goes
// to the parent of the link's target, so it is refused there; the linked
// folder itself stays usable, and each reader keeps to its own folder.
TEST_F(QelResManagerTest, InTheEditorDotDotCannotLeaveThroughALinkedFolder) {
  EnterEditor();
  const fs::path elsewhere = _dir.Path() / "elsewhere";
  fs::create_directories(elsewhere / "deep" / "sub");
  std::ofstream(elsewhere / "secret.lua") << "outside";
  std::ofstream(elsewhere / "deep" / "mod.lua") << "linked";
  WriteProjectFile("Game/Main.lua", "main");
  WriteProjectFile("LuaScripts/mod.lua", "m1");
  WriteProjectFile("secret.lua", "project level");
  fs::create_directory_symlink(elsewhere / "deep", _dir.Path() / "proj" / "Linked");
  fs::create_directory_symlink(elsewhere / "deep", _dir.Path() / "proj" / "LuaScripts" / "Linked");

  const struct {
    bool editorModule;  // LoadLuaCode (LuaScripts) rather than GetLuaCode (project folder)
    std::string name;
    std::optional<std::string> expected;  // nullopt: refused
  } cases[] = {
      {false, "Linked/mod", "linked"},
      {false, "Linked/sub/../mod", "linked"},  // ".." out of a real folder inside the link
      {false, "Linked/../secret", std::nullopt},
      {false, "Linked/sub/../../secret", std::nullopt},
      {false, "Game/./../Game//Main", "main"},
      {false, std::string("Game/Main") + '\0' + "/../../../secret", std::nullopt},
      {true, "mod", "m1"},
      {true, "Linked/mod", "linked"},
      {true, "Linked/../secret", std::nullopt},
      {true, "../secret", std::nullopt},  // inside the project, outside LuaScripts
      {true, "../Game/Main", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    M().luaCodeDict.clear();
    auto read = [&] { return c.editorModule ? M().LoadLuaCode(c.name) : M().GetLuaCode(c.name); };
    if (c.expected) {
      EXPECT_EQ(read(), B(*c.expected));
    } else {
      EXPECT_THROW(read(), std::invalid_argument);
      EXPECT_TRUE(M().luaCodeDict.empty());
    }
  }
}

}  // namespace
}  // namespace qel
