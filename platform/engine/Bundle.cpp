/*
 * Reads and writes bundles: a 16-byte header, a table of contents, then the payloads. Both loaders
 * bring the whole content into one shared buffer and hand it to Make, which builds a Bundle only
 * if the table passes its checks. LoadAsset decodes payloads on demand and caches the results, so
 * a damaged payload shows up there and not at load time. BundleWriter collects assets, lays them
 * out in the same format and replaces the file atomically.
 */
#include "platform/engine/Bundle.h"

#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::engine {

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit. Building from single bytes also works at unaligned positions, which
// names of odd length produce.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

Ref<Bundle> Make(std::string name, std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size,
                 const std::string& where) {
  std::vector<Bundle::Entry> entries;
  std::string error;
  if (!Bundle::ReadTableOfContents({bytes.get(), size}, entries, error)) {
    Log::Error("Bundle file '" + where + "' is damaged: " + error);
    return {};
  }
  return Ref<Bundle>(std::make_shared<Bundle>(std::move(name), std::move(bytes), size, std::move(entries)));
}

}  // namespace

// Fills `entries` in file order. On false the list may be partly filled, so it counts only on
// true. Sizes from the file are compared with the bytes that remain, found by subtraction, so that
// a damaged value cannot wrap around a check.
bool Bundle::ReadTableOfContents(std::span<const std::uint8_t> b, std::vector<Entry>& entries, std::string& error) {
  entries.clear();
  if (b.size() < kHeaderSize) return (error = "the file is shorter than a bundle header", false);
  if (std::memcmp(b.data(), kMagic, 4) != 0) return (error = "the file is not a bundle", false);
  const std::uint16_t version = Le16(b.data() + 4);
  if (version != kFormatVersion)
    return (error = "format version " + std::to_string(version) + " is not supported", false);
  if (Le16(b.data() + 6) != 0) return (error = "unknown flags are set", false);
  const std::uint64_t count = Le32(b.data() + 8);
  const std::uint64_t tocSize = Le32(b.data() + 12);
  if (tocSize > b.size() - kHeaderSize) return (error = "the table of contents runs past the end of the file", false);
  // Each entry takes at least its fixed part and one byte of name.
  if (count > tocSize / (kEntryFixedSize + 1)) return (error = "the asset count does not fit the table of contents", false);
  const std::uint64_t tocEnd = kHeaderSize + tocSize;
  // The bound above keeps this reserve in proportion to the file: a 44-byte table allows at most
  // 44 / 21 = 2 entries, whatever count the header states.
  entries.reserve(count);
  std::set<std::string_view> names;
  std::uint64_t pos = kHeaderSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (tocEnd - pos < kEntryFixedSize) return (error = "the table of contents is truncated", false);
    const std::uint8_t* e = b.data() + pos;
    const std::uint8_t type = e[0];
    const std::uint16_t nameLen = Le16(e + 2);
    const std::uint64_t offset = Le64(e + 4), length = Le64(e + 12);
    pos += kEntryFixedSize;
    if (!IsKnownAssetType(type)) return (error = "asset " + std::to_string(i) + " has an unknown type", false);
    if (e[1] != 0) return (error = "asset " + std::to_string(i) + " has reserved bits set", false);
    if (nameLen == 0 || nameLen > tocEnd - pos) return (error = "asset " + std::to_string(i) + " has a bad name length", false);
    std::string name(reinterpret_cast<const char*>(b.data() + pos), nameLen);
    pos += nameLen;
    // Adding offset and length could wrap. In a 43-byte file, offset 38 leaves 5 bytes, so a
    // length of 2^64 - 1 is refused, while the sum would come out as 37 and pass.
    if (offset < tocEnd || offset > b.size() || length > b.size() - offset)
      return (error = "the payload of '" + name + "' lies outside the file", false);
    entries.push_back({std::move(name), static_cast<AssetType>(type), offset, length});
  }
  if (pos != tocEnd) return (error = "the table of contents has bytes no asset accounts for", false);
  // Done after the loop because the set holds views into the entries' names, which must not move
  // while it is in use.
  for (const auto& e : entries)
    if (!names.insert(e.name).second) return (error = "the name '" + e.name + "' is used twice", false);
  return true;
}

