/*
 * Validates and reads asset payloads: bundle manifests in JSON, WAVE audio and PNG images. The
 * readers take raw bytes and report a bad payload by returning null or false with a reason in
 * `error`. For audio and images only the headers are interpreted; no samples or pixels are
 * decoded. An AudioClip computes its sample count, length and byte range from the format it was
 * given, so that format must have been read from the same payload.
 */
#include "platform/engine/Assets.h"
#include "platform/engine/JsonDepth.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <set>

namespace qel::engine {

namespace {

// Built byte by byte, so neither the host's byte order nor alignment matters; the caller must have
// four bytes at `p`. The bytes 10 27 00 00 (hex) give 10000.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

const char* AssetTypeName(AssetType type) {
  switch (type) {
    case AssetType::Text: return "text";
    case AssetType::Manifest: return "manifest";
    case AssetType::Template: return "template";
    case AssetType::AudioClip: return "audio clip";
    case AssetType::Texture: return "image";
  }
  // Reached by a number cast to AssetType that matches no case.
  return "unknown";
}

bool IsKnownAssetType(std::uint8_t type) { return type >= 1 && type <= 5; }

AssetBytes::AssetBytes(std::vector<std::uint8_t> bytes) : _size(bytes.size()) {
  // At least one byte is allocated, so an empty payload still has a non-null buffer, while _size
  // stays 0.
  std::shared_ptr<std::uint8_t[]> buf(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
  // data() of an empty vector may be null, which memcpy must not be given even for a length of 0.
  if (!bytes.empty()) std::memcpy(buf.get(), bytes.data(), bytes.size());
  _owner = std::move(buf);
}

// ---- BundleManifest ----

BundleManifest::BundleManifest(std::string name, Entries entries) : Asset(std::move(name), kType), _entries(std::move(entries)) {
  // Maps each name to its index in _entries. Parse refuses repeated names, but entries passed
  // straight to this constructor are not checked.
  for (std::size_t i = 0; i < _entries.size(); ++i) _byName.emplace(_entries[i].first, i);
}

std::shared_ptr<BundleManifest> BundleManifest::Parse(std::string name, std::string_view payload, std::string& error) {
  if (!JsonTextWithinDepth(payload)) {
    error = "the manifest is nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
    return nullptr;
  }
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  const auto j = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (j.is_discarded()) {
    error = "the manifest is not JSON";
    return nullptr;
  }
  // The order of the tests matters: operator[] on a const JSON object requires the key to exist.
  if (!j.is_object() || !j.contains("bundles") || !j["bundles"].is_array()) {
    error = "the manifest has no \"bundles\" list";
    return nullptr;
  }
  Entries entries;
  std::set<std::string, std::less<>> seen;
  for (const auto& b : j["bundles"]) {
    if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || b["name"].get_ref<const std::string&>().empty()) {
      error = "a manifest entry has no name";
      return nullptr;
    }
    const auto& bname = b["name"].get_ref<const std::string&>();
    if (!seen.insert(bname).second) {
      error = "the manifest lists \"" + bname + "\" twice";
      return nullptr;
    }
    std::vector<std::string> deps;
    // A missing list means no dependencies. Names that are repeated, circular or not listed as
    // bundles are accepted here; GetAllDependencies copes with them.
    if (b.contains("dependencies")) {
      const auto& d = b["dependencies"];
      if (!d.is_array()) {
        error = "the dependencies of \"" + bname + "\" are not a list";
        return nullptr;
      }
      for (const auto& dep : d) {
        if (!dep.is_string() || dep.get_ref<const std::string&>().empty()) {
          error = "a dependency of \"" + bname + "\" is not a name";
          return nullptr;
        }
        deps.push_back(dep.get<std::string>());
      }
    }
    entries.emplace_back(bname, std::move(deps));
  }
  return std::make_shared<BundleManifest>(std::move(name), std::move(entries));
}

std::string BundleManifest::Serialize(const Entries& entries) {
  // The ordered type keeps keys in insertion order, so "name" is written before "dependencies" in
  // each entry.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [name, deps] : entries) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["name"] = name;
    e["dependencies"] = deps;
    list.push_back(std::move(e));
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["bundles"] = std::move(list);
  // Throws when a name is not valid UTF-8.
  return root.dump();
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(_entries.size());
  for (const auto& e : _entries) out.push_back(e.first);
  return out;
}

// An unknown bundle and one without dependencies both give an empty list.
std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view bundle) const {
  auto it = _byName.find(bundle);
  return it == _byName.end() ? std::vector<std::string>{} : _entries[it->second].second;
}

// Lists each dependency once, after the ones it needs itself, and leaves out the bundle asked
// about. If a needs b and c, and b needs c, the result for a is c, b. In a cycle the link back to
// a visited bundle is skipped, so that order cannot hold for every pair.
std::vector<std::string> BundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  auto root = _byName.find(bundle);
  if (root == _byName.end()) return out;
  // Iterative depth-first walk: a damaged manifest may chain thousands of
  // bundles, which must not exhaust the stack.
  std::set<std::string, std::less<>> visited{std::string(bundle)};
  struct Frame {
    const std::vector<std::string>* deps;
    std::size_t next;
    const std::string* name;  // null for the root
  };
  std::vector<Frame> stack{{&_entries[root->second].second, 0, nullptr}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.deps->size()) {
      // A name is added only when its own dependencies are done, which puts them ahead of it.
      if (f.name) out.push_back(*f.name);
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, which may reallocate the stack and leave `f`
    // dangling. `dep` refers into _entries, so its address stays valid in the new frame.
    const std::string& dep = (*f.deps)[f.next++];
    // Names are marked when first reached, not when finished; this is what ends a cycle. The root
    // is marked from the start and so never lists itself.
    if (!visited.insert(dep).second) continue;
    auto it = _byName.find(dep);
    static const std::vector<std::string> none;
    // A dependency the manifest has no entry for gets an empty list and still appears in the
    // result.
    stack.push_back({it == _byName.end() ? &none : &_entries[it->second].second, 0, &dep});
  }
  return out;
}

