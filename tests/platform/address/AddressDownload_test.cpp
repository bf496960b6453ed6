/*
 * Exercises fetching bundles from a remote store into a local folder, and loading every asset
 * under one key, all through the shared AddressFacility instance. The download tests write small
 * bundles to a remote folder, describe them in a catalog, open a local folder that holds this
 * catalog, and compare what arrives with the remote files. Started work stays pending until frames
 * run, so a test pumps frames before it reads a result. The facility outlives a single test, which
 * is why both fixtures reset it before and after each one. The later tests use content in memory
 * and count the callbacks they receive.
 */
#include "platform/address/AddressDownload.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/address/AddressFacility.h"
#include "platform/address/MemoryContent.h"
#include "platform/engine/Bundle.h"
#include "support/EngineFixture.h"
#include "support/LoopbackServer.h"

namespace qel::address {
namespace {

namespace fs = std::filesystem;
using engine::AssetType;
using engine::Ref;
using engine::TextAsset;

// Binary mode keeps the bytes exact, so the result can be compared or hashed. A file that cannot
// be opened reads as an empty string instead of failing.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the digest as lower-case hex, the form the catalog entry for "base" is filled with. MD5
// yields 16 bytes, so the text has 32 characters.
std::string Md5Of(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The high half of the byte comes first: 0xA7 gives index 10, 'a', and then index 7, '7'.
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 0xF];
  }
  return out;
}

// A remote folder holding three real bundles ("base", "ui" depending on it,
// "music") and a local folder that starts with the catalog only.
class AddressDownloadTest : public qel::testing::EngineTest {
 protected:
  // The bundles must be on disk before MakeCatalog runs, because it reads their sizes and one hash
  // from the files.
  void SetUp() override {
    EngineTest::SetUp();
    F().Reset();
    fs::create_directories(Remote());
    fs::create_directories(Local());
    WriteBundle("base.qb", "Shared", "shared text");
    WriteBundle("ui.qb", "Panel", "panel text");
    WriteBundle("music.qb", "Song", "song text");
  }
  // Undoes SetUp in reverse order: the facility lets go of this test's catalog and store before
  // the base fixture is torn down.
  void TearDown() override {
    F().Reset();
    EngineTest::TearDown();
  }

 public:
  // Public because the case lambdas in FailedDownloadsWriteNothing reach these through an
  // AddressDownloadTest reference. A test body is a derived class, and protected members are not
  // accessible there through a reference to the base.
  AddressFacility& F() { return AddressFacility::Instance(); }
  fs::path Remote() const { return _dir.Path() / "remote"; }
  fs::path Local() const { return _dir.Path() / "local"; }

  // Puts a single text asset into one remote file. File and asset names have to match the entries
  // in MakeCatalog, or a load after the download would not find the asset.
  void WriteBundle(const std::string& file, const std::string& asset, std::string_view text) {
    engine::BundleWriter w;
    w.Add(asset, AssetType::Text, text);
    w.WriteFile((Remote() / file).string());
  }
  std::int64_t SizeOf(const std::string& file) const {
    return static_cast<std::int64_t>(fs::file_size(Remote() / file));
  }

