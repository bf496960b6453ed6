#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "apps/qel-pack/QelPacker.h"
#include "content/bundles/QelResMgr.h"
#include "core/QelUtils.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Device.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using qel::testing::EngineTest;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `root`, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = Slurp(e.path());
  return out;
}

constexpr const char* kBundles = R"([
    {"name": "lua", "assets": ["LuaScripts/"]},
    {"name": "common", "assets": ["Data/Words.txt", "Sfx/click.wav", "Img/icon.png"]},
    {"name": "ui", "assets": ["UI/Panel.template.json"], "dependencies": ["common"]}])";

class PackTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteContent();
  }
  void WriteContent() {
    File("LuaScripts/Main.lua", "local g = require(\"Game.Greeter\")\nreturn g\n");
    File("LuaScripts/Game/Greeter.lua", "return { hi = \"你好\" }\n");
    File("LuaScripts/.editor.lua", "-- left out\n");
    File("Data/Words.txt", "alpha\nbeta\n");
    File("UI/Panel.template.json", R"({"name": "Panel", "components": [{"kind": "Text", "fields": {"text": "hi"}}]})");
    File("Sfx/click.wav", Slurp(std::string(QEL_FIXTURES_DIR) + "/media/click.wav"));
    File("Img/icon.png", Slurp(std::string(QEL_FIXTURES_DIR) + "/media/icon.png"));
    Layout(kBundles);
  }

  fs::path Content() const { return _dir.Path() / "content"; }
  fs::path LayoutFile() const { return _dir.Path() / "layout.json"; }
  void File(const std::string& rel, const std::string& bytes) {
    fs::create_directories((Content() / rel).parent_path());
    std::ofstream(Content() / rel, std::ios::binary) << bytes;
  }
  void Layout(const std::string& bundles, const std::string& head = R"("game": "demo", "version": "2.3.4", "asset_date": "2024-06-01")") {
    std::ofstream(LayoutFile()) << "{" << head << ", \"bundles\": " << bundles << "}";
  }
  QelPackOptions Options(const fs::path& packaged, const fs::path& server) const {
    QelPackOptions o;
    o.contentDir = Content().string();
    o.layoutFile = LayoutFile().string();
    o.packagedDir = packaged.empty() ? std::string() : packaged.string();
    o.serverDir = server.empty() ? std::string() : server.string();
    return o;
  }
};

