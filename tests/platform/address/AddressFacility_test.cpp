/*
 * Exercises loading one asset by address, both by waiting synchronously and through a task.
 * Content comes either from a folder written to disk or from memory, and is opened in the shared
 * AddressFacility instance before the load starts. An operation can be finished at once by waiting
 * on it, while its task settles only when a frame runs. An address without a matching asset
 * succeeds with null; a missing catalog, a missing or damaged bundle, or a catalog that disagrees
 * with its bundle gives an AddressError.
 */
#include "platform/address/AddressFacility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/address/MemoryContent.h"
#include "support/EngineFixture.h"

namespace qel::address {
namespace {

using engine::AssetType;
using engine::Ref;
using engine::TextAsset;
using Bytes = std::vector<std::uint8_t>;

// Bytes no text decoder would leave alone: a BOM, CR LF, a zero, invalid UTF-8.
const Bytes kRawBytes = {0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 0x00, 0xFF, 0xC3, 'z'};

// The facility is one instance for the whole process, so it is reset on both sides of a test: a
// catalog left open would hide the fallback to the installed folder that some tests depend on.
class AddressFacilityTest : public qel::testing::EngineTest {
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

  // A folder with two bundle files and their catalog.
  void WriteFolder() {
    // Calling this again replaces the files, which DamagedOrInconsistentContentIsAnError uses to
    // repair a bundle it has overwritten.
    engine::BundleWriter config;
    config.Add("table", AssetType::Text, kRawBytes);
    config.Add("other", AssetType::Text, std::string_view("second"));
    config.WriteFile((_dir.Path() / "config.qb").string());
    engine::BundleWriter images;
    // Stored as a text while the catalog below lists "Icon" as a texture, so that the two disagree
    // on purpose. "Gone" is listed for this bundle too but never added to it.
    images.Add("Icon", AssetType::Text, std::string_view("stored as text"));
    images.WriteFile((_dir.Path() / "images.qb").string());

    AddressCatalog c;
    // The size of 1 is not the file's real length. Loads from this folder succeed all the same, so
    // the listed size plays no part in them.
    c.AddBundle({.name = "config", .file = "config.qb", .size = 1, .md5 = {}, .dependencies = {}});
    c.AddBundle({.name = "images", .file = "images.qb", .size = 1, .md5 = {}, .dependencies = {}});
    c.AddAsset({.address = "ConfigBytes/Table", .bundle = "config", .asset = "table", .type = AssetType::Text,
                .labels = {}});
    c.AddAsset({.address = "Other", .bundle = "config", .asset = "other", .type = AssetType::Text, .labels = {}});
    c.AddAsset({.address = "Icon", .bundle = "images", .asset = "Icon", .type = AssetType::Texture, .labels = {}});
    c.AddAsset({.address = "Gone", .bundle = "images", .asset = "Gone", .type = AssetType::Text, .labels = {}});
    engine::BundleWriter::WriteFileAtomically((_dir.Path() / "catalog").string(), c.ToBundleBytes());
  }
};

// Copies the bytes into a vector so that they can be compared with ==. The reference must not be
// null, as it is dereferenced without a check.
Bytes BytesOf(const Ref<TextAsset>& t) { return Bytes(t->Bytes().begin(), t->Bytes().end()); }

TEST_F(AddressFacilityTest, SynchronousLoadGivesTheRawBytesUntouched) {
  WriteFolder();
  F().OpenFolder(_dir.Str());
  auto op = F().LoadAssetAsync<TextAsset>("ConfigBytes/Table");
  EXPECT_FALSE(op.IsDone());
  // No frame has run since the load started: waiting finishes the work inside this call.
  const Ref<TextAsset> asset = op.WaitForCompletion();
  ASSERT_TRUE(asset);
  EXPECT_EQ(BytesOf(asset), kRawBytes);
  EXPECT_EQ(op.Status(), OperationStatus::Succeeded);
  EXPECT_TRUE(op.Result() == asset);
}

TEST_F(AddressFacilityTest, TaskCompletesOnTheMainThreadInALaterFrame) {
  MemoryContent().AddText("a", kRawBytes).Open();
  auto task = F().LoadAssetAsync<TextAsset>("a").GetTask();
  EXPECT_FALSE(task.IsDone());
  const auto startFrame = E().FrameCount();
  std::uint64_t doneFrame = 0;
  bool onMain = false;
  // Records the frame and thread in which the continuation runs, so that the checks below see when
  // the task completed and not merely that it did.
  task.Then([&](const auto&) {
    doneFrame = E().FrameCount();
    onMain = E().IsMainThread();
  });
  Frames(1);
  ASSERT_TRUE(task.IsCompletedSuccessfully());
  EXPECT_GT(doneFrame, startFrame);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(BytesOf(task.Result()), kRawBytes);
}

TEST_F(AddressFacilityTest, TaskAskedForAfterASynchronousWaitStillWaitsForTheFrame) {
  MemoryContent().AddText("a", "x").Open();
  auto op = F().LoadAssetAsync<TextAsset>("a");
  ASSERT_TRUE(op.WaitForCompletion());
  // The operation already has its result, but the first task taken from it is still settled by a
  // frame. A caller's continuation therefore never depends on whether someone waited first.
  auto task = op.GetTask();
  EXPECT_FALSE(task.IsDone());
  Frames(1);
  EXPECT_TRUE(task.IsCompletedSuccessfully());
  EXPECT_TRUE(op.GetTask().IsCompletedSuccessfully());  // settled: at once
}

// "No asset" is a success with null; the address is asked again every time.
TEST_F(AddressFacilityTest, NothingAtTheAddressIsANullResultNotAnError) {
  MemoryContent().Add("icon", AssetType::Texture, {1, 2, 3}).AddText("t", "text").Open();
  // "T" differs from the stored "t" only in case, so addresses are case-sensitive. The empty
  // address is treated like any other that matches nothing.
  for (const char* address : {"nowhere", "", "T", "icon"}) {  // "icon" holds no text asset
    auto op = F().LoadAssetAsync<TextAsset>(address);
    // Taken before the wait, so one operation is checked along both paths.
    auto task = op.GetTask();
    EXPECT_FALSE(op.WaitForCompletion()) << address;
    EXPECT_EQ(op.Status(), OperationStatus::Succeeded) << address;
    Frames(1);
    ASSERT_TRUE(task.IsCompletedSuccessfully()) << address;
    EXPECT_FALSE(task.Result()) << address;
  }
}

TEST_F(AddressFacilityTest, AnyAssetKindAndTheFirstOfSeveralAtOneAddress) {
  MemoryContent()
      .Add("shared", AssetType::Texture, {1}, "images")
      .AddText("shared", "first text", "a")
      .AddText("shared", "second text", "b")
      .Open();
  // The requested type filters the entries: the texture listed first is passed over, and of the
  // two texts the one added first wins.
  const auto text = F().LoadAssetAsync<TextAsset>("shared").WaitForCompletion();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "first text");
  // The texture's payload is no PNG image, so as any kind the first entry fails.
  EXPECT_THROW(F().LoadAssetAsync<engine::Asset>("shared").WaitForCompletion(), AddressError);
}

// Each of these is a load that went wrong; each fails both ways with AddressError.
TEST_F(AddressFacilityTest, FailuresAreErrorsBothWays) {
  WriteFolder();
  // Removed after the catalog was written, so "Icon" is still listed and the failure comes from
  // the file.
  std::filesystem::remove(_dir.Path() / "images.qb");
  const struct {
    const char* what;
    const char* address;
    bool open;
  } cases[] = {
      {"no catalog open, none installed", "ConfigBytes/Table", false},
      {"bundle file missing", "Icon", true},
  };
  for (const auto& c : cases) {
    // Reset leaves no catalog open. In the first case the load then turns to the installed folder,
    // finds nothing there either, and fails.
    F().Reset();
    if (c.open) F().OpenFolder(_dir.Str());
    auto op = F().LoadAssetAsync<engine::Asset>(c.address);
    auto task = op.GetTask();
    EXPECT_THROW(op.WaitForCompletion(), AddressError) << c.what;
    EXPECT_EQ(op.Status(), OperationStatus::Failed) << c.what;
    Frames(1);
    ASSERT_TRUE(task.IsFaulted()) << c.what;
    EXPECT_THROW(task.Result(), AddressError) << c.what;
  }
}

TEST_F(AddressFacilityTest, DamagedOrInconsistentContentIsAnError) {
  WriteFolder();
  // Garbage where the images bundle should be.
  std::ofstream(_dir.Path() / "images.qb", std::ios::binary | std::ios::trunc) << "not a bundle at all";
  F().OpenFolder(_dir.Str());
  EXPECT_THROW(F().LoadAssetAsync<engine::Asset>("Icon").WaitForCompletion(), AddressError);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "images.qb"));

  // Restores a readable images.qb, so the next two failures come from the catalog's entries and
  // not from the garbage written above.
  WriteFolder();
  F().OpenFolder(_dir.Str());
  // Listed, but not in the bundle.
  EXPECT_THROW(F().LoadAssetAsync<TextAsset>("Gone").WaitForCompletion(), AddressError);
  // Listed as an image, stored as a text.
  EXPECT_THROW(F().LoadAssetAsync<engine::Texture>("Icon").WaitForCompletion(), AddressError);
}

