// The content catalog: which bundle and which asset in it hold each content
// address, plus what a download needs to know (bundle sizes, MD5s, bundle
// dependencies, labels grouping assets under one key). A catalog is UTF-8 JSON,
// shipped by qel-pack as the text asset "catalog" of the bundle "catalog" beside
// the bundles it describes, so it is updated and checked like any bundle.
// Parsing checks every field: a catalog that reads back is consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Assets.h"

namespace qel::address {

// A catalog text or file that is not a well-formed catalog, or a catalog edit
// that would make it inconsistent. The message says where; it names entries but
// never quotes the text around them.
class CatalogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One bundle file of the content set.
struct CatalogBundle {
  std::string name;
  // File name of the bundle, relative to the folder the catalog's bundles are
  // stored in: one plain name, no folders, never "." or "..".
  std::string file;
  // Bytes of the file as stored; what a download of it costs.
  std::int64_t size = 0;
  // Lower-case hex MD5 of the file as stored, or empty when not recorded.
  std::string md5;
  // Bundles that must be present before this one is used (catalog bundle names).
  std::vector<std::string> dependencies;

  friend bool operator==(const CatalogBundle&, const CatalogBundle&) = default;
};

// One asset reachable by address. Several assets may share one address (a load
// of "every asset at an address" gives them all, in catalog order).
struct CatalogAsset {
  std::string address;
  std::string bundle;  // catalog bundle name
  std::string asset;   // the asset's name inside the bundle
  engine::AssetType type = engine::AssetType::Text;
  // Further keys the asset is reachable by as a group (never by a single load).
  std::vector<std::string> labels;

  friend bool operator==(const CatalogAsset&, const CatalogAsset&) = default;
};

class AddressCatalog {
 public:
  // The "format" member of every catalog text, and the one version read here.
  static constexpr std::string_view kFormatName = "qel-address-catalog";
  static constexpr int kFormatVersion = 1;
  // The bundle file beside the bundles it describes, and its one text asset.
  static constexpr std::string_view kBundleName = "catalog";
  static constexpr std::string_view kAssetName = "catalog";

  // locatorId names this catalog among several (a resource locator); not empty.
  explicit AddressCatalog(std::string locatorId = "main");

  // Building, for the packer. Both throw CatalogError and leave the catalog as
  // it was on a bad value: an empty or repeated bundle name, an unsafe file
  // name, a negative size, a malformed MD5, an unknown dependency or bundle,
  // an empty address or asset name, an unknown asset type, or an asset listed twice.
  // A dependency must be added before the bundle that names it.
  void AddBundle(CatalogBundle bundle);
  void AddAsset(CatalogAsset asset);
  // Adds bundles given in any order, each after the bundles it depends on
  // (otherwise in the order given). Throws CatalogError for a dependency that
  // is neither given nor listed, or a cycle; then adds nothing.
  void AddBundles(std::vector<CatalogBundle> bundles);

  // Throws CatalogError for anything but a consistent catalog of this version.
  static AddressCatalog Parse(std::string_view text);
  // Deterministic: members, bundles and assets in the order they were added.
  std::string Serialize() const;
  // The catalog bundle: a bundle file holding Serialize() as its text asset
  // kAssetName. The reader throws CatalogError naming the file when it is
  // missing, damaged or holds no well-formed catalog.
  std::vector<std::uint8_t> ToBundleBytes() const;
  static AddressCatalog ReadBundleFile(const std::string& path);

  const std::string& LocatorId() const { return _locatorId; }
  const std::vector<CatalogBundle>& Bundles() const { return _bundles; }
  const std::vector<CatalogAsset>& Assets() const { return _assets; }
  const CatalogBundle* FindBundle(std::string_view name) const;

  // Every asset at the address, in catalog order; empty for an unknown address.
  // Addresses compare as exact, case-sensitive texts.
  std::vector<const CatalogAsset*> AssetsAt(std::string_view address) const;

  // Keys: every distinct address, then every distinct label, each in the order
  // of its first appearance. A text that is both is listed once, as an address.
  std::vector<std::string> Keys() const;
  // The assets a key names: those at that address, then those carrying that
  // label, each once, in catalog order.
  std::vector<const CatalogAsset*> AssetsOfKey(std::string_view key) const;
  // The bundles a key needs: its assets' bundles and all they depend on, each
  // once, a bundle's dependencies before it. Empty for an unknown key.
  std::vector<const CatalogBundle*> BundlesOfKey(std::string_view key) const;

  friend bool operator==(const AddressCatalog& a, const AddressCatalog& b) {
    return a._locatorId == b._locatorId && a._bundles == b._bundles && a._assets == b._assets;
  }

 private:
  void AppendBundles(const CatalogBundle& bundle, std::vector<const CatalogBundle*>& out,
                     std::vector<bool>& seen) const;

  std::string _locatorId;
  std::vector<CatalogBundle> _bundles;
  std::vector<CatalogAsset> _assets;
  std::map<std::string, std::size_t, std::less<>> _bundleIndex;
  std::map<std::string, std::vector<std::size_t>, std::less<>> _byAddress;
  std::map<std::string, std::vector<std::size_t>, std::less<>> _byLabel;
};

}  // namespace qel::address
