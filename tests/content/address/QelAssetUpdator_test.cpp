#include "content/address/QelAssetUpdator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/address/QelAssetUpdateUI.h"
#include "platform/address/AddressFacility.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Ui.h"
#include "support/EngineFixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using address::AddressFacility;
using engine::AssetType;

struct Key {
  std::string name;
  std::int64_t size;
};

// Keys each in a bundle of their own of the given size, listed in a catalog in
// the installed folder; the remote folder holds the bundle files and hands out
// 150 bytes a frame.
class QelAssetUpdatorTest : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddressFacility::Instance().Reset();
    fs::create_directories(Remote());
  }
  void TearDown() override {
    AddressFacility::Instance().Reset();
    EngineTest::TearDown();
  }
  fs::path Remote() const { return _dir.Path() / "remote"; }
  fs::path Local() const { return AddressFacility::InstalledFolder(); }

  void Content(const std::vector<Key>& keys) {
    address::AddressCatalog c;
    for (const Key& k : keys) {
      c.AddBundle({.name = k.name, .file = k.name + ".qb", .size = k.size, .md5 = {}, .dependencies = {}});
      c.AddAsset({.address = k.name, .bundle = k.name, .asset = k.name, .type = AssetType::Text, .labels = {}});
      std::ofstream(Remote() / (k.name + ".qb"), std::ios::binary) << std::string(static_cast<std::size_t>(k.size), 'x');
    }
    fs::create_directories(Local());
    engine::BundleWriter::WriteFileAtomically((fs::path(Local()) / "catalog").string(), c.ToBundleBytes());
    AddressFacility::Instance().SetRemote(std::make_shared<address::FolderBundleStore>(Remote().string(), 150));
  }

  // A progress view placed in the scene with its image at `fill`.
  engine::Ref<engine::Image> PlaceView(bool withImage = true, float fill = 0.5f) {
    auto obj = engine::SceneObject::Create("AssetUpdateView");
    auto view = obj->AddComponent<QelAssetUpdateUI>();
    if (!withImage) return {};
    auto image = obj->AddComponent<engine::Image>();
    image->SetFillAmount(fill);
    view->mProgressImage = image;
    return image;
  }

  // Steps until the run ended; the fill after each frame, repeats dropped.
  std::vector<float> Run(const engine::Ref<engine::Image>& image) {
    std::vector<float> fills;
    for (int i = 0; i < 600 && !Ended(); ++i) {
      Frames(1);
      if (image && (fills.empty() || fills.back() != image->FillAmount())) fills.push_back(image->FillAmount());
    }
    EXPECT_TRUE(Ended());
    return fills;
  }
  bool Ended() const {
    return _log->Contains("Update Complete") || _log->Contains("Download Faild");
  }
  QelAssetUpdator& U() { return *QelAssetUpdator::Inst(); }
};

TEST_F(QelAssetUpdatorTest, ReportsEachKeyAndCompletes) {
  Content({{"small", 100}, {"large", 300}});
  const auto image = PlaceView(true, 0.9f);
  int done = 0;
  U().UpdateAssets([&] { ++done; });
  Frames(17);  // the routine first waits 0.3 s
  EXPECT_FALSE(Logs().Contains("Key: "));
  const auto fills = Run(image);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "Key: small  downloadSize: 100"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "Key: large  downloadSize: 300"));
  // 0/400 at the start, 100/400 after the first key, 250/400 with the second
  // half done, 400/400 after it, then completion.
  EXPECT_EQ(fills, (std::vector<float>{0.9f, 0.0f, 0.25f, 0.625f, 1.0f}));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Logs().Count("Update Complete"), 1);
  EXPECT_EQ(fs::file_size(fs::path(Local()) / "large.qb"), 300u);
}

TEST_F(QelAssetUpdatorTest, NothingToDownloadCompletesWithoutProgress) {
  Content({{"a", 100}, {"b", 300}});
  fs::copy_file(Remote() / "a.qb", fs::path(Local()) / "a.qb");
  fs::copy_file(Remote() / "b.qb", fs::path(Local()) / "b.qb");
  const auto image = PlaceView(true, 0.3f);
  int done = 0;
  U().UpdateAssets([&] { ++done; });
  const auto fills = Run(image);
  EXPECT_EQ(Logs().Count("Key: a  downloadSize: 0"), 1);
  EXPECT_EQ(Logs().Count("Key: b  downloadSize: 0"), 1);
  EXPECT_EQ(fills, (std::vector<float>{0.3f, 1.0f}));  // only the completion
  EXPECT_EQ(done, 1);
}

TEST_F(QelAssetUpdatorTest, TryUpdateCallsTheStoredCallbackAgain) {
  Content({{"a", 100}});
  int done = 0;
  U().UpdateAssets([&] { ++done; });
  Run({});
  ASSERT_EQ(done, 1);
  Logs().Clear();
  U().TryUpdate();
  Run({});
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(Logs().Contains("Key: a  downloadSize: 0"));  // downloaded the first time
}