TEST_F(PackTest, WritesBothLayoutsAndTheLoaderReadsThem) {
  const fs::path persistent = Device::PersistentDataPath(), server = _dir.Path() / "server";
  const auto result = QelPacker::Pack(Options(persistent, server));

  const fs::path packaged = persistent / "Bundles";
  const fs::path remote = server / "demo" / "Android";
  const auto info = QelVersionInfo::FromJson(Slurp(packaged / "version.json"));
  ASSERT_TRUE(info);
  EXPECT_EQ(Slurp(remote / "version.json"), Slurp(packaged / "version.json"));
  EXPECT_EQ(*info->version, "2.3.4");
  EXPECT_EQ(*info->asset_date, "2024-06-01");
  std::vector<std::string> names;
  for (const auto& b : info->BundleList()) {
    names.push_back(*b.bundle_name);
    const auto file = packaged / fs::path(*b.bundle_name).filename();
    EXPECT_TRUE(std::regex_match(*b.md5, std::regex("[0-9a-f]{32}"))) << *b.md5;
    EXPECT_EQ(*b.md5, QelUtils::GetMD5HashFromFile(file.string()));
    EXPECT_EQ(b.size, static_cast<std::int64_t>(fs::file_size(file)));
    EXPECT_EQ(Slurp(remote / "2.3.4" / *b.bundle_name), Slurp(file)) << *b.bundle_name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Bundles/Android", "Bundles/index", "Bundles/lua", "Bundles/common", "Bundles/ui"}));

  auto index = Bundle::LoadFromFile((packaged / "index").string());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->LoadAsset<TextAsset>("index")->Text(),
            "LuaScripts/Game/Greeter:lua\nLuaScripts/Main:lua\nData/Words:common\nSfx/click:common\nImg/icon:common\n"
            "UI/Panel:ui\n");
  auto platform = Bundle::LoadFromFile((packaged / "Android").string());
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->LoadAsset<BundleManifest>("AssetBundleManifest")->GetAllDependencies("ui"),
            (std::vector<std::string>{"common"}));

  // What the loader gets is what the content folder holds.
  auto* mgr = QelResMgr::Inst();
  auto main = mgr->LoadLuaCode("Main");
  ASSERT_TRUE(main);
  EXPECT_EQ(std::string(main->begin(), main->end()), Slurp(Content() / "LuaScripts/Main.lua"));
  auto greeter = mgr->LoadLuaCode("Game/Greeter");
  ASSERT_TRUE(greeter);
  EXPECT_EQ(std::string(greeter->begin(), greeter->end()), Slurp(Content() / "LuaScripts/Game/Greeter.lua"));
  EXPECT_FALSE(mgr->LoadLuaCode(".editor"));
  auto click = mgr->LoadAsset<AudioClip>("Sfx/click");
  auto icon = mgr->LoadAsset<Texture>("Img/icon");
  ASSERT_TRUE(click && icon);
  EXPECT_EQ(click->Samples(), 400);
  EXPECT_EQ(icon->Width(), 3);
  auto panel = mgr->Instantiate("UI/Panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->GetComponent<Text>()->GetText(), "hi");
  EXPECT_EQ(result.versionInfo.BundleList().size(), 5u);
}

TEST_F(PackTest, SameInputGivesTheSameBytes) {
  const fs::path a = _dir.Path() / "a", b = _dir.Path() / "b";
  QelPacker::Pack(Options(a / "packaged", a / "server"));
  QelPacker::Pack(Options(b / "packaged", b / "server"));
  const auto ta = Tree(a), tb = Tree(b);
  EXPECT_EQ(ta.size(), 12u);  // 5 bundles and a version file in each layout
  EXPECT_TRUE(ta == tb);
  // And again over the first output: the same bytes in place.
  QelPacker::Pack(Options(a / "packaged", a / "server"));
  EXPECT_TRUE(Tree(a) == ta);
}

// Bundle names that look like another output's temporary file must survive the
// writes that come after them.
TEST_F(PackTest, BundlesNamedLikeTemporaryFilesAreKept) {
  Layout(R"([{"name": "a.tmp", "assets": ["Data/Words.txt"]}, {"name": "a", "assets": ["LuaScripts/"]},
             {"name": "catalog.tmp", "assets": ["Img/icon.png"], "catalog": true},
             {"name": "version.json.tmp", "assets": ["Sfx/click.wav"]}])");
  const fs::path persistent = Device::PersistentDataPath();
  QelPacker::Pack(Options(persistent, {}));
  const fs::path packaged = persistent / "Bundles";
  const auto info = QelVersionInfo::FromJson(Slurp(packaged / "version.json"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->BundleList().size(), 7u);
  for (const auto& b : info->BundleList()) {
    const auto file = packaged / fs::path(*b.bundle_name).filename();
    ASSERT_TRUE(fs::exists(file)) << *b.bundle_name;
    EXPECT_EQ(*b.md5, QelUtils::GetMD5HashFromFile(file.string())) << *b.bundle_name;
  }
  EXPECT_TRUE(QelResMgr::Inst()->LoadAsset<TextAsset>("Data/Words"));
}

TEST_F(PackTest, IOSSetCarriesTheIOSManifestBundle) {
  auto o = Options(_dir.Path() / "p", _dir.Path() / "s");
  o.platform = "iOS";
  QelPacker::Pack(o);
  EXPECT_TRUE(fs::exists(_dir.Path() / "p" / "Bundles" / "iOS"));
  EXPECT_FALSE(fs::exists(_dir.Path() / "p" / "Bundles" / "Android"));
  EXPECT_TRUE(fs::exists(_dir.Path() / "s" / "demo" / "iOS" / "2.3.4" / "Bundles" / "iOS"));
}

