/*
 * Exercises the catalog that maps addresses and labels to assets, and assets to the bundles they
 * need. One sample catalog feeds the round-trip, lookup and refusal tests, so its contents and
 * their order matter to all three. Bundles are kept with dependencies ahead of their dependants,
 * and parsing and building both refuse input that breaks this. Bad input surfaces as CatalogError,
 * and failed additions leave the catalog as it was. The last test reads catalogs back from bundle
 * files and checks that errors name the file.
 */
#include "platform/address/AddressCatalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Bundle.h"
#include "support/EngineFixture.h"

namespace qel::address {
namespace {

using engine::AssetType;

// common <- ui <- panels; "shared" is a second asset at one address.
AddressCatalog SampleCatalog() {
  // Positions count: the refusal cases edit bundles and assets by index. Bundles are 0 common, 1
  // ui, 2 panels, 3 config; assets are 0 UI/Main, 1 GameConfig, 2 shared-a, 3 shared-b. Append new
  // entries rather than inserting them, or the edits will hit the wrong place.
  AddressCatalog c("main");
  // The only bundle with an md5; the others leave it empty, which is accepted and must survive a
  // round trip too.
  c.AddBundle({.name = "common", .file = "common", .size = 100, .md5 = "0123456789abcdef0123456789abcdef",
               .dependencies = {}});
  // The file name differs from the bundle name here, so a lookup that confuses the two is noticed.
  c.AddBundle({.name = "ui", .file = "ui.bundle", .size = 300, .md5 = {}, .dependencies = {"common"}});
  c.AddBundle({.name = "panels", .file = "panels", .size = 50, .md5 = {}, .dependencies = {"ui", "common"}});
  c.AddBundle({.name = "config", .file = "config", .size = 7, .md5 = {}, .dependencies = {}});
  c.AddAsset({.address = "UI/Main", .bundle = "panels", .asset = "UI/Main", .type = AssetType::Template,
              .labels = {"ui", "start"}});
  c.AddAsset({.address = "ConfigBytes/GameConfig", .bundle = "config", .asset = "GameConfig.bytes",
              .type = AssetType::Text, .labels = {}});
  c.AddAsset({.address = "shared", .bundle = "common", .asset = "shared-a", .type = AssetType::Text,
              .labels = {"ui"}});
  c.AddAsset({.address = "shared", .bundle = "ui", .asset = "shared-b", .type = AssetType::Texture,
              .labels = {}});
  return c;
}

// Copies the names out of the returned pointers, so that a failed comparison prints readable text
// and the order is compared as well.
std::vector<std::string> Names(const std::vector<const CatalogBundle*>& bundles) {
  std::vector<std::string> out;
  for (const auto* b : bundles) out.push_back(b->name);
  return out;
}

std::vector<std::string> AssetNames(const std::vector<const CatalogAsset*>& assets) {
  std::vector<std::string> out;
  for (const auto* a : assets) out.push_back(a->asset);
  return out;
}

TEST(AddressCatalog, TextAndFileRoundTripKeepEveryField) {
  const AddressCatalog c = SampleCatalog();
  const std::string text = c.Serialize();
  EXPECT_EQ(AddressCatalog::Parse(text), c);
  // Writing a parsed catalog again must give the same text byte for byte, so equal catalogs always
  // produce equal files.
  EXPECT_EQ(AddressCatalog::Parse(text).Serialize(), text);  // deterministic

  qel::testing::TempDir dir;
  const std::string path = (dir.Path() / "catalog").string();
  engine::BundleWriter::WriteFileAtomically(path, c.ToBundleBytes());
  // The same catalog has to come back through the bundle container, not only through its text
  // form.
  EXPECT_EQ(AddressCatalog::ReadBundleFile(path), c);
}

TEST(AddressCatalog, LookupsByAddressKeyAndBundle) {
  const AddressCatalog c = SampleCatalog();
  // One address may hold several assets; they come back in the order they were added.
  EXPECT_EQ(AssetNames(c.AssetsAt("shared")), (std::vector<std::string>{"shared-a", "shared-b"}));
  EXPECT_TRUE(c.AssetsAt("Shared").empty());  // exact, case-sensitive
  EXPECT_TRUE(c.AssetsAt("nowhere").empty());

  // Addresses first, then labels; "ui" is only a label, "shared" is listed once.
  EXPECT_EQ(c.Keys(), (std::vector<std::string>{"UI/Main", "ConfigBytes/GameConfig", "shared", "ui", "start"}));
  // A key also matches labels. Only assets carrying the label count: shared-b lives in the bundle
  // named ui but has no such label, so it is left out.
  EXPECT_EQ(AssetNames(c.AssetsOfKey("ui")), (std::vector<std::string>{"UI/Main", "shared-a"}));

  // Dependencies before their dependants, each bundle once.
  EXPECT_EQ(Names(c.BundlesOfKey("UI/Main")), (std::vector<std::string>{"common", "ui", "panels"}));
  // The two assets live in common and ui, and ui also depends on common, yet common is listed once
  // and first. For UI/Main above, panels pulls in ui and common, which gives common, ui, panels.
  EXPECT_EQ(Names(c.BundlesOfKey("shared")), (std::vector<std::string>{"common", "ui"}));
  EXPECT_EQ(Names(c.BundlesOfKey("ConfigBytes/GameConfig")), (std::vector<std::string>{"config"}));
  EXPECT_TRUE(c.BundlesOfKey("nowhere").empty());
  // Asserted first because the next line dereferences the pointer.
  ASSERT_NE(c.FindBundle("ui"), nullptr);
  EXPECT_EQ(c.FindBundle("ui")->file, "ui.bundle");
  EXPECT_EQ(c.FindBundle("UI"), nullptr);
}

// Each case edits one place of a good catalog; every one must be refused.
TEST(AddressCatalog, ParseRefusesEveryInconsistency) {
  using Json = nlohmann::ordered_json;
  // Ordered JSON keeps the fields in the order they were written, so an edited copy differs from
  // the good text only where the case changed it.
  const Json good = Json::parse(SampleCatalog().Serialize());
  const struct {
    const char* what;
    // Changes one copy in place. For example, the late dependency case makes common depend on
    // config, which exists but sits at index 3, after it. The repeated asset case copies shared-a
    // over shared-b, since two assets may share an address but not be the same asset.
    std::function<void(Json&)> edit;
  } cases[] = {
      {"not an object", [](Json& j) { j = Json::array(); }},
      {"other format", [](Json& j) { j["format"] = "something-else"; }},
      {"newer version", [](Json& j) { j["version"] = 2; }},
      {"version as text", [](Json& j) { j["version"] = "1"; }},
      {"empty locator", [](Json& j) { j["locator"] = ""; }},
      {"no bundles", [](Json& j) { j.erase("bundles"); }},
      {"no assets", [](Json& j) { j.erase("assets"); }},
      {"bundle not an object", [](Json& j) { j["bundles"][0] = "common"; }},
      {"file leaves folder", [](Json& j) { j["bundles"][1]["file"] = "../ui.bundle"; }},
      {"file in a sub-folder", [](Json& j) { j["bundles"][1]["file"] = "sub/ui.bundle"; }},
      {"file is ..", [](Json& j) { j["bundles"][1]["file"] = ".."; }},
      {"file with backslash", [](Json& j) { j["bundles"][1]["file"] = "a\\b"; }},
      {"empty file", [](Json& j) { j["bundles"][1]["file"] = ""; }},
      {"no size", [](Json& j) { j["bundles"][1].erase("size"); }},
      {"negative size", [](Json& j) { j["bundles"][1]["size"] = -1; }},
      {"fractional size", [](Json& j) { j["bundles"][1]["size"] = 3.5; }},
      {"huge size", [](Json& j) { j["bundles"][1]["size"] = 18446744073709551615ull; }},
      {"upper-case md5", [](Json& j) { j["bundles"][0]["md5"] = "0123456789ABCDEF0123456789ABCDEF"; }},
      {"short md5", [](Json& j) { j["bundles"][0]["md5"] = "0123"; }},
      {"repeated bundle", [](Json& j) { j["bundles"][2]["name"] = "ui"; }},
      {"unknown dependency", [](Json& j) { j["bundles"][1]["dependencies"] = {"fonts"}; }},
      {"dependency listed after", [](Json& j) { j["bundles"][0]["dependencies"] = {"config"}; }},
      {"asset in unlisted bundle", [](Json& j) { j["assets"][1]["bundle"] = "configs"; }},
      {"unknown asset type", [](Json& j) { j["assets"][1]["type"] = 9; }},
      {"type zero", [](Json& j) { j["assets"][1]["type"] = 0; }},
      {"type as text", [](Json& j) { j["assets"][1]["type"] = "text"; }},
      {"empty address", [](Json& j) { j["assets"][1]["address"] = ""; }},
      {"empty asset name", [](Json& j) { j["assets"][1]["asset"] = ""; }},
      {"asset listed twice", [](Json& j) { j["assets"][3] = j["assets"][2]; }},
      {"label not text", [](Json& j) { j["assets"][0]["labels"][1] = 7; }},
      {"empty label", [](Json& j) { j["assets"][0]["labels"][1] = ""; }},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one edit from hiding the effect of the next.
    Json j = good;
    c.edit(j);
    EXPECT_THROW(AddressCatalog::Parse(j.dump()), CatalogError) << c.what;
  }
  // Text that is not valid JSON, such as a truncated object or bytes that are not UTF-8, must
  // surface as the same error type, so callers need to catch only one.
  for (const char* text : {"", "{\"format\": ", "\xff\xfe"}) {
    EXPECT_THROW(AddressCatalog::Parse(text), CatalogError) << text;
  }
  EXPECT_EQ(AddressCatalog::Parse(good.dump()), SampleCatalog());  // the edits, not the base, fail
}

TEST(AddressCatalog, ACatalogNestedPastTheJsonCapIsRefused) {
  // The brackets are balanced, so the text is well-formed JSON and only its depth of about 100,000
  // levels can stop the reader.
  std::string text = "{\"format\":";
  for (int i = 0; i < 100000; ++i) text += "[";
  for (int i = 0; i < 100000; ++i) text += "]";
  text += "}";
  try {
    qel::address::AddressCatalog::Parse(text);
    FAIL() << "a catalog nested past the cap was accepted";
  } catch (const qel::address::CatalogError& e) {
    // The message is checked because an array in the format field would be refused anyway; only
    // the text proves that the depth limit of 512 did it.
    EXPECT_NE(std::string(e.what()).find("nested deeper than 512 levels"), std::string::npos) << e.what();
  }
}

TEST(AddressCatalog, BuildingRefusesADependencyNotListedBefore) {
  AddressCatalog c;
  EXPECT_THROW(c.AddBundle({.name = "ui", .file = "ui", .size = 0, .md5 = {}, .dependencies = {"common"}}),
               CatalogError);
  EXPECT_TRUE(c.Bundles().empty());  // unchanged
  // A bundle is not yet listed while it is being added, so it cannot satisfy its own dependency.
  EXPECT_THROW(c.AddBundle({.name = "self", .file = "self", .size = 0, .md5 = {}, .dependencies = {"self"}}),
               CatalogError);
}

TEST(AddressCatalog, BundlesInAnyOrderAreAddedAfterTheirDependencies) {
  auto bundle = [](std::string name, std::vector<std::string> deps) {
    return CatalogBundle{.name = name, .file = name, .size = 0, .md5 = {}, .dependencies = std::move(deps)};
  };
  AddressCatalog c;
  // Given in the wrong order on purpose: panels needs ui, which comes later, and ui needs common,
  // which comes later still.
  c.AddBundles({bundle("panels", {"ui", "common"}), bundle("ui", {"common"}), bundle("common", {}),
                bundle("lua", {})});
  std::vector<std::string> order;
  for (const auto& b : c.Bundles()) order.push_back(b.name);
  // The result matches going over the list in rounds: common and lua have nothing to wait for, ui
  // can follow once common is in, and panels comes last. Bundles that are ready together keep
  // their given order.
  EXPECT_EQ(order, (std::vector<std::string>{"common", "lua", "ui", "panels"}));
  EXPECT_EQ(AddressCatalog::Parse(c.Serialize()), c);

  // Three batches that can never be ordered: a cycle of two, a dependency found nowhere, and a
  // bundle that needs itself. They must end in an error rather than an endless search.
  for (const auto& bad : {std::vector<CatalogBundle>{bundle("a", {"b"}), bundle("b", {"a"})},
                          std::vector<CatalogBundle>{bundle("a", {"missing"})},
                          std::vector<CatalogBundle>{bundle("a", {"a"})}}) {
    AddressCatalog d;
    // Added beforehand to show that a refused batch neither removes what was there nor leaves part
    // of itself behind.
    d.AddBundle(bundle("kept", {}));
    EXPECT_THROW(d.AddBundles(bad), CatalogError);
    EXPECT_EQ(d.Bundles().size(), 1u);
  }
}

TEST(AddressCatalog, ReadBundleFileNamesTheFileItCannotUse) {
  qel::testing::TempDir dir;
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir.Path() / name).string();
    engine::BundleWriter::WriteFileAtomically(path, bytes);
    return path;
  };
  // Builds a well-formed bundle holding a single asset, so a case can have the wrong name, type or
  // text while the container itself is valid.
  auto bundleWith = [](const std::string& asset, AssetType type, std::string_view payload) {
    engine::BundleWriter w;
    w.Add(asset, type, payload);
    return w.Bytes();
  };
  const std::string garbage = "\x01\x02 not a bundle";
  // The cases fail one stage later each time: no file, not a bundle, no asset named catalog, that
  // asset with the wrong type, and finally the right asset whose text is not a catalog.
  const std::string cases[] = {
      (dir.Path() / "none").string(),
      write("garbage", std::vector<std::uint8_t>(garbage.begin(), garbage.end())),
      write("other-asset", bundleWith("index", AssetType::Text, SampleCatalog().Serialize())),
      write("not-text", bundleWith("catalog", AssetType::Manifest, "{\"bundles\":[]}")),
      write("bad-catalog", bundleWith("catalog", AssetType::Text, "{}")),
  };
  for (const std::string& path : cases) {
    try {
      AddressCatalog::ReadBundleFile(path);
      // Records the failure without leaving the test, so the remaining files are still tried.
      ADD_FAILURE() << "no error for " << path;
    } catch (const CatalogError& e) {
      // The full path must be in the message, since the caller may be reading several catalogs and
      // has to know which one is bad.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qel::address
