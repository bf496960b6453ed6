#include "content/bundles/AssetBundleStream.h"

#include <algorithm>
#include <array>

namespace qel {

AssetBundleStream::AssetBundleStream(const std::string& path, engine::FileMode mode, engine::FileAccess access,
                                     engine::FileShare share, int bufferSize, bool useAsync)
    : engine::FileStream(path, mode, access, share, bufferSize, useAsync), _streamKey(Key()) {}

AssetBundleStream::AssetBundleStream(const std::string& path, engine::FileMode mode)
    : engine::FileStream(path, mode), _streamKey(Key()) {}

void AssetBundleStream::Scramble(std::span<std::uint8_t> bytes, std::uint8_t key) {
  for (auto& b : bytes) b ^= key;
}

int AssetBundleStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  const int n = engine::FileStream::Read(array, offset, count);
  Scramble(array.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n)), _streamKey);
  return n;
}

void AssetBundleStream::Write(std::span<const std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  // Scrambled through a small buffer of our own, so the caller's bytes stay plain.
  std::array<std::uint8_t, 16384> chunk;
  int done = 0;
  while (done < count) {
    const int n = std::min<int>(count - done, static_cast<int>(chunk.size()));
    std::copy_n(array.data() + offset + done, n, chunk.data());
    Scramble(std::span(chunk.data(), static_cast<std::size_t>(n)), _streamKey);
    WriteBlock(chunk.data(), n);
    done += n;
  }
  if (count == 0) WriteBlock(chunk.data(), 0);  // same checks as a write of bytes
}

int AssetBundleStream::ReadByte() {
  std::uint8_t b = 0;
  return ReadBlock(&b, 1) == 1 ? (b ^ _streamKey) : -1;
}

void AssetBundleStream::WriteByte(std::uint8_t value) {
  const std::uint8_t b = value ^ _streamKey;
  WriteBlock(&b, 1);
}

}  // namespace qel