TEST_F(PackTest, RefusesBadInputAndWritesNothing) {
  const std::string head = R"("game": "demo", "version": "1.0.0")";
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* message;
  } cases[] = {
      {"colon in an asset path",
       [&] { File("Data/a:b.txt", "x"); Layout(R"([{"name": "d", "assets": ["Data/a:b.txt"]}])", head); },
       "asset path \"Data/a:b\" (from \"Data/a:b.txt\") holds a \":\""},
      {"bundle name with a slash", [&] { Layout(R"([{"name": "a/b", "assets": []}])", head); },
       "bundle name \"a/b\" is not allowed"},
      {"bundle name leaving the root", [&] { Layout(R"([{"name": "..", "assets": []}])", head); },
       "bundle name \"..\" is not allowed"},
      {"bundle name with a space", [&] { Layout(R"([{"name": "my bundle", "assets": []}])", head); },
       "bundle name \"my bundle\" is not allowed"},
      {"empty bundle name", [&] { Layout(R"([{"name": "", "assets": []}])", head); }, "bundle name \"\" is not allowed"},
      {"reserved bundle name", [&] { Layout(R"([{"name": "index", "assets": []}])", head); }, "reserved"},
      {"platform bundle name", [&] { Layout(R"([{"name": "iOS", "assets": []}])", head); }, "reserved"},
      {"bundle listed twice", [&] { Layout(R"([{"name": "a", "assets": []}, {"name": "a", "assets": []}])", head); },
       "listed twice"},
      {"duplicate asset path in one bundle",
       [&] {
         File("Data/Words.json", "{}");
         Layout(R"([{"name": "d", "assets": ["Data/"]}])", head);
       },
       "duplicate asset path \"Data/Words\": from \"Data/Words.json\" and \"Data/Words.txt\""},
      {"duplicate asset path across bundles",
       [&] { Layout(R"([{"name": "a", "assets": ["Data/Words.txt"]}, {"name": "b", "assets": ["Data/"]}])", head); },
       "duplicate asset path \"Data/Words\""},
      {"dependency cycle",
       [&] {
         Layout(R"([{"name": "a", "assets": [], "dependencies": ["b"]}, {"name": "b", "assets": [], "dependencies": ["c"]},
                    {"name": "c", "assets": [], "dependencies": ["a"]}])",
                head);
       },
       "cycle: a -> b -> c -> a"},
      {"bundle depending on itself", [&] { Layout(R"([{"name": "a", "assets": [], "dependencies": ["a"]}])", head); },
       "cycle: a -> a"},
      {"unknown dependency", [&] { Layout(R"([{"name": "a", "assets": [], "dependencies": ["zz"]}])", head); },
       "depends on \"zz\", which the layout does not list"},
      {"missing file", [&] { Layout(R"([{"name": "a", "assets": ["Data/Nope.txt"]}])", head); },
       "missing file: \"Data/Nope.txt\""},
      {"entry leaving the content folder", [&] { Layout(R"([{"name": "a", "assets": ["../layout.json"]}])", head); },
       "must stay inside the content folder"},
      {"absolute entry", [&] { Layout(R"([{"name": "a", "assets": ["/etc/hostname"]}])", head); },
       "must be a path relative to the content folder"},
      {"damaged template",
       [&] {
         File("UI/Bad.template.json", R"({"name": "x", "colour": 1})");
         Layout(R"([{"name": "a", "assets": ["UI/Bad.template.json"]}])", head);
       },
       "\"UI/Bad.template.json\" is not a usable template: root: unknown key \"colour\""},
      {"damaged sound",
       [&] {
         File("Sfx/bad.wav", "RIFF....WAVE");
         Layout(R"([{"name": "a", "assets": ["Sfx/bad.wav"]}])", head);
       },
       "\"Sfx/bad.wav\" is not a usable audio clip"},
      {"version not three numbers", [&] { Layout("[]", R"("game": "demo", "version": "1.0")"); },
       "version \"1.0\": expected major.minor.patch"},
      {"game that is no folder name", [&] { Layout("[]", R"("game": "../up", "version": "1.0.0")"); },
       "game \"../up\""},
      {"layout not JSON", [&] { std::ofstream(LayoutFile()) << "{"; }, "is not JSON"},
      {"unknown layout key", [&] { Layout(R"([{"name": "a", "asset": []}])", head); }, "unknown key \"asset\""},
      {"symlinked file inside a folder entry",
       [&] {
         fs::create_symlink(Content() / "Data/Words.txt", Content() / "LuaScripts/Words.lua");
         Layout(R"([{"name": "lua", "assets": ["LuaScripts/"]}])", head);
       },
       "the symbolic link \"LuaScripts/Words.lua\" in \"LuaScripts/\" (bundle \"lua\") is not packed"},
      {"symlinked folder inside a folder entry",
       [&] {
         fs::create_directory_symlink(Content() / "Data", Content() / "LuaScripts/Data");
         Layout(R"([{"name": "lua", "assets": ["LuaScripts/"]}])", head);
       },
       "the symbolic link \"LuaScripts/Data\""},
      {"explicit link leading outside the content folder",
       [&] {
         fs::create_symlink(LayoutFile(), Content() / "Data/outside.txt");
         Layout(R"([{"name": "d", "assets": ["Data/outside.txt"]}])", head);
       },
       "\"Data/outside.txt\" (bundle \"d\") leads outside the content folder"},
      {"explicit folder link leading outside",
       [&] {
         fs::create_directories(_dir.Path() / "elsewhere");
         std::ofstream(_dir.Path() / "elsewhere/secret.txt") << "s";
         fs::create_directory_symlink(_dir.Path() / "elsewhere", Content() / "Ext");
         Layout(R"([{"name": "d", "assets": ["Ext/secret.txt"]}])", head);
       },
       "leads outside the content folder"},
      {"bundle names equal but for case",
       [&] { Layout(R"([{"name": "Lua", "assets": []}, {"name": "lua", "assets": ["LuaScripts/"]}])", head); },
       "bundles \"Lua\" and \"lua\" differ only in letter case"},
      {"bundle named like the version file", [&] { Layout(R"([{"name": "Version.json", "assets": []}])", head); },
       "bundle name \"Version.json\" is reserved"},
      {"reserved name in other letters", [&] { Layout(R"([{"name": "INDEX", "assets": []}])", head); }, "reserved"},
      {"name that is not UTF-8 inside a folder entry",
       [&] {
         File("Data/caf\xE9.txt", "latin-1 name");
         Layout(R"([{"name": "d", "assets": ["Data/"]}])", head);
       },
       "in \"Data/\" (bundle \"d\") is not UTF-8 text"},
  };
  const fs::path out = _dir.Path() / "out";
  for (const auto& c : cases) {
    WriteContent();
    fs::remove_all(_dir.Path() / "elsewhere");
    c.setUp();
    try {
      QelPacker::Pack(Options(out / "packaged", out / "server"));
      ADD_FAILURE() << c.what << ": packed";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(out)) << c.what;
    fs::remove_all(Content());
  }
  QelPackOptions bad = Options(out, {});
  bad.platform = "Windows";
  EXPECT_THROW(QelPacker::Pack(bad), PackUsageError);
  EXPECT_THROW(QelPacker::Pack(Options({}, {})), PackUsageError);
}

