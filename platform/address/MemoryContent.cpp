/*
 * Collects assets in memory, grouped by bundle, and turns them into a matching catalog and bundle
 * source. Each call to Catalog or Source packs the bundles anew, so their results are snapshots
 * that later additions do not reach. Both follow _bundleOrder, whose names Add records.
 */
#include "platform/address/MemoryContent.h"

#include <stdexcept>

#include "platform/address/AddressFacility.h"

namespace qel::address {

MemoryContent& MemoryContent::Add(std::string address, engine::AssetType type, std::vector<std::uint8_t> payload,
                                  std::string bundle) {
  auto& items = _bundles[bundle];
  for (const Item& item : items) {
    if (item.address == address) throw std::invalid_argument("address given twice in one bundle: " + address);
  }
  // An empty list means the bundle is new. This must run before the push below, or the name would
  // not be recorded.
  if (items.empty()) _bundleOrder.push_back(bundle);
  items.push_back({std::move(address), type, std::move(payload)});
  return *this;
}

MemoryContent& MemoryContent::AddText(std::string address, std::vector<std::uint8_t> bytes, std::string bundle) {
  return Add(std::move(address), engine::AssetType::Text, std::move(bytes), std::move(bundle));
}

MemoryContent& MemoryContent::AddText(std::string address, std::string_view text, std::string bundle) {
  // Copies exactly the characters in the view, with no terminator added.
  return AddText(std::move(address), std::vector<std::uint8_t>(text.begin(), text.end()), std::move(bundle));
}

std::vector<std::uint8_t> MemoryContent::BundleBytes(const std::string& name) const {
  engine::BundleWriter writer;
  // The lookup is not checked, so `name` must be one that Add has recorded.
  for (const Item& item : _bundles.find(name)->second) writer.Add(item.address, item.type, item.payload);
  return writer.Bytes();
}

AddressCatalog MemoryContent::Catalog() const {
  AddressCatalog catalog;
  for (const std::string& name : _bundleOrder) {
    // The size is that of the packed bundle, not the sum of its payloads, so the bundle is built
    // here just to be measured.
    const auto size = static_cast<std::int64_t>(BundleBytes(name).size());
    catalog.AddBundle({.name = name, .file = name, .size = size, .md5 = {}, .dependencies = {}});
    for (const Item& item : _bundles.find(name)->second) {
      catalog.AddAsset({.address = item.address, .bundle = name, .asset = item.address, .type = item.type, .labels = {}});
    }
  }
  return catalog;
}

std::shared_ptr<MemoryBundleSource> MemoryContent::Source() const {
  auto source = std::make_shared<MemoryBundleSource>();
  for (const std::string& name : _bundleOrder) {
    source->Add(name, engine::Bundle::LoadFromMemory(name, BundleBytes(name)));
  }
  return source;
}

void MemoryContent::Open() const { AddressFacility::Instance().Open(Catalog(), Source()); }

}  // namespace qel::address
