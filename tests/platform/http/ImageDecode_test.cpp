#include "platform/http/ImageDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel::http;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string Png(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xff);
  return s + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

// SOI, an APP0 segment, then a baseline frame header of w x h.
std::string Jpeg(std::uint16_t w, std::uint16_t h, char sof = '\xC0') {
  std::string s("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  s += std::string("\xFF", 1) + sof + std::string("\x00\x11\x08", 3);
  s += static_cast<char>(h >> 8);
  s += static_cast<char>(h & 0xff);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(w & 0xff);
  return s + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

TEST(ImageDecode, ReadsTheSizeOfPngAndJpegImages) {
  struct Case {
    std::string bytes;
    ImageFormat format;
    int w, h;
  };
  const std::vector<Case> cases = {
      {Png(1, 1), ImageFormat::Png, 1, 1},
      {Png(4096, 2048), ImageFormat::Png, 4096, 2048},
      {Jpeg(640, 480), ImageFormat::Jpeg, 640, 480},
      {Jpeg(65535, 3, '\xC2'), ImageFormat::Jpeg, 65535, 3},  // progressive
  };
  for (const auto& c : cases) {
    const auto info = ReadImageHeader(Bytes(c.bytes));
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.w);
    EXPECT_EQ(info.height, c.h);
  }
  auto t = DecodeTexture(Jpeg(8, 6));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Width(), 8);
  EXPECT_EQ(t->Height(), 6);
  EXPECT_EQ(t->Bytes().size(), Jpeg(8, 6).size());
}

TEST(ImageDecode, AnythingElseIsADecodeError) {
  const std::string png = Png(10, 10), jpeg = Jpeg(10, 10);
  const std::vector<std::string> bad = {
      "",
      "GIF89a....",
      "{\"json\":true}",
      png.substr(0, 20),                                      // cut inside the header
      Png(0, 5),                                              // no width
      Png(0x80000000u, 1),                                    // past the signed range
      std::string(png).replace(12, 4, "IDAT"),                // first chunk not the header
      jpeg.substr(0, 24),                                     // cut inside the frame header
      Jpeg(0, 10),                                            // no width
      std::string("\xFF\xD8\xFF\xDA\x00\x02", 6),             // data before any frame header
      std::string("\xFF\xD8\xFF\xE0\x00\x01", 6),             // bad segment length
      std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00XX", 10),  // damaged marker chain
  };
  for (const auto& b : bad) {
    EXPECT_THROW(ReadImageHeader(Bytes(b)), ImageDecodeError) << b.size();
    EXPECT_THROW(DecodeTexture(b), ImageDecodeError);
  }
}

}  // namespace