TEST_F(PackTest, ALinkTheLayoutNamesInsideTheContentFolderIsPackedAsItsTarget) {
  fs::create_symlink(Content() / "Data/Words.txt", Content() / "Data/Alias.txt");
  Layout(R"([{"name": "d", "assets": ["Data/Alias.txt"]}])");
  const fs::path persistent = Device::PersistentDataPath();
  const auto result = QelPacker::Pack(Options(persistent, {}));
  EXPECT_TRUE(result.warnings.empty());
  auto words = QelResMgr::Inst()->LoadAsset<TextAsset>("Data/Alias");
  ASSERT_TRUE(words);
  EXPECT_EQ(words->Text(), "alpha\nbeta\n");
}

TEST_F(PackTest, EmptyFoldersAndFilesTheRunDidNotWriteAreReported) {
  fs::create_directories(Content() / "Empty/.only-hidden");
  File("Empty/.hidden.txt", "left out");
  const fs::path packaged = _dir.Path() / "packaged", server = _dir.Path() / "server";
  // An earlier run had a bundle "old"; someone left a stray file.
  Layout(R"([{"name": "old", "assets": ["Data/Words.txt"]}, {"name": "lua", "assets": ["LuaScripts/"]}])");
  QelPacker::Pack(Options(packaged, server));
  std::ofstream(packaged / "Bundles/notes.txt") << "stray";
  Layout(R"([{"name": "lua", "assets": ["LuaScripts/"]}, {"name": "e", "assets": ["Empty/"]}])");
  const auto result = QelPacker::Pack(Options(packaged, server));
  std::string all;
  for (const auto& w : result.warnings) all += w + "\n";
  EXPECT_NE(all.find("the folder \"Empty/\" (bundle \"e\") holds no files to pack"), std::string::npos) << all;
  EXPECT_NE(all.find((packaged / "Bundles/notes.txt").string() + "\", which this run did not write"), std::string::npos)
      << all;
  EXPECT_NE(all.find((packaged / "Bundles/old").string()), std::string::npos) << all;
  // The same version folder on the server still holds the dropped bundle too.
  EXPECT_NE(all.find((server / "demo/Android/2.3.4/Bundles/old").string()), std::string::npos) << all;
  EXPECT_EQ(result.warnings.size(), 4u) << all;
  // A new version's folder on the server holds only what its run wrote.
  Layout(R"([{"name": "lua", "assets": ["LuaScripts/"]}])", R"("game": "demo", "version": "2.3.5")");
  const auto next = QelPacker::Pack(Options({}, server));
  EXPECT_TRUE(next.warnings.empty()) << next.warnings.front();
}

