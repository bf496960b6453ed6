// A small content set built in memory: assets by address, packed into real
// bundles of the engine's format and described by a catalog, ready to open in
// the content-by-address facility. For tools and tests that need content
// without files; what it opens behaves exactly like a folder of bundles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address/AddressCatalog.h"
#include "platform/address/BundleSource.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Bundle.h"

namespace qel::address {

class MemoryContent {
 public:
  // Adds an asset at `address`, stored in `bundle` under the address as its
  // name. Throws std::invalid_argument for an address given twice in one bundle.
  MemoryContent& Add(std::string address, engine::AssetType type, std::vector<std::uint8_t> payload,
                     std::string bundle = "content");
  MemoryContent& AddText(std::string address, std::vector<std::uint8_t> bytes, std::string bundle = "content");
  MemoryContent& AddText(std::string address, std::string_view text, std::string bundle = "content");

  // The catalog of everything added (bundles in the order first named) and
  // a source holding the bundles built from it.
  AddressCatalog Catalog() const;
  std::shared_ptr<MemoryBundleSource> Source() const;
  // Opens both in AddressFacility::Instance().
  void Open() const;

 private:
  std::vector<std::uint8_t> BundleBytes(const std::string& name) const;

  struct Item {
    std::string address;
    engine::AssetType type;
    std::vector<std::uint8_t> payload;
  };
  std::vector<std::string> _bundleOrder;
  std::map<std::string, std::vector<Item>, std::less<>> _bundles;
};

}  // namespace qel::address
