// The bundle agent of the installed content: bundle index, dependency manifest
// and caches of bundles and assets, all keyed by the text itself so two paths
// never share an entry. Names from the index and the manifest become file names
// only through QelBundleName, so no entry reaches outside the bundle root.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/bundles/QelResMgr.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Object.h"

namespace qel {

class QelReleaseAssetBundleManager : public IQelResAgent {
 public:
  // The name of the index bundle and of the text asset inside it.
  static constexpr std::string_view INDEX_FILE = "index";
  // The manifest's asset name inside the platform manifest bundle.
  static constexpr std::string_view MANIFEST_ASSET = "AssetBundleManifest";

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using TextTable = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  using IndexTable = TextTable<std::string>;

  struct AssetLoadInfo {
    std::string assetPath;
    std::string mainBundle;                 // empty when the index does not list the path
    std::vector<std::string> dependencies;  // in the manifest's order
  };

  void Init() override;
  using IQelResAgent::LoadAsset;
  engine::Ref<engine::Object> LoadAsset(std::string_view path) override;
  std::optional<std::vector<std::uint8_t>> LoadLuaCode(std::string_view path) override;

  engine::Ref<engine::Object> Load(std::string_view assetPath);
  engine::Ref<engine::Bundle> LoadBundleSync(std::string_view bundleName);
  AssetLoadInfo GetAssetLoadInfo(std::string_view assetPath) const;
  std::string GetAssetOfBundleFileName(std::string_view assetPath) const;
  void InitAndLoadManifestFile();
  void InitAndLoadIndexFile();

  // Adds the lines of an index text to `index`, logging each rejected line;
  // the first line for a path wins.
  static void ParseIndex(std::string_view text, IndexTable& index);

  const IndexTable& BundlesIndex() const { return _bundles_index; }
  bool HasManifest() const { return static_cast<bool>(_manifest); }

 private:
  TextTable<engine::Ref<engine::Object>> _resources;
  TextTable<engine::Ref<engine::Bundle>> _bundles;
  IndexTable _bundles_index;
  engine::Ref<engine::BundleManifest> _manifest;
};

}  // namespace qel