  // The catalog; `edit` may spoil an entry before it is written.
  AddressCatalog MakeCatalog(const std::function<void(std::vector<CatalogBundle>&)>& edit = {}) const {
    // The order matters to callers: the failure cases spoil b[0], which is "base". Just that entry
    // carries an MD5, so a successful download of "Panel" covers a bundle with a hash and one
    // without.
    std::vector<CatalogBundle> bundles = {
        {.name = "base", .file = "base.qb", .size = SizeOf("base.qb"), .md5 = Md5Of(ReadFile(Remote() / "base.qb")),
         .dependencies = {}},
        {.name = "ui", .file = "ui.qb", .size = SizeOf("ui.qb"), .md5 = {}, .dependencies = {"base"}},
        {.name = "music", .file = "music.qb", .size = SizeOf("music.qb"), .md5 = {}, .dependencies = {}},
    };
    // Runs after the true sizes and hash are filled in, so a changed field disagrees with the
    // remote file. An empty function is skipped.
    if (edit) edit(bundles);
    AddressCatalog c("remote-main");
    for (auto& b : bundles) c.AddBundle(b);
    c.AddAsset({.address = "Shared", .bundle = "base", .asset = "Shared", .type = AssetType::Text, .labels = {}});
    // The string "ui" is a bundle name and also a label on this asset; lookups by the key "ui" go
    // through the label.
    c.AddAsset({.address = "Panel", .bundle = "ui", .asset = "Panel", .type = AssetType::Text, .labels = {"ui"}});
    c.AddAsset({.address = "Song", .bundle = "music", .asset = "Song", .type = AssetType::Text, .labels = {}});
    return c;
  }
  // The catalog has to be written before OpenFolder, which reads it. The remote is set last, so a
  // test that wants another store, or none, replaces it after this call.
  void OpenLocal(const AddressCatalog& c, std::int64_t bytesPerFrame = 0) {
    engine::BundleWriter::WriteFileAtomically((Local() / "catalog").string(), c.ToBundleBytes());
    F().OpenFolder(Local().string());
    F().SetRemote(std::make_shared<FolderBundleStore>(Remote().string(), bytesPerFrame));
  }
  // Runs one frame for each call, since the size is answered in a later frame and not at once.
  std::int64_t SizeNow(const std::string& key) {
    auto task = F().GetDownloadSizeAsync(key);
    EXPECT_FALSE(task.IsDone());
    Frames(1);
    return task.Result();
  }
  // Files other than bundles and the catalog: temporary files left behind.
  std::vector<std::string> Leftovers() const {
    // A bundle such as "keep.qb" is not reported, so tests check unwanted bundles by name instead.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Local())) {
      const auto name = e.path().filename().string();
      if (name != "catalog" && e.path().extension() != ".qb") out.push_back(name);
    }
    return out;
  }
};

TEST_F(AddressDownloadTest, SizeCountsMissingBundlesWithTheirDependencies) {
  OpenLocal(MakeCatalog());
  // "Panel" lives in ui.qb, which depends on "base", so both files count although the address
  // names one asset.
  EXPECT_EQ(SizeNow("Panel"), SizeOf("ui.qb") + SizeOf("base.qb"));
  EXPECT_EQ(SizeNow("ui"), SizeOf("ui.qb") + SizeOf("base.qb"));  // by label
  EXPECT_EQ(SizeNow("Song"), SizeOf("music.qb"));
  // A key that matches nothing has size 0 and is not an error.
  EXPECT_EQ(SizeNow("unknown"), 0);
  // The file is placed after the catalog was opened, yet the next size leaves it out: the folder
  // is looked at again for each request.
  fs::copy_file(Remote() / "base.qb", Local() / "base.qb");
  EXPECT_EQ(SizeNow("Panel"), SizeOf("ui.qb"));

  const auto locators = F().ResourceLocators();
  ASSERT_EQ(locators.size(), 1u);
  EXPECT_EQ(locators[0].locatorId, "remote-main");
  // Addresses come first in catalog order and labels follow, so "ui" stands after "Song" although
  // its asset was added earlier.
  EXPECT_EQ(locators[0].keys, (std::vector<std::string>{"Shared", "Panel", "Song", "ui"}));
}

TEST_F(AddressDownloadTest, DownloadReportsProgressThenLeavesLoadableBundles) {
  // A small amount per frame stretches the transfer over many frames, so that progress can be
  // watched between them.
  OpenLocal(MakeCatalog(), 16);
  auto op = F().DownloadDependenciesAsync("Panel");
  const std::int64_t total = SizeOf("ui.qb") + SizeOf("base.qb");
  // The total is known as soon as the call returns, before a frame has run and while the status is
  // still None.
  EXPECT_EQ(op.TotalBytes(), total);
  EXPECT_FALSE(op.IsDone());
  EXPECT_EQ(op.Status(), DownloadStatus::None);
  float last = 0.0f;
  int frames = 0;
  // The frame limit turns a download that never ends into a failed status check below instead of a
  // hang.
  while (!op.IsDone() && frames < 10000) {
    Frames(1);
    ++frames;
    EXPECT_GE(op.PercentComplete(), last);
    last = op.PercentComplete();
  }
  ASSERT_EQ(op.Status(), DownloadStatus::Succeeded) << op.Error();
  EXPECT_GT(frames, 4);  // 16 bytes a frame: seen part-way
  EXPECT_FLOAT_EQ(op.PercentComplete(), 1.0f);
  EXPECT_EQ(ReadFile(Local() / "base.qb"), ReadFile(Remote() / "base.qb"));
  EXPECT_EQ(ReadFile(Local() / "ui.qb"), ReadFile(Remote() / "ui.qb"));
  // "music" is neither asked for nor a dependency of "ui", so it must not be fetched.
  EXPECT_FALSE(fs::exists(Local() / "music.qb"));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(SizeNow("Panel"), 0);
  // The catalog is not opened again: a bundle downloaded under the open catalog can be loaded
  // straight away.
  const auto panel = F().LoadAssetAsync<TextAsset>("Panel").WaitForCompletion();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Text(), "panel text");
}

