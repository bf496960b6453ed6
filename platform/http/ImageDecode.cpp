/*
 * Finds the pixel size of a PNG or JPEG body from its header alone and wraps the still encoded
 * bytes in a texture. Each format's reader returns false when the opening bytes are not its own,
 * so the next can try; once they match, damage throws ImageDecodeError. No pixel data is examined,
 * so a picture broken after its header still yields a texture.
 */
#include "platform/http/ImageDecode.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qel::http {

namespace {

// Big-endian read without a bounds check: the caller must have proved that at + 3 lies inside the
// span. Bytes 00 00 01 00 give 256.
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}
std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | std::uint32_t{b[at + 1]};
}

// Width and height from the IHDR chunk, which a PNG file must start with.
bool ReadPng(std::span<const std::uint8_t> b, int& w, int& h) {
  static constexpr std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || !std::equal(sig, sig + 8, b.begin())) return false;
  // 8 signature bytes, 8 for the chunk's length and type, 13 of IHDR data: 29 bytes cover every
  // read below.
  if (b.size() < 8 + 8 + 13) throw ImageDecodeError("PNG image is cut short before its header ends");
  if (Be32(b, 8) != 13 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
    throw ImageDecodeError("PNG image does not start with its header chunk");
  const std::uint32_t width = Be32(b, 16), height = Be32(b, 20);
  // The upper bound keeps the casts to int from overflowing.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
    throw ImageDecodeError("PNG image has a bad size");
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return true;
}

// Walks the JPEG markers up to the first start-of-frame, which holds the size.
bool ReadJpeg(std::span<const std::uint8_t> b, int& w, int& h) {
  if (b.size() < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return false;
  std::size_t i = 2;
  while (true) {
    while (i < b.size() && b[i] == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) break;
    const std::uint8_t marker = b[i++];
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) throw ImageDecodeError("JPEG image has no frame header before its data");
    if (i + 2 > b.size()) break;
    // The length counts its own two bytes but not the marker. With i at 4 and a length of 16, the
    // next marker is due at 20; a length below 2 could stall the walk.
    const std::uint32_t len = Be16(b, i);
    if (len < 2) throw ImageDecodeError("JPEG image has a bad segment length");
    // C4, C8 and CC lie in the frame range but are not frame headers.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Length (2), precision (1), height (2) and width (2) make the 7 bytes needed; height comes
      // first.
      if (len < 7 || i + 7 > b.size()) break;
      const std::uint32_t height = Be16(b, i + 3), width = Be16(b, i + 5);
      if (width == 0 || height == 0) throw ImageDecodeError("JPEG image has a bad size");
      w = static_cast<int>(width);
      h = static_cast<int>(height);
      return true;
    }
    i += len;
    if (i >= b.size()) break;
    if (b[i] != 0xFF) throw ImageDecodeError("JPEG image has a damaged segment");
  }
  throw ImageDecodeError("JPEG image is cut short before its frame header");
}

}  // namespace

ImageInfo ReadImageHeader(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0;
  if (ReadPng(bytes, w, h)) return {ImageFormat::Png, w, h};
  if (ReadJpeg(bytes, w, h)) return {ImageFormat::Jpeg, w, h};
  throw ImageDecodeError(bytes.empty() ? "empty body is not an image" : "body is not a PNG or JPEG image");
}

engine::Ref<engine::Texture> DecodeTexture(std::string_view bytes) {
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const ImageInfo info = ReadImageHeader(span);
  // The texture gets its own copy, as the view may not outlive the request's body.
  return engine::Ref<engine::Texture>(std::make_shared<engine::Texture>(
      std::string(), engine::AssetBytes(std::vector<std::uint8_t>(span.begin(), span.end())), info.width,
      info.height));
}

}  // namespace qel::http
