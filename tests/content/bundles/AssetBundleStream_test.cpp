#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "content/bundles/AssetBundleStream.h"
#include "support/EngineFixture.h"

using namespace qel;
using engine::FileAccess;
using engine::FileMode;
using engine::FileShare;
using qel::testing::EngineTest;

namespace {

class StreamTest : public EngineTest {
 protected:
  std::string Path() const { return _dir.Str() + "/bundle.bin"; }
  std::vector<std::uint8_t> OnDisk() const {
    std::ifstream in(Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::uint8_t> Plain(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + 7) % 256);
    return v;
  }
  static std::vector<std::uint8_t> Scrambled(std::vector<std::uint8_t> v) {
    for (auto& b : v) b ^= AssetBundleStream::KEY;
    return v;
  }
};

TEST_F(StreamTest, RoundTripOverEveryReadSize) {
  const auto plain = Plain(10000);
  {
    AssetBundleStream out(Path(), FileMode::Create);
    out.Write(plain, 0, static_cast<int>(plain.size()));
  }
  EXPECT_EQ(OnDisk(), Scrambled(plain));
  for (int chunk : {1, 7, 4096, static_cast<int>(plain.size())}) {
    AssetBundleStream in(Path(), FileMode::Open, FileAccess::Read, FileShare::Read, 4096, false);
    std::vector<std::uint8_t> got, buf(static_cast<std::size_t>(chunk));
    for (int n; (n = in.Read(buf, 0, chunk)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, plain) << "read size " << chunk;
  }
}

TEST_F(StreamTest, TransformsOnlyTheBytesAReadOrWriteMoves) {
  const auto plain = Plain(20);
  std::vector<std::uint8_t> source = plain;
  {
    AssetBundleStream out(Path(), FileMode::Create);
    out.Write(source, 5, 10);
    EXPECT_EQ(source, plain) << "the caller's array stays plain";
    out.Write(source, 5, 10);  // the same array twice stores the same bytes twice
  }
  std::vector<std::uint8_t> expect;
  for (int round = 0; round < 2; ++round)
    for (int i = 5; i < 15; ++i) expect.push_back(plain[i]);
  EXPECT_EQ(OnDisk(), Scrambled(expect));

  // A short read near the end leaves everything outside [offset, offset + read) alone.
  AssetBundleStream in(Path(), FileMode::Open, FileAccess::Read, FileShare::Read, 4096, false);
  in.Seek(17, engine::SeekOrigin::Begin);
  std::vector<std::uint8_t> buf(12, 0xEE);
  ASSERT_EQ(in.Read(buf, 4, 8), 3);
  const std::vector<std::uint8_t> want{0xEE, 0xEE, 0xEE, 0xEE, plain[12], plain[13], plain[14], 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(buf, want);
  EXPECT_EQ(in.Read(buf, 0, 12), 0);
  EXPECT_EQ(buf, want);
}

TEST_F(StreamTest, SingleBytesGoThroughTheSameScrambling) {
  {
    AssetBundleStream out(Path(), FileMode::Create);
    out.WriteByte(0x00);
    out.WriteByte(0x41);
    const std::vector<std::uint8_t> block{1, 2};
    out.Write(block, 0, 2);
  }
  EXPECT_EQ(OnDisk(), Scrambled({0x00, 0x41, 1, 2}));
  AssetBundleStream in(Path(), FileMode::Open);
  EXPECT_EQ(in.ReadByte(), 0x00);
  std::vector<std::uint8_t> two(2);
  EXPECT_EQ(in.Read(two, 0, 2), 2);
  EXPECT_EQ(two, (std::vector<std::uint8_t>{0x41, 1}));
  EXPECT_EQ(in.ReadByte(), 2);
  EXPECT_EQ(in.ReadByte(), -1);
}

TEST_F(StreamTest, ArgumentsOutsideTheArrayWriteNothing) {
  const auto plain = Plain(8);
  {
    AssetBundleStream out(Path(), FileMode::Create);
    EXPECT_THROW(out.Write(plain, 4, 5), std::out_of_range);
    EXPECT_THROW(out.Write(plain, -1, 2), std::out_of_range);
  }
  EXPECT_TRUE(OnDisk().empty());
  AssetBundleStream appendOnly(Path(), FileMode::Append);
  std::vector<std::uint8_t> buf(4);
  EXPECT_THROW(appendOnly.Read(buf, 0, 1), engine::FileStreamError);
  EXPECT_THROW(AssetBundleStream(_dir.Str() + "/missing", FileMode::Open), engine::FileStreamError);
}

TEST_F(StreamTest, KeyIsASettingWithTheBuiltInDefault) {
  EXPECT_EQ(AssetBundleStream::Key(), AssetBundleStream::KEY);
  AssetBundleStream::SetKey(0x11);
  {
    AssetBundleStream out(Path(), FileMode::Create);
    out.WriteByte(0x10);
  }
  AssetBundleStream::SetKey(AssetBundleStream::KEY);
  EXPECT_EQ(OnDisk(), (std::vector<std::uint8_t>{0x01}));
}

}  // namespace
