#include "platform/address/AddressCatalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/engine/Bundle.h"
#include "platform/engine/JsonDepth.h"

namespace qel::address {

namespace {

using Json = nlohmann::ordered_json;

bool SafeFileName(std::string_view f) {
  if (f.empty() || f == "." || f == "..") return false;
  return f.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

bool WellFormedMd5(std::string_view m) {
  if (m.empty()) return true;
  if (m.size() != 32) return false;
  return std::all_of(m.begin(), m.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Readers of one member; `where` names the place for the error text.
const Json& Member(const Json& obj, const char* key, const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end()) throw CatalogError(where + "." + key + ": missing");
  return *it;
}

std::string Text(const Json& obj, const char* key, const std::string& where) {
  const Json& v = Member(obj, key, where);
  if (!v.is_string()) throw CatalogError(where + "." + key + ": expected a text");
  return v.get<std::string>();
}

std::vector<std::string> Texts(const Json& obj, const char* key, const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_array()) throw CatalogError(where + "." + key + ": expected a list of texts");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& v = (*it)[i];
    if (!v.is_string()) throw CatalogError(where + "." + key + "[" + std::to_string(i) + "]: expected a text");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::int64_t Integer(const Json& obj, const char* key, const std::string& where) {
  const Json& v = Member(obj, key, where);
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw CatalogError(where + "." + key + ": out of range");
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) throw CatalogError(where + "." + key + ": expected an integer");
  return v.get<std::int64_t>();
}

}  // namespace

AddressCatalog::AddressCatalog(std::string locatorId) : _locatorId(std::move(locatorId)) {
  if (_locatorId.empty()) throw CatalogError("locator: empty");
}

void AddressCatalog::AddBundle(CatalogBundle bundle) {
  const std::string where = "bundle \"" + bundle.name + "\"";
  if (bundle.name.empty()) throw CatalogError("bundle: empty name");
  if (_bundleIndex.count(bundle.name)) throw CatalogError(where + ": listed twice");
  if (!SafeFileName(bundle.file)) throw CatalogError(where + ": file is not a plain file name");
  if (bundle.size < 0) throw CatalogError(where + ": negative size");
  if (!WellFormedMd5(bundle.md5)) throw CatalogError(where + ": md5 is not 32 lower-case hex digits");
  for (const std::string& d : bundle.dependencies) {
    if (!_bundleIndex.count(d)) throw CatalogError(where + ": depends on a bundle not listed before it");
  }
  _bundleIndex.emplace(bundle.name, _bundles.size());
  _bundles.push_back(std::move(bundle));
}

void AddressCatalog::AddBundles(std::vector<CatalogBundle> bundles) {
  // Checked on a copy so that a refused list leaves this catalog as it was.
  AddressCatalog result = *this;
  std::vector<bool> added(bundles.size(), false);
  std::size_t remaining = bundles.size();
  while (remaining > 0) {
    bool progress = false;
    for (std::size_t i = 0; i < bundles.size(); ++i) {
      if (added[i]) continue;
      const bool ready = std::all_of(bundles[i].dependencies.begin(), bundles[i].dependencies.end(),
                                     [&](const std::string& d) { return result._bundleIndex.count(d) > 0; });
      if (!ready) continue;
      result.AddBundle(bundles[i]);
      added[i] = true;
      --remaining;
      progress = true;
    }
    if (!progress) {
      for (std::size_t i = 0; i < bundles.size(); ++i) {
        if (!added[i])
          throw CatalogError("bundle \"" + bundles[i].name +
                             "\": depends on a bundle that is not listed, or on itself through others");
      }
    }
  }
  *this = std::move(result);
}

void AddressCatalog::AddAsset(CatalogAsset asset) {
  if (asset.address.empty()) throw CatalogError("asset: empty address");
  const std::string where = "asset at \"" + asset.address + "\"";
  if (asset.asset.empty()) throw CatalogError(where + ": empty asset name");
  if (!_bundleIndex.count(asset.bundle)) throw CatalogError(where + ": bundle not listed");
  if (!engine::IsKnownAssetType(static_cast<std::uint8_t>(asset.type))) throw CatalogError(where + ": unknown type");
  if (const auto it = _byAddress.find(asset.address); it != _byAddress.end()) {
    for (const std::size_t k : it->second) {
      if (_assets[k].bundle == asset.bundle && _assets[k].asset == asset.asset)
        throw CatalogError(where + ": listed twice");
    }
  }
  for (const std::string& label : asset.labels) {
    if (label.empty()) throw CatalogError(where + ": empty label");
  }
  const std::size_t k = _assets.size();
  _byAddress[asset.address].push_back(k);
  for (const std::string& label : asset.labels) {
    auto& list = _byLabel[label];
    if (list.empty() || list.back() != k) list.push_back(k);
  }
  _assets.push_back(std::move(asset));
}

AddressCatalog AddressCatalog::Parse(std::string_view text) {
  if (!engine::JsonTextWithinDepth(text))
    throw CatalogError("catalog: nested deeper than " + std::to_string(engine::kJsonMaxDepth) + " levels");
  const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) throw CatalogError("catalog: not JSON");
  if (!j.is_object()) throw CatalogError("catalog: expected an object");
  if (Text(j, "format", "catalog") != kFormatName) throw CatalogError("catalog.format: not a content catalog");
  const std::int64_t version = Integer(j, "version", "catalog");
  if (version != kFormatVersion)
    throw CatalogError("catalog.version: " + std::to_string(version) + " is not the supported version " +
                       std::to_string(kFormatVersion));
  AddressCatalog catalog(Text(j, "locator", "catalog"));