// ---- AudioClip ----

AudioClip::AudioClip(std::string name, AssetBytes payload, Format format)
    : Asset(std::move(name), kType), _payload(std::move(payload)), _format(format) {}

// Walks the chunks in file order, skipping unknown kinds, and judges the format only after the
// walk, so the data chunk may come before the format chunk. On false, `format` may already be
// partly filled and must not be used.
bool AudioClip::ReadFormat(std::span<const std::uint8_t> p, Format& format, std::string& error) {
  if (p.size() < 12 || std::memcmp(p.data(), "RIFF", 4) != 0 || std::memcmp(p.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFmt = false, haveData = false;
  int audioFormat = 0, blockAlign = 0;
  std::size_t pos = 12;
  // `pos` never passes p.size(), so this unsigned subtraction cannot wrap. Fewer than 8 bytes left
  // over at the end are ignored.
  while (p.size() - pos >= 8) {
    const std::uint8_t* h = p.data() + pos;
    const std::size_t len = Le32(h + 4);
    pos += 8;
    // Compared with the bytes left, because pos + len could overflow where size_t has 32 bits.
    if (len > p.size() - pos) {
      error = "a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (len < 16) {
        error = "the format chunk is too short";
        return false;
      }
      const std::uint8_t* f = p.data() + pos;
      audioFormat = Le16(f);
      format.channels = Le16(f + 2);
      const std::uint32_t rate = Le32(f + 4);
      blockAlign = Le16(f + 12);
      format.bitsPerSample = Le16(f + 14);
      // The upper limit also keeps the cast to int below lossless.
      if (rate == 0 || rate > 1'000'000) {
        error = "the sample rate is not usable";
        return false;
      }
      format.frequency = static_cast<int>(rate);
      haveFmt = true;
    } else if (std::memcmp(h, "data", 4) == 0 && !haveData) {
      // The offset counts from the start of the payload, which is how SampleBytes uses it.
      format.dataOffset = pos;
      format.dataSize = len;
      haveData = true;
    }
    pos += len;
    // The pad byte is not counted in `len`: a chunk of 5 bytes takes up 6. The last chunk may lack
    // it.
    if (len % 2 && pos < p.size()) ++pos;  // chunks are padded to even sizes
  }
  if (!haveFmt || !haveData) {
    error = haveFmt ? "no data chunk" : "no format chunk";
    return false;
  }
  const bool pcm = audioFormat == 1 && (format.bitsPerSample == 8 || format.bitsPerSample == 16 ||
                                        format.bitsPerSample == 24 || format.bitsPerSample == 32);
  const bool flt = audioFormat == 3 && format.bitsPerSample == 32;
  if (!pcm && !flt) {
    error = "only integer PCM and 32-bit float samples are supported";
    return false;
  }
  // A frame must be tightly packed: 16-bit stereo needs 2 * 16 / 8 = 4 bytes.
  if (format.channels < 1 || blockAlign != format.channels * format.bitsPerSample / 8) {
    error = "the channel layout is not consistent";
    return false;
  }
  return true;
}

// Counts frames, each holding one sample per channel: 400 bytes of 16-bit stereo give 100. An
// incomplete last frame is dropped, and a frame size of 0 gives 0 instead of a division by zero.
std::int64_t AudioClip::Samples() const {
  const int frame = _format.channels * _format.bitsPerSample / 8;
  return frame > 0 ? static_cast<std::int64_t>(_format.dataSize / static_cast<std::size_t>(frame)) : 0;
}

double AudioClip::Length() const {
  return _format.frequency > 0 ? static_cast<double>(Samples()) / _format.frequency : 0.0;
}

std::span<const std::uint8_t> AudioClip::SampleBytes() const {
  // subspan does not check its range, so offset and size must lie within the payload, as they do
  // when ReadFormat accepted these same bytes. The result is a view, not a copy.
  return _payload.Span().subspan(_format.dataOffset, _format.dataSize);
}

// ---- Texture ----

bool Texture::ReadSize(std::span<const std::uint8_t> p, int& width, int& height, std::string& error) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, then chunk length and type, then 13 bytes of header: 29 bytes, which covers every
  // read below.
  if (p.size() < 8 + 8 + 13 || std::memcmp(p.data(), kSignature, 8) != 0) {
    error = "not a PNG image";
    return false;
  }
  if (Be32(p.data() + 8) != 13 || std::memcmp(p.data() + 12, "IHDR", 4) != 0) {
    error = "the PNG image has no header chunk";
    return false;
  }
  const std::uint32_t w = Be32(p.data() + 16), h = Be32(p.data() + 20);
  // Tested while still unsigned, since a larger value would not fit the int results.
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
    error = "the PNG image has no usable size";
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace qel::engine
