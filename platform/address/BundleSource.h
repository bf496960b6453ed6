// Where the content-by-address facility gets the bundles its catalog names: a
// folder of bundle files, or bundles held in memory (tools and tests). A source
// keeps every bundle it loaded for the rest of the run; nothing is unloaded.
// A bundle that cannot be had, or lacks an asset its catalog lists, is an error.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/address/AddressCatalog.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Object.h"

namespace qel::address {

// A load that went wrong (as opposed to one that found nothing at an address):
// no catalog open, a bundle missing or damaged, an asset missing from the
// bundle its catalog names, or stored as another kind than the catalog says.
class AddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BundleSource {
 public:
  virtual ~BundleSource() = default;
  // The named asset of `bundle`, loading the bundle first when needed. Throws
  // AddressError when the bundle cannot be loaded or holds no such asset.
  virtual engine::Ref<engine::Asset> LoadAsset(const CatalogBundle& bundle, std::string_view asset) = 0;
  // Whether the bundle's bytes are at hand without a download (for the
  // download-size question; a folder or memory source has every bundle it lists).
  virtual bool HasBundle(const CatalogBundle& bundle) const = 0;
};

// Bundle files in one folder, each at "<folder>/<file>" of its catalog entry.
class BundleFolderSource final : public BundleSource {
 public:
  explicit BundleFolderSource(std::string folder) : _folder(std::move(folder)) {}

  engine::Ref<engine::Asset> LoadAsset(const CatalogBundle& bundle, std::string_view asset) override;
  bool HasBundle(const CatalogBundle& bundle) const override;
  const std::string& Folder() const { return _folder; }

 private:
  std::string PathOf(const CatalogBundle& bundle) const;

  std::string _folder;
  std::map<std::string, engine::Ref<engine::Bundle>, std::less<>> _loaded;
};

// Bundles built in memory, by name. For tools and tests.
class MemoryBundleSource final : public BundleSource {
 public:
  // Adds (or replaces) the bundle stored under `name`.
  void Add(std::string name, engine::Ref<engine::Bundle> bundle);

  engine::Ref<engine::Asset> LoadAsset(const CatalogBundle& bundle, std::string_view asset) override;
  bool HasBundle(const CatalogBundle& bundle) const override;

 private:
  std::map<std::string, engine::Ref<engine::Bundle>, std::less<>> _bundles;
};

}  // namespace qel::address