  const Json& bundles = Member(j, "bundles", "catalog");
  if (!bundles.is_array()) throw CatalogError("catalog.bundles: expected a list");
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const std::string where = "catalog.bundles[" + std::to_string(i) + "]";
    const Json& b = bundles[i];
    if (!b.is_object()) throw CatalogError(where + ": expected an object");
    CatalogBundle bundle;
    bundle.name = Text(b, "name", where);
    bundle.file = Text(b, "file", where);
    bundle.size = Integer(b, "size", where);
    if (b.contains("md5")) bundle.md5 = Text(b, "md5", where);
    bundle.dependencies = Texts(b, "dependencies", where);
    try {
      catalog.AddBundle(std::move(bundle));
    } catch (const CatalogError& e) {
      throw CatalogError(where + ": " + e.what());
    }
  }

  const Json& assets = Member(j, "assets", "catalog");
  if (!assets.is_array()) throw CatalogError("catalog.assets: expected a list");
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string where = "catalog.assets[" + std::to_string(i) + "]";
    const Json& a = assets[i];
    if (!a.is_object()) throw CatalogError(where + ": expected an object");
    CatalogAsset asset;
    asset.address = Text(a, "address", where);
    asset.bundle = Text(a, "bundle", where);
    asset.asset = Text(a, "asset", where);
    const std::int64_t type = Integer(a, "type", where);
    if (type < 1 || type > 255 || !engine::IsKnownAssetType(static_cast<std::uint8_t>(type)))
      throw CatalogError(where + ".type: unknown asset type");
    asset.type = static_cast<engine::AssetType>(type);
    asset.labels = Texts(a, "labels", where);
    try {
      catalog.AddAsset(std::move(asset));
    } catch (const CatalogError& e) {
      throw CatalogError(where + ": " + e.what());
    }
  }
  return catalog;
}

std::string AddressCatalog::Serialize() const {
  Json j = Json::object();
  j["format"] = kFormatName;
  j["version"] = kFormatVersion;
  j["locator"] = _locatorId;
  Json bundles = Json::array();
  for (const CatalogBundle& b : _bundles) {
    Json o = Json::object();
    o["name"] = b.name;
    o["file"] = b.file;
    o["size"] = b.size;
    if (!b.md5.empty()) o["md5"] = b.md5;
    if (!b.dependencies.empty()) o["dependencies"] = b.dependencies;
    bundles.push_back(std::move(o));
  }
  j["bundles"] = std::move(bundles);
  Json assets = Json::array();
  for (const CatalogAsset& a : _assets) {
    Json o = Json::object();
    o["address"] = a.address;
    o["bundle"] = a.bundle;
    o["asset"] = a.asset;
    o["type"] = static_cast<int>(a.type);
    if (!a.labels.empty()) o["labels"] = a.labels;
    assets.push_back(std::move(o));
  }
  j["assets"] = std::move(assets);
  // Throws on invalid UTF-8 in a name rather than writing a file nobody can read.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    throw CatalogError("catalog: a name is not valid UTF-8");
  }
}