TEST_F(AddressFacilityTest, NothingLoadedIsReleased) {
  WriteFolder();
  F().OpenFolder(_dir.Str());
  // Loaded before the file is deleted; what follows can therefore only be served from the bundle
  // in memory.
  const auto first = F().LoadAssetAsync<TextAsset>("ConfigBytes/Table").WaitForCompletion();
  // The bundle stays loaded: its file may go, and its other assets still load.
  std::filesystem::remove(_dir.Path() / "config.qb");
  // Compares references and not content: a second load gives the same asset object.
  EXPECT_TRUE(F().LoadAssetAsync<TextAsset>("ConfigBytes/Table").WaitForCompletion() == first);
  const auto other = F().LoadAssetAsync<TextAsset>("Other").WaitForCompletion();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Text(), "second");
  // A catalog opened later leaves what was loaded usable.
  MemoryContent().AddText("x", "y").Open();
  EXPECT_TRUE(first);
  EXPECT_EQ(BytesOf(first), kRawBytes);
}

TEST_F(AddressFacilityTest, WithNoCatalogOpenTheInstalledBundlesAreOpened) {
  const std::string installed = engine::Device::PersistentDataPath() + "/Bundles";
  std::filesystem::create_directories(installed);
  engine::BundleWriter content;
  content.Add("t", AssetType::Text, std::string_view("installed"));
  // The file has no extension. That is enough, because the bundle is found through the `file`
  // field of its catalog entry.
  content.WriteFile(installed + "/content");
  AddressCatalog c;
  c.AddBundle({.name = "content", .file = "content", .size = 1, .md5 = {}, .dependencies = {}});
  c.AddAsset({.address = "T", .bundle = "content", .asset = "t", .type = AssetType::Text, .labels = {}});
  engine::BundleWriter::WriteFileAtomically(installed + "/catalog", c.ToBundleBytes());

  EXPECT_EQ(AddressFacility::InstalledFolder(), installed);
  // No folder was opened by the test, so this load has to open the installed one itself, and it
  // stays open afterwards.
  const auto t = F().LoadAssetAsync<TextAsset>("T").WaitForCompletion();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Text(), "installed");
  EXPECT_TRUE(F().IsOpen());
}

TEST_F(AddressFacilityTest, OpenFolderWithoutACatalogKeepsTheOpenOne) {
  MemoryContent().AddText("kept", "k").Open();
  // The test folder has no catalog because WriteFolder was not called. The failed open must throw
  // before it disturbs the catalog already in use.
  EXPECT_THROW(F().OpenFolder(_dir.Str()), CatalogError);
  EXPECT_TRUE(F().LoadAssetAsync<TextAsset>("kept").WaitForCompletion());
}

}  // namespace
}  // namespace qel::address
