/*
 * Checks the bundle manager against real bundle files that the tests write under the persistent
 * data path. ParseIndex is fed raw text from a table; the loading tests write a platform manifest,
 * an index and content bundles, then start a manager and judge it by the references it returns and
 * the lines it logs. Manifest and index are read when the manager starts, so they must be on disk
 * before that, while content bundles are opened on request. The log is shared with the fixture, so
 * it is cleared right before a measured step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "content/bundles/QelReleaseAssetBundleManager.h"
#include "content/bundles/QelResMgr.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Device.h"
#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using qel::testing::EngineTest;
namespace fs = std::filesystem;

namespace {

using Index = QelReleaseAssetBundleManager::IndexTable;

// ---- the index format ----

class IndexFormat : public EngineTest {};

// Entries and error lines are both compared in full, so a line that should be skipped silently
// fails its case if it logs. Lines end at a line feed, and carriage returns at the end of a line
// are dropped, even two in a row. A carriage return elsewhere stays: "a:x\rb:y" is one line with
// two colons and is refused whole.
TEST_F(IndexFormat, LinesToEntries) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> entries;
    std::vector<std::string> errors;
  } cases[] = {
      {"line feeds", "a:x\nb:y\n", {{"a", "x"}, {"b", "y"}}, {}},
      {"carriage return and line feed", "a:x\r\nb:y\r\n", {{"a", "x"}, {"b", "y"}}, {}},
      {"no final line break", "a:x\nb:y", {{"a", "x"}, {"b", "y"}}, {}},
      {"blank lines skipped silently", "\n\r\na:x\n\n\r\n\r\r\n", {{"a", "x"}}, {}},
      {"bare carriage returns make one line", "a:x\rb:y", {}, {"Index 行数据有问题: a:x\rb:y"}},
      {"one line with a carriage return inside", "a\rb:y", {{"a\rb", "y"}}, {}},
      {"no colon", "abc\na:x", {{"a", "x"}}, {"Index 行数据有问题: abc"}},
      {"two colons", "a:b:c\r\n", {}, {"Index 行数据有问题: a:b:c"}},
      {"empty path", ":x", {{"", "x"}}, {}},
      {"empty bundle", "a:", {{"a", ""}}, {}},
      {"both empty", ":", {{"", ""}}, {}},
      {"spaces and tabs belong to the line", " a : x \t\r\n", {{" a ", " x \t"}}, {}},
      {"duplicate path keeps the first", "a:x\na:y\nb:z", {{"a", "x"}, {"b", "z"}},
       {"Index 文件中存在相同的路径: a"}},
      {"texts that share a 32-bit string hash stay apart", "Aa:one\nBB:two", {{"Aa", "one"}, {"BB", "two"}}, {}},
      {"empty text", "", {}, {}},
  };
  for (const auto& c : cases) {
    Logs().Clear();
    Index index;
    QelReleaseAssetBundleManager::ParseIndex(c.text, index);
    const std::map<std::string, std::string> got(index.begin(), index.end());
    EXPECT_EQ(got, c.entries) << c.what;
    EXPECT_EQ(Logs().Messages(LogType::Error), c.errors) << c.what;
  }
}

// ---- loading ----

struct Item {
  std::string name;
  AssetType type;
  std::string payload;
};

// A test puts its set on disk with Manifest, IndexText and WriteBundle first, and starts a manager
// through Agent or QelResMgr::Inst after that.
class ResMgr : public EngineTest {
 protected:
  fs::path Root() const { return fs::path(Device::PersistentDataPath()) / "Bundles"; }

  // An empty asset list still gives a bundle file that loads, which is enough for one that exists
  // just as a dependency.
  void WriteBundle(const std::string& name, const std::vector<Item>& assets) {
    fs::create_directories(Root());
    BundleWriter w;
    for (const auto& a : assets) w.Add(a.name, a.type, a.payload);
    w.WriteFile((Root() / name).string());
  }
  // The manifest bundle is a file named after the platform, and each entry lists a bundle's direct
  // dependencies in load order. Deeper ones are left to the loader: main names b and a, and c
  // comes in through b.
  void Manifest(BundleManifest::Entries entries, const std::string& platform = "Android") {
    WriteBundle(platform, {{"AssetBundleManifest", AssetType::Manifest, BundleManifest::Serialize(entries)}});
  }
  void IndexText(const std::string& text) { WriteBundle("index", {{"index", AssetType::Text, text}}); }

  // A set where "main" needs "b" and "a" (in that order) and "b" needs "c".
  void ChainedSet() {
    Manifest({{"main", {"b", "a"}}, {"b", {"c"}}, {"a", {}}, {"c", {}}, {"lua", {}}});
    // Data/Gone points at lua, which does not hold it, so it passes the index lookup and fails
    // inside the bundle. LuaScripts/ is the prefix LoadLuaCode puts before a module path.
    IndexText("Data/Item:main\nData/InA:a\nLuaScripts/Main:lua\nLuaScripts/Game/Greeter:lua\nData/Gone:lua\n");
    WriteBundle("main", {{"Data/Item", AssetType::Text, "item"}});
    WriteBundle("a", {{"Data/InA", AssetType::Text, "in a"}});
    WriteBundle("b", {});
    WriteBundle("c", {});
    // The length is given because a plain literal would end at the zero byte: 12 characters, the
    // zero, then 8 more make 21.
    WriteBundle("lua", {{"LuaScripts/Main", AssetType::Text, "return 1\n"},
                   {"LuaScripts/Game/Greeter", AssetType::Text, std::string("local g = {}\0return g", 21)}});
  }

  // Takes the file names from the load lines of the log, in order. The line is also written for a
  // bundle that then fails to open, so this lists attempts and not successes.
  std::vector<std::string> BundleLoads() const {
    std::vector<std::string> out;
    for (const auto& m : _log->Messages(LogType::Log))
      if (m.rfind(">>>> 加载Bundle: ", 0) == 0) out.push_back(fs::path(m.substr(std::string(">>>> 加载Bundle: ").size())).filename().string());
    return out;
  }

  // Init logs the manifest and index loads; clearing here leaves a test with just the lines its
  // own requests cause.
  std::unique_ptr<QelReleaseAssetBundleManager> Agent() {
    auto m = std::make_unique<QelReleaseAssetBundleManager>();
    m->Init();
    Logs().Clear();
    return m;
  }
};

TEST_F(ResMgr, FirstAccessReadsManifestThenIndexBeforeTheFirstLoad) {
  ChainedSet();
  EXPECT_FALSE(QelResMgr::GetInstance());  // nothing exists before the first access
  auto code = QelResMgr::Inst()->LoadLuaCode("Main");
  ASSERT_TRUE(code);
  EXPECT_EQ(std::string(code->begin(), code->end()), "return 1\n");
  const auto root = Root().string();
  EXPECT_EQ(Logs().Messages(LogType::Log),
            (std::vector<std::string>{">>>> 加载Bundle: " + root + "/Android", ">>>> 加载Bundle: " + root + "/index",
                                      "Bundle Index 初始化完成", ">>>> 加载Bundle: " + root + "/lua"}));
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
  // The manifest bundle and the index bundle were unloaded; the index text with it.
  auto* agent = static_cast<QelReleaseAssetBundleManager*>(QelResMgr::Inst()->resAgent.get());
  EXPECT_TRUE(agent->HasManifest());
  EXPECT_EQ(agent->BundlesIndex().size(), 5u);
  // Both files are still on disk, so the null result is not due to a missing file.
  EXPECT_FALSE(agent->LoadBundleSync("index"));
  EXPECT_FALSE(agent->LoadBundleSync("Android"));
}

TEST_F(ResMgr, LoadsDependenciesInManifestOrderThenServesFromTheCache) {
  ChainedSet();
  auto agent = Agent();
  auto item = agent->LoadAsset<TextAsset>("Data/Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Text(), "item");
  // Depth first: b is listed first but needs c, so c is read before it; a follows, and main comes
  // last, once its dependencies are loaded.
  EXPECT_EQ(BundleLoads(), (std::vector<std::string>{"c", "b", "a", "main"}));
  const auto info = agent->GetAssetLoadInfo("Data/Item");
  EXPECT_EQ(info.mainBundle, "main");
  EXPECT_EQ(info.dependencies, (std::vector<std::string>{"c", "b", "a"}));

  Logs().Clear();
  EXPECT_TRUE(agent->LoadAsset<TextAsset>("Data/Item") == item);
  EXPECT_TRUE(agent->LoadAsset<TextAsset>("Data/InA"));  // "a" is loaded already
  EXPECT_TRUE(Logs().Messages().empty());
}

TEST_F(ResMgr, MissingSecondDependencyLeavesTheFirstCachedUntilRepaired) {
  Manifest({{"main", {"d1", "d2"}}});
  IndexText("Data/Item:main\n");
  WriteBundle("main", {{"Data/Item", AssetType::Text, "item"}});
  WriteBundle("d1", {});
  auto agent = Agent();
  EXPECT_FALSE(agent->LoadAsset("Data/Item"));
  const auto d2 = (Root() / "d2").string();
  // d2 is logged because the line precedes the attempt to open it. main is absent, since a failed
  // dependency stops the request before its own bundle is read.
  EXPECT_EQ(BundleLoads(), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundle 加载失败 d2, LoadPath: " + d2));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "加载依赖Bundle出错，资源 Data/Item， 主Bundle：main， 依赖：d2"));

  // Install the missing file and take the first away: it must not be read again.
  WriteBundle("d2", {});
  // With d1 gone from disk, the load can succeed only if d1 was kept in memory from the failed
  // request.
  fs::remove(Root() / "d1");
  Logs().Clear();
  auto item = agent->LoadAsset<TextAsset>("Data/Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(BundleLoads(), (std::vector<std::string>{"d2", "main"}));
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
}

TEST_F(ResMgr, DestroyedCachedAssetIsLoadedAgainFromItsLoadedBundle) {
  ChainedSet();
  auto agent = Agent();
  auto first = agent->LoadAsset<TextAsset>("Data/Item");
  ASSERT_TRUE(first);
  Destroy(first);
  Frames(1);
  ASSERT_FALSE(first);
  Logs().Clear();
  // The cached reference is dead by now, so the loader has to notice that and fetch the asset
  // again instead of returning it.
  auto second = agent->LoadAsset<TextAsset>("Data/Item");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second == first);
  EXPECT_TRUE(BundleLoads().empty());
}

TEST_F(ResMgr, LuaCodeByModulePath) {
  ChainedSet();
  auto agent = Agent();
  auto greeter = agent->LoadLuaCode("Game/Greeter");  // slashes kept as they are
  ASSERT_TRUE(greeter);
  EXPECT_EQ(greeter->size(), 21u);  // byte for byte, the zero byte included
  EXPECT_EQ((*greeter)[12], 0);

  Logs().Clear();
  // An unlisted module has no bundle name, so the load goes on with an empty one. That is why the
  // first message has nothing before its comma and its path ends at the root's slash.
  EXPECT_FALSE(agent->LoadLuaCode("Nope"));
  const auto root = Root().string();
  EXPECT_EQ(Logs().Messages(LogType::Error),
            (std::vector<std::string>{"Bundle 加载失败 , LoadPath: " + root + "/",
                                      "加载主Bundle出错，资源：LuaScripts/Nope，主Bundle："}));
}

TEST_F(ResMgr, AssetFailuresGiveNullAndLoadAgainLater) {
  ChainedSet();
  auto agent = Agent();
  // Listed in the index but not in its bundle.
  EXPECT_FALSE(agent->LoadAsset("Data/Gone"));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "从Bundle加载资源失败，资源：Data/Gone，主Bundle：lua"));
  // A text asset asked for as an audio clip: null, but it stays cached as what it is.
  Logs().Clear();
  EXPECT_FALSE(agent->LoadAsset<AudioClip>("LuaScripts/Main"));
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
  Logs().Clear();
  EXPECT_TRUE(agent->LoadAsset<TextAsset>("LuaScripts/Main"));
  // The empty log shows that the mismatched request neither dropped the asset nor caused a second
  // bundle load.
  EXPECT_TRUE(Logs().Messages().empty());
  // An empty path gives null without a log line, unlike an unlisted one, which logs errors.
  EXPECT_FALSE(agent->LoadAsset(""));
  EXPECT_TRUE(Logs().Messages().empty());
}

TEST_F(ResMgr, TruncatedOrGarbageBundleFileGivesNullUntilReplaced) {
  ChainedSet();
  const auto main = Root() / "main";
  std::string bytes;
  {
    std::ifstream in(main, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Two bytes cut off the end, 300 bytes of filler, and an empty file. Each round starts with a
  // new manager, so no cached bundle can hide the damage.
  for (const std::string& damaged : {bytes.substr(0, bytes.size() - 2), std::string(300, '\x5a'), std::string()}) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the manager opens it.
    std::ofstream(main, std::ios::binary | std::ios::trunc) << damaged;
    auto agent = Agent();
    EXPECT_FALSE(agent->LoadAsset("Data/Item"));
    EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundle 加载失败 main, LoadPath: " + main.string()));
    EXPECT_TRUE(Logs().Contains(LogType::Error, "加载主Bundle出错，资源：Data/Item，主Bundle：main"));
    // Not cached: the repaired file is read on the next request.
    std::ofstream(main, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_TRUE(agent->LoadAsset("Data/Item"));
  }
}

TEST_F(ResMgr, WithoutAManifestEveryLoadFailsWithAnError) {
  IndexText("Data/Item:main\n");
  WriteBundle("main", {{"Data/Item", AssetType::Text, "item"}});
  // Built by hand, as Agent would clear the messages Init writes, which are checked next.
  auto agent = std::make_unique<QelReleaseAssetBundleManager>();
  agent->Init();
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundle 加载失败 Android, LoadPath: "));
  EXPECT_TRUE(Logs().Contains(LogType::Log, "Bundle Index 初始化完成"));  // the index still loads
  EXPECT_FALSE(agent->HasManifest());
  Logs().Clear();
  EXPECT_FALSE(agent->LoadAsset("Data/Item"));
  EXPECT_FALSE(agent->LoadLuaCode("Main"));
  EXPECT_EQ(Logs().Messages(LogType::Error).size(), 2u);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Data/Item"));

  // A platform bundle without the manifest asset is the same.
  WriteBundle("Android", {{"other", AssetType::Text, "x"}});
  Logs().Clear();
  agent = Agent();
  EXPECT_FALSE(agent->HasManifest());
  EXPECT_FALSE(agent->LoadAsset("Data/Item"));
}

TEST_F(ResMgr, IndexBundleProblems) {
  Manifest({});
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* error;
  } cases[] = {
      {"no index bundle", [] {}, "Index 文件加载失败！"},
      {"no index text", [this] { WriteBundle("index", {{"other", AssetType::Text, "a:b"}}); }, "Index 文件加载失败！"},
      {"index asset of another kind", [this] { WriteBundle("index", {{"index", AssetType::Manifest, "{\"bundles\":[]}"}}); },
       "Index 文件加载失败！"},
      {"empty index", [this] { IndexText("\r\n\n"); }, "Index 文件数据为空"},
  };
  for (const auto& c : cases) {
    // Removes what the previous case wrote; if there is no such file, fs::remove just returns
    // false.
    fs::remove(Root() / "index");
    c.setUp();
    Logs().Clear();
    QelReleaseAssetBundleManager agent;
    agent.Init();
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.error)) << c.what;
    EXPECT_TRUE(agent.BundlesIndex().empty()) << c.what;
  }
}

TEST_F(ResMgr, NamesThatAreNoPlainFileInTheBundleRootAreNeverOpened) {
  // Real bundle files where a name that escapes the root would lead.
  const auto persistent = fs::path(Device::PersistentDataPath());
  fs::create_directories(Root() / "sub");
  for (const auto& p : {persistent / "outside", Root() / "sub" / "inner"}) {
    BundleWriter w;
    w.Add("Data/Evil", AssetType::Text, std::string_view("evil"));
    w.WriteFile(p.string());
  }
  Manifest({{"ok", {"../outside"}}});
  IndexText("Data/Evil:../outside\nData/Sub:sub/inner\nData/Dep:ok\n");
  WriteBundle("ok", {{"Data/Dep", AssetType::Text, "dep"}});
  auto agent = Agent();
  for (const char* path : {"Data/Evil", "Data/Sub", "Data/Dep"}) {
    Logs().Clear();
    EXPECT_FALSE(agent->LoadAsset(path)) << path;
    // No load line means the name was refused before an open was tried; a missing file such as d2
    // above does leave one. For Data/Dep it also shows that ok is not read once its dependency is
    // refused.
    EXPECT_TRUE(BundleLoads().empty()) << path;
  }
  EXPECT_TRUE(Logs().Contains(LogType::Error, "加载依赖Bundle出错，资源 Data/Dep， 主Bundle：ok， 依赖：../outside"));
}

TEST_F(ResMgr, IPhonePlayerReadsTheIOSManifest) {
  Device::SetPlatform(RuntimePlatform::IPhonePlayer);
  // No Android manifest is written, so HasManifest can be true only if the iOS file was read.
  Manifest({{"main", {}}}, "iOS");
  IndexText("Data/Item:main\n");
  WriteBundle("main", {{"Data/Item", AssetType::Text, "item"}});
  auto agent = Agent();
  EXPECT_TRUE(agent->HasManifest());
  EXPECT_TRUE(agent->LoadAsset("Data/Item"));
}

TEST_F(ResMgr, InstantiateAndCallbackForms) {
  Manifest({{"ui", {}}});
  IndexText("UI/Panel:ui\nUI/Text:ui\n");
  WriteBundle("ui", {{"UI/Panel", AssetType::Template, R"({"name": "Panel", "components": [{"kind": "Text", "fields": {"text": "hi"}}]})"},
                {"UI/Text", AssetType::Text, "not a template"}});
  auto* mgr = QelResMgr::Inst();
  auto copy = mgr->Instantiate("UI/Panel");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetComponent<Text>()->GetText(), "hi");
  EXPECT_TRUE(mgr->Instantiate("UI/Panel") != copy);

  // Taken after the two successful copies, so an equal count later means the failed calls added no
  // root object.
  const auto roots = E().RootObjects().size();
  Logs().Clear();
  EXPECT_FALSE(mgr->Instantiate("UI/Text"));
  EXPECT_FALSE(mgr->Instantiate("UI/Missing"));
  EXPECT_EQ(E().RootObjects().size(), roots);  // nothing copied

  int calls = 0;
  // A failed load still runs the callback, with null, and does so before the call returns, which
  // lets the counter be read right below.
  mgr->LoadAssetSyncCallback<TextAsset>("UI/Missing", [&](Ref<TextAsset> t) {
    ++calls;
    EXPECT_FALSE(t);
  });
  mgr->LoadAssetSyncCallback<TextAsset>("UI/Text", [&](Ref<TextAsset> t) {
    ++calls;
    EXPECT_EQ(t->Text(), "not a template");
  });
  mgr->LoadAssetSyncCallback<TextAsset>("UI/Text", {});
  EXPECT_EQ(calls, 2);
}

}  // namespace