Ref<Bundle> Bundle::LoadFromFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log::Error("Bundle file '" + path + "' cannot be opened: " + std::strerror(errno));
    return {};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Log::Error("Bundle file '" + path + "' is not a readable file");
    return {};
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // Left uninitialised: every byte is read over at once.
  std::shared_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size ? size : 1]);
  if (!bytes) {
    Log::Error("Bundle file '" + path + "' is too large to load (" + std::to_string(size) + " bytes)");
    return {};
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Log::Error("Bundle file '" + path + "' cannot be read: " + std::strerror(errno));
      return {};
    }
    // The file ended before the size fstat gave; the count check below refuses it.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size) {
    Log::Error("Bundle file '" + path + "' changed while it was read");
    return {};
  }
  return Make(FileNameOf(path), std::move(bytes), size, path);
}

Ref<Bundle> Bundle::LoadFromMemory(std::string name, std::vector<std::uint8_t> bytes) {
  // One byte is allocated even for empty input, so the pointer is valid; the header check then
  // refuses the empty bundle with a log entry.
  std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  // Copied because `name` is moved from in the call below, which still needs the text for its log.
  const std::string where = name;
  return Make(std::move(name), std::move(copy), bytes.size(), where);
}

Bundle::Bundle(std::string name, std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size,
               std::vector<Entry> entries)
    : Object(std::move(name)), _bytes(std::move(bytes)), _size(size), _entries(std::move(entries)) {
  for (std::size_t i = 0; i < _entries.size(); ++i) _index.emplace(_entries[i].name, i);
}

bool Bundle::Contains(std::string_view name) const { return !IsUnloaded() && _index.count(name) != 0; }

std::vector<std::string> Bundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (IsUnloaded()) return out;
  for (const auto& e : _entries) out.push_back(e.name);
  return out;
}

// Gives the cached object for a name while that reference still tests true; otherwise the payload
// is decoded anew and replaces the cache entry. An unknown name gives an empty reference without a
// log entry. A failed decode is logged but not cached, so a further call tries again.
Ref<Asset> Bundle::LoadAsset(std::string_view name) {
  // Must come first: Unload leaves the entries and the index filled but drops the bytes, so a
  // later decode could get a null pointer with a non-zero size.
  if (IsUnloaded()) {
    Log::Error("Bundle '" + GetName() + "' has been unloaded; asset '" + std::string(name) + "' cannot be taken");
    return {};
  }
  auto it = _index.find(name);
  if (it == _index.end()) return {};
  if (auto cached = _loaded.find(name); cached != _loaded.end() && cached->second) return cached->second;
  auto asset = Decode(_entries[it->second]);
  if (asset) _loaded[std::string(name)] = asset;
  return asset;
}

