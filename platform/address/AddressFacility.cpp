#include "platform/address/AddressFacility.h"

#include <filesystem>

#include "platform/engine/Device.h"

namespace qel::address {

AddressFacility& AddressFacility::Instance() {
  static AddressFacility facility;
  return facility;
}

void AddressFacility::Open(AddressCatalog catalog, std::shared_ptr<BundleSource> source) {
  if (!source) throw std::invalid_argument("AddressFacility::Open needs a bundle source");
  if (_source) _retired.push_back(std::move(_source));
  _catalog.emplace(std::move(catalog));
  _source = std::move(source);
}

void AddressFacility::OpenFolder(const std::string& folder) {
  auto catalog =
      AddressCatalog::ReadBundleFile((std::filesystem::path(folder) / AddressCatalog::kBundleName).string());
  Open(std::move(catalog), std::make_shared<BundleFolderSource>(folder));
}

std::string AddressFacility::InstalledFolder() {
  return (std::filesystem::path(engine::Device::PersistentDataPath()) / "Bundles").string();
}

void AddressFacility::Reset() {
  _catalog.reset();
  _source.reset();
  _retired.clear();
}

engine::Ref<engine::Asset> AddressFacility::LoadNow(std::string_view address,
                                                    std::optional<engine::AssetType> type) {
  if (!_catalog) {
    try {
      OpenFolder(InstalledFolder());
    } catch (const CatalogError& e) {
      throw AddressError("no content catalog is open (loading \"" + std::string(address) + "\"): " + e.what());
    }
  }
  for (const CatalogAsset* entry : _catalog->AssetsAt(address)) {
    if (type && entry->type != *type) continue;
    // A catalog that reads back names only bundles it lists.
    const CatalogBundle& bundle = *_catalog->FindBundle(entry->bundle);
    auto asset = _source->LoadAsset(bundle, entry->asset);
    if (asset->Type() != entry->type) {
      throw AddressError("asset \"" + entry->asset + "\" of bundle \"" + bundle.name + "\" is a " +
                         engine::AssetTypeName(asset->Type()) + ", not the " + engine::AssetTypeName(entry->type) +
                         " the catalog lists at \"" + entry->address + "\"");
    }
    return asset;
  }
  return {};
}

}  // namespace qel::address
