/*
 * Computes the digest of each text in three ways, from memory, from a file and from a stream fed
 * in two pieces, and requires one answer. Where a digest is given, the memory result must match it
 * too.
 */
#include "platform/engine/Md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/EngineFixture.h"

namespace qel::engine {
namespace {

struct Vector {
  std::string bytes;
  // Null where only the agreement of the three ways is checked.
  const char* hex;
};

// Known digests; the one over a megabyte and more crosses the file reader's piece size.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    {std::string(std::size_t(1) << 20, 'a') + "tail", nullptr},
};

TEST(Md5, BytesFileAndStreamGiveOneDigest) {
  qel::testing::TempDir dir;
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.bytes.substr(0, 16));
    const auto bytes = Md5Hex(v.bytes);
    ASSERT_TRUE(bytes);
    if (v.hex) {
      EXPECT_EQ(*bytes, v.hex);
    }
    EXPECT_EQ(bytes->size(), 32u);

    const std::string path = (dir.Path() / "f.bin").string();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is read. Each round reuses the path, hence trunc.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << v.bytes;
    std::string error;
    EXPECT_EQ(Md5HexOfFile(path, error), bytes) << error;

    // Read half-way, the stream goes on to the digest of the whole.
    Md5Stream stream;
    ASSERT_TRUE(stream.Restart());
    const std::size_t half = v.bytes.size() / 2;
    ASSERT_TRUE(stream.Add(std::string_view(v.bytes).substr(0, half)));
    // Asking for the digest must not end the stream, since the second half is added afterwards.
    // For the empty text both halves are empty.
    EXPECT_EQ(stream.Hex(), Md5Hex(v.bytes.substr(0, half)));
    ASSERT_TRUE(stream.Add(std::string_view(v.bytes).substr(half)));
    EXPECT_EQ(stream.Hex(), bytes);
    ASSERT_TRUE(stream.Restart());
    EXPECT_EQ(stream.Hex(), Md5Hex(""));
  }
}

TEST(Md5, MissingFileSaysWhy) {
  qel::testing::TempDir dir;
  const std::string path = (dir.Path() / "none.bin").string();
  std::string error;
  EXPECT_FALSE(Md5HexOfFile(path, error));
  EXPECT_EQ(error, "cannot open \"" + path + "\": No such file or directory");
}

}  // namespace
}  // namespace qel::engine
