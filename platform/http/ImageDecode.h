// Images fetched over HTTP, read as far as a headless engine needs: the body is
// a PNG or JPEG image, and its width and height. Only the headers are read;
// any other body is an ImageDecodeError, never a texture of made-up size.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "platform/engine/Assets.h"
#include "platform/engine/Object.h"

namespace qel::http {

enum class ImageFormat { Png, Jpeg };

struct ImageInfo {
  ImageFormat format;
  int width, height;
};

class ImageDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ImageDecodeError.
ImageInfo ReadImageHeader(std::span<const std::uint8_t> bytes);

// An unnamed engine texture holding `bytes` as they came. Throws ImageDecodeError.
engine::Ref<engine::Texture> DecodeTexture(std::string_view bytes);

}  // namespace qel::http