TEST_F(AddressDownloadTest, NothingMissingSucceedsWithoutTheRemote) {
  OpenLocal(MakeCatalog());
  // Has to follow OpenLocal, which sets a remote. With nothing to fetch the missing store does not
  // matter, whereas the "no remote store" case below fails because bundles are needed.
  F().SetRemote(nullptr);
  fs::copy_file(Remote() / "music.qb", Local() / "music.qb");
  auto op = F().DownloadDependenciesAsync("Song");
  Frames(1);
  EXPECT_EQ(op.Status(), DownloadStatus::Succeeded);
  EXPECT_EQ(op.TotalBytes(), 0);
}

// Each download fails in a later frame, is logged, writes nothing and leaves
// a bundle already in the folder as it was.
TEST_F(AddressDownloadTest, FailedDownloadsWriteNothing) {
  // `edit` spoils the catalog before it is written, while `after` changes the world once the
  // folder is open. Removing base.qb has to wait until then, because MakeCatalog reads that file.
  const struct {
    const char* what;
    std::function<void(std::vector<CatalogBundle>&)> edit;
    std::function<void(AddressDownloadTest&)> after;
    const char* logged;
  } cases[] = {
      {"remote file missing", {}, [](AddressDownloadTest& t) { fs::remove(t.Remote() / "base.qb"); }, "cannot read"},
      {"size differs", [](auto& b) { b[0].size += 1; }, {}, "bytes, the catalog lists"},
      {"md5 differs", [](auto& b) { b[0].md5 = std::string(32, '0'); }, {}, "MD5"},
      {"file name with a space", [](auto& b) { b[0].file = "base .qb"; }, {}, "file name"},
      {"no remote store", {}, [](AddressDownloadTest& t) { t.F().SetRemote(nullptr); }, "no remote bundle store"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so each round rebuilds its state. base.qb is written anew
    // because the first case deletes it, and the local folder is emptied so that no file from an
    // earlier round can satisfy or break a check.
    F().Reset();
    fs::remove_all(Local());
    fs::create_directories(Local());
    fs::remove(Remote() / "base.qb");
    WriteBundle("base.qb", "Shared", "shared text");
    // This bundle is not in the catalog; its content shows whether a failed download touches other
    // files in the folder.
    std::ofstream(Local() / "keep.qb", std::ios::binary) << "kept";
    OpenLocal(MakeCatalog(c.edit));
    if (c.after) c.after(*this);
    // Cleared here so that a matching log line can come only from this case.
    Logs().Clear();
    auto op = F().DownloadDependenciesAsync("Panel");
    // Even a failure that could be known at once, such as having no store, is not reported before
    // a frame has run.
    EXPECT_FALSE(op.IsDone()) << c.what;
    Frames(3);
    EXPECT_EQ(op.Status(), DownloadStatus::Failed) << c.what;
    EXPECT_NE(op.Error().find(c.logged), std::string::npos) << c.what << ": " << op.Error();
    EXPECT_TRUE(Logs().Contains(engine::LogType::Error, c.logged)) << c.what;
    EXPECT_FALSE(fs::exists(Local() / "base.qb")) << c.what;
    EXPECT_FALSE(fs::exists(Local() / "ui.qb")) << c.what;  // the first failure ends the download
    EXPECT_EQ(ReadFile(Local() / "keep.qb"), "kept") << c.what;
    EXPECT_TRUE(Leftovers().empty()) << c.what;
  }
}

TEST_F(AddressDownloadTest, MemorySourceCannotBeDownloadedInto) {
  auto catalog = MakeCatalog();
  // The source lives in memory, so there is a catalog and a remote but no folder to write into.
  // The refusal arrives through the operation and is not thrown by the call.
  F().Open(catalog, std::make_shared<MemoryBundleSource>());
  F().SetRemote(std::make_shared<FolderBundleStore>(Remote().string()));
  auto op = F().DownloadDependenciesAsync("Song");
  Frames(1);
  EXPECT_EQ(op.Status(), DownloadStatus::Failed);
  EXPECT_NE(op.Error().find("not a folder"), std::string::npos);
}

TEST_F(AddressDownloadTest, DownloadOverHttpFromTheLoopbackServer) {
  qel::testing::LoopbackServer server;
  server.Reply("/cdn/base.qb", 200, ReadFile(Remote() / "base.qb"), "application/octet-stream");
  server.Reply("/cdn/ui.qb", 200, ReadFile(Remote() / "ui.qb"), "application/octet-stream");
  server.Reply("/cdn/music.qb", 404, "not here");
  server.Start();
  OpenLocal(MakeCatalog());
  // The store adds the bundle's file name to this base, so "/cdn/" and "base.qb" must meet the
  // path registered above, "/cdn/base.qb".
  F().SetRemote(std::make_shared<HttpBundleStore>(server.Url("/cdn/")));

  auto ok = F().DownloadDependenciesAsync("Panel");
  // Pumps until done instead of running a fixed number of frames, because the time a reply takes
  // over a socket is not tied to frames.
  ASSERT_TRUE(qel::testing::PumpUntil([&] { return ok.IsDone(); }));
  ASSERT_EQ(ok.Status(), DownloadStatus::Succeeded) << ok.Error();
  EXPECT_EQ(ReadFile(Local() / "ui.qb"), ReadFile(Remote() / "ui.qb"));
  EXPECT_EQ(server.RequestCount("/cdn/base.qb"), 1);

  auto missing = F().DownloadDependenciesAsync("Song");
  ASSERT_TRUE(qel::testing::PumpUntil([&] { return missing.IsDone(); }));
  EXPECT_EQ(missing.Status(), DownloadStatus::Failed);
  EXPECT_NE(missing.Error().find("HTTP status 404"), std::string::npos) << missing.Error();
  EXPECT_FALSE(fs::exists(Local() / "music.qb"));
}

// Needs no remote or local folder: the content comes from memory or from the installed folder, and
// the facility is reset around each test.
class LoadEveryAssetTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddressFacility::Instance().Reset();
  }
  void TearDown() override {
    AddressFacility::Instance().Reset();
    EngineTest::TearDown();
  }
  AddressFacility& F() { return AddressFacility::Instance(); }
};

