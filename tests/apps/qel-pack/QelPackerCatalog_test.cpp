// The packer's content catalog: bundles marked "catalog" put their assets at their
// asset paths, the catalog bundle is shipped like any bundle, and the packed
// sample game loads both configuration tables by address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "config/QelGameConfigTables.h"
#include "config/TableFiles.h"
#include "apps/qel-pack/QelPacker.h"
#include "core/QelUtils.h"
#include "platform/address/AddressFacility.h"
#include "support/EngineFixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using address::AddressCatalog;
using address::AddressFacility;

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

class PackerCatalog : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    AddressFacility::Instance().Reset();
    GameConfigTable::ResetForTest();
    LanguageConfigTable::ResetForTest();
    content = _dir.Path() / "content";
    WriteBytes(content / "ConfigBytes" / "LanguageConfig.bytes",
               BuildLanguageConfigFile({{.ID = 7, .Chinese = "七", .English = "seven"}}));
    WriteBytes(content / "ConfigBytes" / "GameConfig.bytes", BuildGameConfigFile({GameConfigRow{}}));
    WriteText(content / "Data" / "Note.txt", "not in the catalog");
  }
  void TearDown() override {
    AddressFacility::Instance().Reset();
    EngineTest::TearDown();
  }

  QelPackResult Pack(const std::string& bundlesJson) {
    const fs::path layout = _dir.Path() / "layout.json";
    WriteText(layout, R"({"game": "g", "version": "1.0.0", "bundles": )" + bundlesJson + "}");
    QelPackOptions options;
    options.contentDir = content.string();
    options.layoutFile = layout.string();
    options.packagedDir = (_dir.Path() / "out").string();
    return QelPacker::Pack(options);
  }
  fs::path Bundles() const { return _dir.Path() / "out" / "Bundles"; }

  fs::path content;
};

TEST_F(PackerCatalog, MarkedBundlesAreListedAndTheCatalogShipsLikeABundle) {
  const auto result = Pack(R"([{"name": "data", "assets": ["Data/"]},
                               {"name": "config", "assets": ["ConfigBytes/"], "catalog": true,
                                "dependencies": ["data"]}])");
  const auto catalog = AddressCatalog::ReadBundleFile((Bundles() / "catalog").string());
  EXPECT_EQ(catalog.Keys(), (std::vector<std::string>{"ConfigBytes/GameConfig", "ConfigBytes/LanguageConfig"}));
  ASSERT_EQ(catalog.Bundles().size(), 2u);
  for (const auto& b : catalog.Bundles()) {
    EXPECT_EQ(b.md5, QelUtils::GetMD5HashFromFile((Bundles() / b.file).string())) << b.name;
    EXPECT_EQ(b.size, static_cast<std::int64_t>(fs::file_size(Bundles() / b.file))) << b.name;
  }
  EXPECT_EQ(catalog.FindBundle("config")->dependencies, std::vector<std::string>{"data"});

  const auto& listed = result.versionInfo.BundleList();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().bundle_name, "Bundles/catalog");
  EXPECT_EQ(listed.back().md5, QelUtils::GetMD5HashFromFile((Bundles() / "catalog").string()));

  AddressFacility::Instance().OpenFolder(Bundles().string());
  auto task = QelGameConfigTables::InitTables();
  ASSERT_TRUE(E().StepUntil([&] { return task.IsDone(); }, 1.0 / 60, 1000));
  ASSERT_TRUE(task.IsCompletedSuccessfully());
  EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(7), "七");
  // Only marked bundles give addresses.
  EXPECT_FALSE(AddressFacility::Instance().LoadAssetAsync<engine::TextAsset>("Data/Note").WaitForCompletion());
}

TEST_F(PackerCatalog, WithoutMarkedBundlesNoCatalogIsWritten) {
  const auto result = Pack(R"([{"name": "config", "assets": ["ConfigBytes/"], "catalog": false}])");
  EXPECT_FALSE(fs::exists(Bundles() / "catalog"));
  for (const auto& b : result.versionInfo.BundleList()) EXPECT_NE(b.bundle_name, "Bundles/catalog");
}

TEST_F(PackerCatalog, LayoutsTheCatalogCannotCarryAreRefusedBeforeWriting) {
  for (const char* bundles : {R"([{"name": "catalog", "assets": ["Data/"]}])",
                              R"([{"name": "config", "assets": ["ConfigBytes/"], "catalog": "yes"}])"}) {
    EXPECT_THROW(Pack(bundles), PackError) << bundles;
    EXPECT_FALSE(fs::exists(Bundles())) << bundles;
  }
}

// The sample game as the build packs it: content folder and layout of samples/.
TEST_F(PackerCatalog, TheSampleGameLoadsBothTablesByAddress) {
  const fs::path samples = fs::path(QEL_FIXTURES_DIR) / ".." / ".." / "samples";
  QelPackOptions options;
  options.contentDir = (samples / "content").string();
  options.layoutFile = (samples / "layout.json").string();
  options.packagedDir = (_dir.Path() / "sample").string();
  QelPacker::Pack(options);

  // Installed where the facility looks when nothing is open.
  fs::create_directories(engine::Device::PersistentDataPath());
  fs::copy(_dir.Path() / "sample" / "Bundles", AddressFacility::InstalledFolder(), fs::copy_options::recursive);
  auto task = QelGameConfigTables::InitTables();
  ASSERT_TRUE(E().StepUntil([&] { return task.IsDone(); }, 1.0 / 60, 1000));
  ASSERT_TRUE(task.IsCompletedSuccessfully());
  ASSERT_NE(GameConfigTable::gameConfig(), nullptr);
  EXPECT_EQ(GameConfigTable::gameConfig()->Id, 1);
  EXPECT_EQ(LanguageConfigTable::Inst()->GetLan(1001), "开始");
}

}  // namespace
}  // namespace qel
