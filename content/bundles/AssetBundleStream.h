// A file stream for bundle files stored scrambled (each byte exclusive-or a
// one-byte key): reads give plain bytes, writes store scrambled ones, only the
// bytes a call moves are touched, and a write never changes the caller's array.
// The key is obfuscation, not protection: one scrambled file gives it away.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "platform/engine/FileStream.h"

namespace qel {

class AssetBundleStream : public engine::FileStream {
 public:
  // The default key; the tool that scrambles bundle files must use the same.
  static constexpr std::uint8_t KEY = 0x9D;
  // The key new streams use; a deployment may set its own at start.
  static std::uint8_t Key() { return _key.load(std::memory_order_relaxed); }
  static void SetKey(std::uint8_t key) { _key.store(key, std::memory_order_relaxed); }

  AssetBundleStream(const std::string& path, engine::FileMode mode, engine::FileAccess access,
                    engine::FileShare share, int bufferSize, bool useAsync);
  AssetBundleStream(const std::string& path, engine::FileMode mode);

  // Reads like the base stream, then unscrambles array[offset, offset + n) for
  // the n bytes read; nothing else in the array changes.
  int Read(std::span<std::uint8_t> array, int offset, int count) override;
  // Writes the scrambled form of array[offset, offset + count); the array itself is untouched.
  void Write(std::span<const std::uint8_t> array, int offset, int count) override;
  int ReadByte() override;
  void WriteByte(std::uint8_t value) override;

  // b ^ key for every byte of `bytes`, in place (scrambling and unscrambling are the same).
  static void Scramble(std::span<std::uint8_t> bytes, std::uint8_t key);

 private:
  std::uint8_t _streamKey;
  static inline std::atomic<std::uint8_t> _key{KEY};
};

}  // namespace qel