TEST_F(LoadEveryAssetTest, CallsBackOncePerAssetInCatalogOrderInALaterFrame) {
  // The texture sits between the two texts under the same key. It does not match TextAsset, so it
  // gets neither a callback nor a null in its place.
  MemoryContent()
      .AddText("shared", "first", "a")
      .Add("shared", AssetType::Texture, {1}, "images")
      .AddText("shared", "second", "b")
      .Open();
  std::vector<std::string> texts;
  auto op = F().LoadAssetsAsync<TextAsset>("shared", [&](Ref<TextAsset> t) { texts.emplace_back(t->Text()); });
  EXPECT_TRUE(texts.empty());
  EXPECT_FALSE(op.IsDone());
  Frames(1);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(op.Status(), OperationStatus::Succeeded);

  // Nothing there is still an answer, so the caller is not left waiting.
  std::vector<bool> answers;
  auto none = F().LoadAssetsAsync<TextAsset>("nowhere", [&](Ref<TextAsset> t) { answers.push_back(bool(t)); });
  Frames(1);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(none.Status(), OperationStatus::Succeeded);
  // Further frames show that the single null answer is not repeated.
  Frames(2);
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(LoadEveryAssetTest, AFailingCallbackDoesNotStopTheOthers) {
  MemoryContent().AddText("x", "1", "a").AddText("x", "2", "b").Open();
  int calls = 0;
  // Throws on both calls. The count of 2 shows that the second asset still arrives, and the
  // operation succeeds because the loading itself did not fail.
  auto op = F().LoadAssetsAsync<TextAsset>("x", [&](Ref<TextAsset>) {
    ++calls;
    throw std::runtime_error("caller bug");
  });
  Frames(1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(op.Status(), OperationStatus::Succeeded);
  EXPECT_TRUE(Logs().Contains("caller bug"));
}

// An asset that cannot be loaded is answered with null in its place; the
// assets around it still arrive, each exactly once.
TEST_F(LoadEveryAssetTest, AnAssetThatCannotBeLoadedIsLoggedAndAnsweredWithNull) {
  const struct {
    const char* name;
    std::vector<std::string> present;  // bundles the source holds of a, b, c
    std::vector<std::string> expected;
  } cases[] = {
      {"middle missing", {"a", "c"}, {"1", "null", "3"}},
      {"first missing", {"b", "c"}, {"null", "2", "3"}},
      {"all missing", {}, {"null", "null", "null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Logs().Clear();
    // Used for its catalog alone, which lists bundles a, b and c. The source opened below holds
    // just the bundles in `present`, so the others are listed but cannot be loaded.
    auto content = MemoryContent().AddText("x", "1", "a").AddText("x", "2", "b").AddText("x", "3", "c");
    auto source = std::make_shared<MemoryBundleSource>();
    const std::map<std::string, std::string> texts = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    for (const auto& name : c.present) {
      engine::BundleWriter w;
      w.Add("x", AssetType::Text, std::string_view(texts.at(name)));
      source->Add(name, engine::Bundle::LoadFromMemory(name, w.Bytes()));
    }
    F().Open(content.Catalog(), source);
    std::vector<std::string> got;
    auto op = F().LoadAssetsAsync<TextAsset>("x", [&](Ref<TextAsset> t) { got.emplace_back(t ? t->Text() : "null"); });
    Frames(2);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(op.Status(), OperationStatus::Failed);
    // One error is logged for each bundle that is absent: with a and c present, 3 - 2 = 1.
    EXPECT_EQ(Logs().Count("load of every asset at \"x\" failed"),
              static_cast<int>(3 - c.present.size()));
  }

  // A catalog closed between the start and the load: one null, logged.
  MemoryContent().AddText("y", "1").Open();
  std::vector<bool> answers;
  auto op = F().LoadAssetsAsync<TextAsset>("y", [&](Ref<TextAsset> t) { answers.push_back(bool(t)); });
  // Closes the catalog before a frame has run, so the pending load finds none when its turn comes.
  F().Reset();
  Frames(2);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(op.Status(), OperationStatus::Failed);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "load of every asset at \"y\" failed"));
}

TEST_F(LoadEveryAssetTest, StartingWithoutAnyCatalogThrows) {
  // Thrown by the call itself, unlike LoadAssetAsync, which returns an operation that fails later.
  EXPECT_THROW(F().LoadAssetsAsync<TextAsset>("x", {}), AddressError);
}

TEST_F(LoadEveryAssetTest, InitialisationOpensTheInstalledFolderInALaterFrame) {
  // Nothing is installed yet, so the task faults. The second attempt below succeeds, which shows
  // that a failed initialisation does not block a later one.
  auto failed = F().InitializeAsync();
  Frames(1);
  ASSERT_TRUE(failed.IsFaulted());
  EXPECT_THROW(failed.Result(), AddressError);
  EXPECT_TRUE(F().ResourceLocators().empty());

  MemoryContent content;
  content.AddText("a", "x");
  const std::string folder = AddressFacility::InstalledFolder();
  fs::create_directories(folder);
  // Only the catalog is written, without its bundle file: opening a folder does not need the
  // bundles to be present.
  engine::BundleWriter::WriteFileAtomically(folder + "/catalog", content.Catalog().ToBundleBytes());
  auto init = F().InitializeAsync();
  EXPECT_FALSE(init.IsDone());
  Frames(1);
  ASSERT_TRUE(init.IsCompletedSuccessfully());
  ASSERT_EQ(F().ResourceLocators().size(), 1u);
  EXPECT_EQ(F().ResourceLocators()[0].keys, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace qel::address
