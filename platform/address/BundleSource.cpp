/*
 * Turns a catalog entry and an asset name into a loaded asset, from bundle files opened on first
 * use or from bundles handed over beforehand. Both sources find the bundle under its catalog name
 * and then share TakeAsset, so an absent or unreadable asset gives the same error from either. A
 * null result is turned into an AddressError on the way, so callers get a usable reference or an
 * exception.
 */
#include "platform/address/BundleSource.h"

#include <filesystem>

namespace qel::address {

namespace {

engine::Ref<engine::Asset> TakeAsset(engine::Bundle& bundle, const CatalogBundle& entry, std::string_view asset) {
  // Bundle::LoadAsset logs a damaged payload itself; here it only needs naming.
  if (!bundle.Contains(asset))
    throw AddressError("bundle \"" + entry.name + "\" holds no asset \"" + std::string(asset) + "\"");
  auto loaded = bundle.LoadAsset(asset);
  if (!loaded)
    throw AddressError("asset \"" + std::string(asset) + "\" of bundle \"" + entry.name + "\" cannot be read");
  return loaded;
}

}  // namespace

std::string BundleFolderSource::PathOf(const CatalogBundle& bundle) const {
  // Catalog file names are plain names (checked when the catalog is read), so
  // the path cannot leave the folder.
  return (std::filesystem::path(_folder) / bundle.file).string();
}

engine::Ref<engine::Asset> BundleFolderSource::LoadAsset(const CatalogBundle& bundle, std::string_view asset) {
  auto it = _loaded.find(bundle.name);
  if (it == _loaded.end()) {
    auto loaded = engine::Bundle::LoadFromFile(PathOf(bundle));
    if (!loaded) throw AddressError("bundle \"" + bundle.name + "\" cannot be loaded from " + PathOf(bundle));
    // Only a successful load is stored, so a bundle that failed is tried from disk again on the
    // next call.
    it = _loaded.emplace(bundle.name, std::move(loaded)).first;
  }
  return TakeAsset(*it->second, bundle, asset);
}

bool BundleFolderSource::HasBundle(const CatalogBundle& bundle) const {
  if (_loaded.count(bundle.name)) return true;
  std::error_code ec;
  // With the error_code overload, a file system error reads as false instead of throwing.
  return std::filesystem::is_regular_file(PathOf(bundle), ec);
}

void MemoryBundleSource::Add(std::string name, engine::Ref<engine::Bundle> bundle) {
  _bundles[std::move(name)] = std::move(bundle);
}

engine::Ref<engine::Asset> MemoryBundleSource::LoadAsset(const CatalogBundle& bundle, std::string_view asset) {
  const auto it = _bundles.find(bundle.name);
  // Add stores a null reference as given, so a name that is present can still have no bundle.
  if (it == _bundles.end() || !it->second) throw AddressError("bundle \"" + bundle.name + "\" is not loaded");
  return TakeAsset(*it->second, bundle, asset);
}

bool MemoryBundleSource::HasBundle(const CatalogBundle& bundle) const {
  const auto it = _bundles.find(bundle.name);
  return it != _bundles.end() && it->second;
}

}  // namespace qel::address
