// Bundle files: named assets in one file of our own format, loaded whole and
// synchronously, and the writer qel-pack uses. Every offset and length is
// checked against the file first, so a missing, truncated or damaged file gives
// null and a logged error, never a crash or a read outside the file.
//
// File layout, integers little-endian:
//   header, 16 bytes:
//     0  magic "QELB"
//     4  u16 format version (1)
//     6  u16 flags (0)
//     8  u32 number of assets
//    12  u32 size of the table of contents in bytes
//   table of contents, one entry per asset, in file order:
//     u8 asset type (AssetType), u8 reserved (0), u16 name length (>= 1),
//     u64 payload offset from the start of the file, u64 payload length,
//     then the name (UTF-8, unique within the bundle)
//   payloads: from the end of the table to the end of the file; each payload
//     lies wholly in that area. Payload formats are those of the asset kinds
//     (Assets.h, Template.h); a text payload is the text's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Object.h"
#include "platform/engine/Template.h"

namespace qel::engine {

class Bundle final : public Object {
 public:
  static constexpr char kMagic[4] = {'Q', 'E', 'L', 'B'};
  static constexpr std::uint16_t kFormatVersion = 1;
  static constexpr std::size_t kHeaderSize = 16;
  static constexpr std::size_t kEntryFixedSize = 20;

  struct Entry {
    std::string name;
    AssetType type;
    std::uint64_t offset, length;
  };

  // The bundle in the file at `path` (its name is the file name), or null with
  // a logged error when the file is missing, unreadable or damaged.
  static Ref<Bundle> LoadFromFile(const std::string& path);
  // The same for bytes already in memory; `name` is used in messages.
  static Ref<Bundle> LoadFromMemory(std::string name, std::vector<std::uint8_t> bytes);
  // Checks `bytes` and lists their assets; false with `error` set when damaged.
  static bool ReadTableOfContents(std::span<const std::uint8_t> bytes, std::vector<Entry>& entries,
                                  std::string& error);

  Bundle(std::string name, std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size, std::vector<Entry> entries);

  bool IsUnloaded() const { return IsDestroyed(); }
  bool Contains(std::string_view name) const;
  const std::vector<Entry>& Entries() const { return _entries; }
  std::vector<std::string> GetAllAssetNames() const;

  // The named asset of whatever kind it is; the same object on every call while
  // it lives. Null when the bundle has no such asset, when its payload is
  // damaged (logged) or when the bundle has been unloaded (logged).
  Ref<Asset> LoadAsset(std::string_view name);
  // The same, null when the asset is not a T.
  template <class T>
  Ref<T> LoadAsset(std::string_view name) {
    return LoadAsset(name).template As<T>();
  }

  // Releases the bundle's bytes; with `unloadAllLoadedObjects` the assets taken
  // from it are destroyed too, otherwise they stay usable. The bundle then
  // answers null to everything.
  void Unload(bool unloadAllLoadedObjects);

 private:
  Ref<Asset> Decode(const Entry& entry);

  std::shared_ptr<const std::uint8_t[]> _bytes;
  std::size_t _size;
  std::vector<Entry> _entries;
  std::map<std::string, std::size_t, std::less<>> _index;
  std::map<std::string, Ref<Asset>, std::less<>> _loaded;
};

// Builds one bundle file. Output depends only on what was added, in order.
class BundleWriter {
 public:
  // Throws std::invalid_argument for an empty, over-long or repeated name.
  void Add(std::string name, AssetType type, std::vector<std::uint8_t> payload);
  void Add(std::string name, AssetType type, std::string_view payload);
  std::size_t Count() const { return _assets.size(); }

  std::vector<std::uint8_t> Bytes() const;
  // Writes to a temporary name beside `path`, flushes and renames it into
  // place. Throws std::runtime_error naming the path on failure.
  void WriteFile(const std::string& path) const;
  static void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

 private:
  struct Item {
    std::string name;
    AssetType type;
    std::vector<std::uint8_t> payload;
  };
  std::vector<Item> _assets;
};

}  // namespace qel::engine