TEST_F(PackTest, AFailureAnywhereLeavesEveryOutputAsItWas) {
  const fs::path packaged = _dir.Path() / "packaged", server = _dir.Path() / "server";
  QelPacker::Pack(Options(packaged, server));
  const auto before = Tree(_dir.Path() / "packaged"), beforeServer = Tree(server);
  File("LuaScripts/Main.lua", "return 2\n");  // the next run changes every output
  int writes = 0;
  SetAtomicWriteHookForTest([&](AtomicWriteStep step, const fs::path&) {
    writes += step == AtomicWriteStep::TempSynced;
    return true;
  });
  QelPacker::Pack(Options(_dir.Path() / "count/packaged", _dir.Path() / "count/server"));
  const int total = writes;
  ASSERT_EQ(total, 12);  // 5 bundles and a version file, in each of two outputs
  for (int failAt = 1; failAt <= total; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
    writes = 0;
    SetAtomicWriteHookForTest([&](AtomicWriteStep step, const fs::path&) {
      if (step != AtomicWriteStep::TempSynced) return true;
      return ++writes != failAt;
    });
    EXPECT_THROW(QelPacker::Pack(Options(packaged, server)), PackError);
    EXPECT_TRUE(Tree(packaged) == before);
    EXPECT_TRUE(Tree(server) == beforeServer);
  }
  SetAtomicWriteHookForTest({});
  // In the way at the second output's target: refused before anything moves.
  fs::remove(server / "demo/Android/2.3.4/Bundles/lua");
  fs::create_directories(server / "demo/Android/2.3.4/Bundles/lua/inside");
  EXPECT_THROW(QelPacker::Pack(Options(packaged, server)), PackError);
  EXPECT_TRUE(Tree(packaged) == before);
  fs::remove_all(server / "demo/Android/2.3.4/Bundles/lua");
  QelPacker::Pack(Options(packaged, server));
  EXPECT_FALSE(Tree(packaged) == before);
  for (const auto& e : fs::recursive_directory_iterator(_dir.Path()))
    EXPECT_EQ(e.path().string().find("qel-pack-staging"), std::string::npos) << e.path();
}