// The payload slice copies the shared owner, not the bytes. Text, audio and image assets keep it,
// so their data outlasts the reset of `_bytes` in Unload. A branch that fails leaves `asset` null
// with the reason in `error`, and these cases meet in the one log call below.
Ref<Asset> Bundle::Decode(const Entry& e) {
  AssetBytes payload(_bytes, static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
  std::string error;
  std::shared_ptr<Asset> asset;
  switch (e.type) {
    case AssetType::Text: asset = std::make_shared<TextAsset>(e.name, payload); break;
    case AssetType::Manifest: asset = BundleManifest::Parse(e.name, payload.View(), error); break;
    case AssetType::Template: asset = Template::Parse(e.name, payload.View(), error); break;
    case AssetType::AudioClip: {
      AudioClip::Format f;
      if (AudioClip::ReadFormat(payload.Span(), f, error)) asset = std::make_shared<AudioClip>(e.name, payload, f);
      break;
    }
    case AssetType::Texture: {
      int w = 0, h = 0;
      if (Texture::ReadSize(payload.Span(), w, h, error)) asset = std::make_shared<Texture>(e.name, payload, w, h);
      break;
    }
  }
  if (!asset) {
    Log::Error("Bundle '" + GetName() + "': " + AssetTypeName(e.type) + " '" + e.name + "' is damaged: " + error);
    return {};
  }
  return Ref<Asset>(std::move(asset));
}

// With true, the loaded assets are destroyed before the cache is cleared, since the cache is how
// they are found. With false the cache just lets go of them.
void Bundle::Unload(bool unloadAllLoadedObjects) {
  if (IsUnloaded()) return;
  if (unloadAllLoadedObjects)
    for (auto& [name, asset] : _loaded)
      if (asset) Engine::Instance().DestroyImmediate(asset);
  _loaded.clear();
  _bytes.reset();
  _size = 0;
  MarkDestroyed();
}

// ---- writer ----

void BundleWriter::Add(std::string name, AssetType type, std::vector<std::uint8_t> payload) {
  // The format stores the name length in 16 bits, and the reader refuses length 0. Both throws
  // come before the push, so a refused asset leaves the writer unchanged.
  if (name.empty() || name.size() > 0xffff) throw std::invalid_argument("an asset name must have 1 to 65535 bytes");
  for (const auto& a : _assets)
    if (a.name == name) throw std::invalid_argument("the asset name '" + name + "' is used twice");
  _assets.push_back({std::move(name), type, std::move(payload)});
}

void BundleWriter::Add(std::string name, AssetType type, std::string_view payload) {
  Add(std::move(name), type, std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

// Assets keep the order in which they were added. For "ui" with 5 bytes and "fx" with 3, the table
// takes 2 * 22 = 44 bytes, so the payloads start at 16 + 44 = 60 and at 65, and the output is 68
// bytes long.
std::vector<std::uint8_t> BundleWriter::Bytes() const {
  std::uint64_t tocSize = 0, payloadSize = 0;
  for (const auto& a : _assets) {
    tocSize += Bundle::kEntryFixedSize + a.name.size();
    payloadSize += a.payload.size();
  }
  // Both values go into 32-bit fields, where a larger one would be cut silently.
  if (tocSize > 0xffffffffu || _assets.size() > 0xffffffffu)
    throw std::length_error("too many assets for one bundle");
  std::vector<std::uint8_t> out;
  out.reserve(Bundle::kHeaderSize + tocSize + payloadSize);
  for (char c : Bundle::kMagic) out.push_back(static_cast<std::uint8_t>(c));
  Put16(out, Bundle::kFormatVersion);
  Put16(out, 0);
  Put32(out, static_cast<std::uint32_t>(_assets.size()));
  Put32(out, static_cast<std::uint32_t>(tocSize));
  std::uint64_t offset = Bundle::kHeaderSize + tocSize;
  for (const auto& a : _assets) {
    out.push_back(static_cast<std::uint8_t>(a.type));
    out.push_back(0);
    Put16(out, static_cast<std::uint16_t>(a.name.size()));
    Put64(out, offset);
    Put64(out, a.payload.size());
    out.insert(out.end(), a.name.begin(), a.name.end());
    offset += a.payload.size();
  }
  // Must use the same order as the loop above, whose offsets assume it.
  for (const auto& a : _assets) out.insert(out.end(), a.payload.begin(), a.payload.end());
  return out;
}

void BundleWriter::WriteFile(const std::string& path) const {
  const auto bytes = Bytes();
  WriteFileAtomically(path, bytes);
}

// Turns the false-and-reason result into an exception. When it is thrown, an old file at `path` is
// still whole.
void BundleWriter::WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The default temporary name ends in "~", which is in no bundle name, so it
  // is never another bundle of the set being written.
  std::string error;
  if (!ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                             &error))
    throw std::runtime_error(error);
}

}  // namespace qel::engine
