// The asset kinds a bundle holds besides templates: text assets, the dependency
// manifest, audio clips and images. Each decodes its payload with every length
// checked (a damaged payload is an error text, never a read outside it) and
// shares the bundle's bytes instead of copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"

namespace qel::engine {

// Stored in the bundle's table of contents; the numbers are part of the file format.
enum class AssetType : std::uint8_t { Text = 1, Manifest = 2, Template = 3, AudioClip = 4, Texture = 5 };

const char* AssetTypeName(AssetType type);
bool IsKnownAssetType(std::uint8_t type);

// A read-only slice of a loaded bundle file; keeps the file's bytes alive.
class AssetBytes {
 public:
  AssetBytes() = default;
  AssetBytes(std::shared_ptr<const std::uint8_t[]> owner, std::size_t offset, std::size_t size)
      : _owner(std::move(owner)), _offset(offset), _size(size) {}
  explicit AssetBytes(std::vector<std::uint8_t> bytes);

  const std::uint8_t* Data() const { return _owner ? _owner.get() + _offset : nullptr; }
  std::size_t Size() const { return _size; }
  std::span<const std::uint8_t> Span() const { return {Data(), _size}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(Data()), _size}; }

 private:
  std::shared_ptr<const std::uint8_t[]> _owner;
  std::size_t _offset = 0, _size = 0;
};

// Base of every object taken from a bundle. Its name is the asset's name.
class Asset : public Object {
 public:
  AssetType Type() const { return _type; }

 protected:
  Asset(std::string name, AssetType type) : Object(std::move(name)), _type(type) {}

 private:
  AssetType _type;
};

// Text and raw bytes are the same stored bytes, passed through unchanged.
class TextAsset final : public Asset {
 public:
  static constexpr AssetType kType = AssetType::Text;
  TextAsset(std::string name, AssetBytes bytes) : Asset(std::move(name), kType), _bytes(std::move(bytes)) {}

  std::string_view Text() const { return _bytes.View(); }
  std::span<const std::uint8_t> Bytes() const { return _bytes.Span(); }

 private:
  AssetBytes _bytes;
};

// The dependency manifest of a bundle set. Payload: UTF-8 JSON
//   {"bundles":[{"name":"ui","dependencies":["common","fonts"]}, ...]}
// with unique, non-empty names; a dependency need not be listed itself.
class BundleManifest final : public Asset {
 public:
  static constexpr AssetType kType = AssetType::Manifest;
  using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;

  BundleManifest(std::string name, Entries entries);
  // Null and `error` set when the payload is not a manifest.
  static std::shared_ptr<BundleManifest> Parse(std::string name, std::string_view payload, std::string& error);
  // The payload for `entries` (deterministic: entries and dependencies in the given order).
  static std::string Serialize(const Entries& entries);

  // Every listed bundle, in listed order.
  std::vector<std::string> GetAllAssetBundles() const;
  std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
  // Every bundle `bundle` needs, directly or indirectly, each once, never
  // `bundle` itself; a bundle's own dependencies come before it (depth first,
  // listed order). An unknown or empty name has none. Cycles are cut.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

 private:
  Entries _entries;
  std::map<std::string, std::size_t, std::less<>> _byName;
};

// A PCM sound. Payload: a RIFF/WAVE file with a "fmt " chunk (integer PCM or
// 32-bit float) and a "data" chunk.
class AudioClip final : public Asset {
 public:
  static constexpr AssetType kType = AssetType::AudioClip;
  struct Format {
    int channels = 0;
    int frequency = 0;  // frames per second
    int bitsPerSample = 0;
    std::size_t dataOffset = 0, dataSize = 0;  // sample bytes inside the payload
  };

  AudioClip(std::string name, AssetBytes payload, Format format);
  // Reads the format; false and `error` set when the payload is not a usable WAVE file.
  static bool ReadFormat(std::span<const std::uint8_t> payload, Format& format, std::string& error);

  int Channels() const { return _format.channels; }
  int Frequency() const { return _format.frequency; }
  int BitsPerSample() const { return _format.bitsPerSample; }
  // Sample frames (one sample per channel).
  std::int64_t Samples() const;
  double Length() const;
  std::span<const std::uint8_t> SampleBytes() const;

 private:
  AssetBytes _payload;
  Format _format;
};

// An image, kept encoded; the engine only reads its size. Payload: a PNG file.
class Texture final : public Asset {
 public:
  static constexpr AssetType kType = AssetType::Texture;
  Texture(std::string name, AssetBytes payload, int width, int height)
      : Asset(std::move(name), kType), _payload(std::move(payload)), _width(width), _height(height) {}
  // Reads the PNG header; false and `error` set when the payload is not a PNG image.
  static bool ReadSize(std::span<const std::uint8_t> payload, int& width, int& height, std::string& error);

  int Width() const { return _width; }
  int Height() const { return _height; }
  std::span<const std::uint8_t> Bytes() const { return _payload.Span(); }

 private:
  AssetBytes _payload;
  int _width, _height;
};

}  // namespace qel::engine