// The packer as a build script meets it.
struct PackRun {
  int code = -1;
  std::string out, err;
};

PackRun RunPacker(const std::string& args) {
  const std::string errFile = (fs::temp_directory_path() / ("qel-pack-err-" + std::to_string(::getpid()))).string();
  const std::string cmd = std::string(QEL_BINARY_DIR) + "/apps/qel-pack " + args + " 2>" + errFile;
  PackRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = Slurp(errFile);
  fs::remove(errFile);
  return r;
}

TEST_F(PackTest, CommandLine) {
  const auto help = RunPacker("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.err.empty()) << help.err;
  for (const char* option : {"--content", "--layout", "--platform", "--packaged", "--server", "--help"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  const std::string content = " --content " + Content().string(), layout = " --layout " + LayoutFile().string();
  const std::string out = " --packaged " + (_dir.Path() / "out").string();
  struct Case {
    const char* what;
    std::string args;
    int code;
    const char* err;  // in the error stream
  };
  const Case cases[] = {
      {"unknown option", "--zip x", 2, "unknown option --zip"},
      {"option without its value", "--content", 2, "--content needs a value"},
      {"no content folder", layout + out, 2, "--content is required"},
      {"platform", content + layout + out + " --platform Windows", 2, "platform \"Windows\""},
      {"nothing to write", content + layout, 2, "nothing to write"},
      {"content folder that is not there", " --content /nonexistent/qel" + layout + out, 2, "is not a folder"},
      {"refused input", content + " --layout " + (Content() / "Data/Words.txt").string() + out, 1, "is not JSON"},
      {"written", content + layout + out, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunPacker(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("usage: qel-pack"), std::string::npos) << r.err;
    }
  }
  fs::create_directories(Content() / "Void");
  Layout(R"([{"name": "v", "assets": ["Void/"]}])");
  const auto warned = RunPacker(content + layout + out);
  EXPECT_EQ(warned.code, 0);
  EXPECT_NE(warned.err.find("qel-pack: warning: the folder \"Void/\""), std::string::npos) << warned.err;
}

TEST_F(PackTest, SampleGameContentPacksAndItsMainModuleLoads) {
  const fs::path samples = fs::path(QEL_FIXTURES_DIR) / ".." / ".." / "samples";
  QelPackOptions o;
  o.contentDir = (samples / "content").string();
  o.layoutFile = (samples / "layout.json").string();
  o.packagedDir = Device::PersistentDataPath();
  const auto result = QelPacker::Pack(o);
  EXPECT_EQ(result.game, "sample");
  EXPECT_EQ(*result.versionInfo.version, "1.0.0");

  auto* mgr = QelResMgr::Inst();
  auto main = mgr->LoadLuaCode("Main");
  ASSERT_TRUE(main);
  EXPECT_NE(std::string(main->begin(), main->end()).find("require(\"Game.Greeter\")"), std::string::npos);
  EXPECT_TRUE(mgr->LoadLuaCode("Game/Greeter"));
  EXPECT_TRUE(mgr->LoadAsset<TextAsset>("Data/Greeting"));
  EXPECT_TRUE(mgr->Instantiate("UI/UIStartPanel"));
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty()) << ::testing::PrintToString(Logs().Messages(LogType::Error));
}

}  // namespace