std::vector<std::uint8_t> AddressCatalog::ToBundleBytes() const {
  engine::BundleWriter writer;
  writer.Add(std::string(kAssetName), engine::AssetType::Text, Serialize());
  return writer.Bytes();
}

AddressCatalog AddressCatalog::ReadBundleFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw CatalogError("catalog bundle " + path + ": no such file");
  // A damaged bundle is logged by the loader itself.
  const auto bundle = engine::Bundle::LoadFromFile(path);
  if (!bundle) throw CatalogError("catalog bundle " + path + ": not a readable bundle");
  const auto text = bundle->LoadAsset<engine::TextAsset>(kAssetName);
  if (!text) throw CatalogError("catalog bundle " + path + ": holds no text asset \"" + std::string(kAssetName) + "\"");
  try {
    return Parse(text->Text());
  } catch (const CatalogError& e) {
    throw CatalogError("catalog bundle " + path + ": " + e.what());
  }
}

const CatalogBundle* AddressCatalog::FindBundle(std::string_view name) const {
  const auto it = _bundleIndex.find(name);
  return it == _bundleIndex.end() ? nullptr : &_bundles[it->second];
}

std::vector<const CatalogAsset*> AddressCatalog::AssetsAt(std::string_view address) const {
  std::vector<const CatalogAsset*> out;
  if (const auto it = _byAddress.find(address); it != _byAddress.end()) {
    for (const std::size_t k : it->second) out.push_back(&_assets[k]);
  }
  return out;
}

std::vector<std::string> AddressCatalog::Keys() const {
  std::vector<std::string> keys;
  std::map<std::string_view, bool, std::less<>> listed;
  for (const CatalogAsset& a : _assets) {
    if (listed.emplace(a.address, true).second) keys.push_back(a.address);
  }
  for (const CatalogAsset& a : _assets) {
    for (const std::string& label : a.labels) {
      if (listed.emplace(label, true).second) keys.push_back(label);
    }
  }
  return keys;
}

std::vector<const CatalogAsset*> AddressCatalog::AssetsOfKey(std::string_view key) const {
  std::vector<std::size_t> indices;
  if (const auto it = _byAddress.find(key); it != _byAddress.end()) indices = it->second;
  if (const auto it = _byLabel.find(key); it != _byLabel.end()) {
    indices.insert(indices.end(), it->second.begin(), it->second.end());
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  }
  std::vector<const CatalogAsset*> out;
  out.reserve(indices.size());
  for (const std::size_t k : indices) out.push_back(&_assets[k]);
  return out;
}

void AddressCatalog::AppendBundles(const CatalogBundle& bundle, std::vector<const CatalogBundle*>& out,
                                   std::vector<bool>& seen) const {
  // Depth first without recursion: a catalog comes from the content server,
  // and a long dependency chain must not exhaust the stack.
  struct Frame {
    const CatalogBundle* bundle;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](const CatalogBundle& b) {
    const std::size_t k = _bundleIndex.find(b.name)->second;
    if (seen[k]) return;
    seen[k] = true;
    stack.push_back({&b, 0});
  };
  enter(bundle);
  // Dependencies always precede their dependants in the list, so this ends.
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.bundle->dependencies.size()) {
      const CatalogBundle* dep = FindBundle(top.bundle->dependencies[top.next++]);
      enter(*dep);  // may grow the stack: `top` is not used after this
    } else {
      out.push_back(top.bundle);
      stack.pop_back();
    }
  }
}

std::vector<const CatalogBundle*> AddressCatalog::BundlesOfKey(std::string_view key) const {
  std::vector<const CatalogBundle*> out;
  std::vector<bool> seen(_bundles.size(), false);
  for (const CatalogAsset* a : AssetsOfKey(key)) AppendBundles(*FindBundle(a->bundle), out, seen);
  return out;
}

}  // namespace qel::address