TEST_F(QelAssetUpdatorTest, AFailedKeyEndsTheRunWithoutCompletion) {
  Content({{"a", 100}, {"b", 300}, {"c", 200}});
  fs::remove(Remote() / "b.qb");
  const auto image = PlaceView();
  int done = 0;
  U().UpdateAssets([&] { ++done; });
  const auto fills = Run(image);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "Download Faild"));
  Frames(30);
  EXPECT_FALSE(Logs().Contains("Update Complete"));
  EXPECT_EQ(done, 0);
  ASSERT_FALSE(fills.empty());
  EXPECT_FLOAT_EQ(fills.back(), 100.0f / 600.0f);  // the last report stays
  EXPECT_TRUE(fs::exists(fs::path(Local()) / "a.qb"));
  EXPECT_FALSE(fs::exists(fs::path(Local()) / "b.qb"));
  EXPECT_FALSE(fs::exists(fs::path(Local()) / "c.qb"));
}

// Without a live view (none, destroyed, or one without an image) the run
// still logs and calls back.
TEST_F(QelAssetUpdatorTest, WorksWithoutAUsableView) {
  for (int variant = 0; variant < 3; ++variant) {
    AddressFacility::Instance().Reset();
    fs::remove_all(Local());
    Content({{"a", 100}});
    if (variant == 1) {
      PlaceView();
      engine::Destroy(QelSingleton<QelAssetUpdateUI>::GetInstance()->GetSceneObject());
    }
    if (variant == 2) PlaceView(false);
    Logs().Clear();
    int done = 0;
    U().UpdateAssets([&] { ++done; });
    Run({});
    EXPECT_EQ(done, 1) << variant;
    EXPECT_TRUE(Logs().Contains("Update Complete")) << variant;
  }
}

// With no catalog anywhere there is nothing to update from: a failure, not a completion.
TEST_F(QelAssetUpdatorTest, InitialisationFailureIsNotReportedAsComplete) {
  int done = 0;
  U().UpdateAssets([&] { ++done; });
  Run({});
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "content initialisation failed"));
  EXPECT_TRUE(Logs().Contains("Download Faild"));
  EXPECT_FALSE(Logs().Contains("Update Complete"));
  EXPECT_EQ(done, 0);
}

// Holds no bundle; asking whether it holds the bundle `broken` fails.
class FailingLookupSource final : public address::BundleSource {
 public:
  explicit FailingLookupSource(std::string broken) : _broken(std::move(broken)) {}
  engine::Ref<engine::Asset> LoadAsset(const address::CatalogBundle& bundle, std::string_view) override {
    throw address::AddressError("no bundle " + bundle.name);
  }
  bool HasBundle(const address::CatalogBundle& bundle) const override {
    if (bundle.name == _broken) throw address::AddressError("bundle store unreadable");
    return false;
  }

 private:
  std::string _broken;
};

// A size that cannot be learnt may hide a needed download: the run fails at
// once, before any download, wherever the key stands.
TEST_F(QelAssetUpdatorTest, AFailedSizeQueryEndsTheRunAsAFailure) {
  for (const char* broken : {"a", "b"}) {
    SCOPED_TRACE(broken);
    AddressFacility::Instance().Reset();
    fs::remove_all(Local());
    Content({{"a", 100}, {"b", 300}});
    AddressFacility::Instance().Open(address::AddressCatalog::ReadBundleFile((fs::path(Local()) / "catalog").string()),
                                     std::make_shared<FailingLookupSource>(broken));
    AddressFacility::Instance().SetRemote(std::make_shared<address::FolderBundleStore>(Remote().string(), 150));
    Logs().Clear();
    const auto image = PlaceView(true, 0.5f);
    int done = 0;
    U().UpdateAssets([&] { ++done; });
    Run(image);
    Frames(30);
    EXPECT_TRUE(Logs().Contains(engine::LogType::Error,
                                std::string("download size of \"") + broken + "\" unknown: bundle store unreadable"));
    EXPECT_EQ(Logs().Count("Download Faild"), 1);
    EXPECT_FALSE(Logs().Contains("Update Complete"));
    EXPECT_EQ(done, 0);
    EXPECT_FLOAT_EQ(image->FillAmount(), 0.5f);  // no progress was reported
    EXPECT_FALSE(fs::exists(fs::path(Local()) / "a.qb"));
    EXPECT_FALSE(fs::exists(fs::path(Local()) / "b.qb"));
    engine::Destroy(QelSingleton<QelAssetUpdateUI>::GetInstance()->GetSceneObject());
    Frames(1);
  }
}

class QelAssetUpdateUITest : public qel::testing::EngineTest {};

TEST_F(QelAssetUpdateUITest, FillIsTheClampedRatio) {
  auto obj = engine::SceneObject::Create("v");
  auto view = obj->AddComponent<QelAssetUpdateUI>();
  view->UpdateProgress(1, 2);  // no image: nothing
  view->OnUpdateComplete();
  auto image = obj->AddComponent<engine::Image>();
  view->mProgressImage = image;
  const struct {
    std::int64_t done, need;
    float fill;
  } cases[] = {{250, 400, 0.625f}, {0, 400, 0.0f}, {500, 400, 1.0f}, {-5, 400, 0.0f}, {0, 0, 0.0f}};
  for (const auto& c : cases) {
    image->SetFillAmount(0.5f);
    view->UpdateProgress(c.done, c.need);
    EXPECT_FLOAT_EQ(image->FillAmount(), c.fill) << c.done << "/" << c.need;
  }
  view->OnDownloadFaild();
  EXPECT_FLOAT_EQ(image->FillAmount(), 0.0f);
  view->OnUpdateComplete();
  EXPECT_FLOAT_EQ(image->FillAmount(), 1.0f);
}

}  // namespace
}  // namespace qel
