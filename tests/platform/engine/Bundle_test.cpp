/*
 * Builds bundles in memory with BundleWriter, loads them from bytes or from a file, and takes
 * assets out by name and type. Damage is tested on two levels. A broken header, table or length
 * makes the whole load return null with an error in the log, while a broken payload inside a sound
 * table fails only when that asset is taken. Bundles and assets are handles that test false once
 * unloaded or destroyed, so many checks are about which handles are still alive. Logs are cleared
 * before a step whenever the check must prove that this step wrote the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "platform/engine/Bundle.h"
#include "support/EngineFixture.h"

using namespace qel::engine;
using qel::testing::EngineTest;

namespace {

// A missing fixture gives an empty vector here, so the failure shows up later, in the test that
// uses the bytes.
std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QEL_FIXTURES_DIR) + "/media/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string AsText(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

constexpr const char* kTemplate = R"({"name": "Panel", "children": [{"name": "Title"}]})";

// One asset of every kind; the last payload is not empty, so every shorter
// prefix of the file cuts a payload.
std::vector<std::uint8_t> EveryKind() {
  BundleWriter w;
  // The accented letter and the CR LF would both reveal a text conversion, since the tests compare
  // the content exactly.
  w.Add("Data/Hello", AssetType::Text, std::string_view("héllo\r\nworld"));
  w.Add("AssetBundleManifest", AssetType::Manifest,
        BundleManifest::Serialize({{"ui", {"common", "fonts"}}, {"common", {"base"}}, {"fonts", {"base"}}, {"base", {}}}));
  w.Add("UI/Panel", AssetType::Template, std::string_view(kTemplate));
  w.Add("Sfx/Click", AssetType::AudioClip, ReadFixture("click.wav"));
  w.Add("Img/Icon", AssetType::Texture, ReadFixture("icon.png"));
  return w.Bytes();
}

class BundleTest : public EngineTest {
 protected:
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = _dir.Str() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
};

TEST_F(BundleTest, TakesEveryKindByNameUntypedAndTyped) {
  auto bundle = Bundle::LoadFromFile(WriteFile("things", EveryKind()));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->GetName(), "things");
  EXPECT_EQ(bundle->GetAllAssetNames(),
            (std::vector<std::string>{"Data/Hello", "AssetBundleManifest", "UI/Panel", "Sfx/Click", "Img/Icon"}));

  auto text = bundle->LoadAsset<TextAsset>("Data/Hello");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "héllo\r\nworld");
  EXPECT_EQ(AsText(text->Bytes()), "héllo\r\nworld");
  EXPECT_TRUE(bundle->LoadAsset("Data/Hello") == text);  // one object per asset while it lives

  auto clip = bundle->LoadAsset<AudioClip>("Sfx/Click");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Channels(), 2);
  EXPECT_EQ(clip->Frequency(), 8000);
  // The numbers fit together: 400 samples at 8000 per second last 0.05 s, and 400 samples * 2
  // channels * 2 bytes make the 1600 bytes below.
  EXPECT_EQ(clip->Samples(), 400);
  EXPECT_DOUBLE_EQ(clip->Length(), 0.05);
  EXPECT_EQ(clip->SampleBytes().size(), 1600u);

  auto image = bundle->LoadAsset<Texture>("Img/Icon");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(image->Height(), 2);

  auto tpl = bundle->LoadAsset<Template>("UI/Panel");
  ASSERT_TRUE(tpl);
  EXPECT_EQ(tpl->Root().name, "Panel");
  EXPECT_TRUE(bundle->LoadAsset<BundleManifest>("AssetBundleManifest"));

  // A kind other than the one asked for, or an unknown name, is simply null.
  EXPECT_FALSE(bundle->LoadAsset<AudioClip>("Data/Hello"));
  EXPECT_FALSE(bundle->LoadAsset<TextAsset>("UI/Panel"));
  EXPECT_FALSE(bundle->LoadAsset("Data/Nope"));
  // Asking for the wrong kind or an unknown name is an ordinary miss, so nothing may be logged as
  // an error.
  EXPECT_TRUE(Logs().Messages(LogType::Error).empty());
}

TEST_F(BundleTest, ManifestAnswersAllDependenciesInAFixedOrder) {
  std::string error;
  auto m = BundleManifest::Parse("AssetBundleManifest",
                                 BundleManifest::Serialize({{"ui", {"common", "fonts"}},
                                                            {"common", {"base"}},
                                                            {"fonts", {"base", "common"}},
                                                            {"base", {}},
                                                            {"loner", {"ghost"}},
                                                            {"ring1", {"ring2"}},
                                                            {"ring2", {"ring1"}}}),
                                 error);
  ASSERT_TRUE(m);
  // Order is depth first, needs before the bundle that has them. For "ui", common is visited first
  // and brings base ahead of itself; fonts then adds only itself, because both its needs are
  // already listed.
  struct Case {
    const char* bundle;
    std::vector<std::string> all;
  } cases[] = {
      {"ui", {"base", "common", "fonts"}},  // a bundle's own needs come before it, each once
      {"fonts", {"base", "common"}},
      {"common", {"base"}},
      {"base", {}},
      {"loner", {"ghost"}},  // listed as needed even though the manifest does not know it
      {"ring1", {"ring2"}},  // a cycle is cut, the bundle itself never listed
      {"", {}},
      {"unknown", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(m->GetAllDependencies(c.bundle), c.all) << c.bundle;
  // Direct dependencies keep the order they were declared in and are not expanded, so base is
  // absent.
  EXPECT_EQ(m->GetDirectDependencies("ui"), (std::vector<std::string>{"common", "fonts"}));
  // Seven entries were declared. "ghost" is only named as a need of "loner" and does not count as
  // a bundle.
  EXPECT_EQ(m->GetAllAssetBundles().size(), 7u);
}

TEST_F(BundleTest, UnloadKeepsOrDestroysTheObjectsTakenFromIt) {
  for (bool withObjects : {false, true}) {
    auto bundle = Bundle::LoadFromMemory("b", EveryKind());
    ASSERT_TRUE(bundle);
    auto text = bundle->LoadAsset<TextAsset>("Data/Hello");
    auto manifest = bundle->LoadAsset<BundleManifest>("AssetBundleManifest");
    bundle->Unload(withObjects);
    EXPECT_FALSE(bundle) << "an unloaded bundle tests as absent";
    EXPECT_EQ(static_cast<bool>(text), !withObjects);
    EXPECT_EQ(static_cast<bool>(manifest), !withObjects);
    if (!withObjects) {
      EXPECT_EQ(text->Text(), "héllo\r\nworld");  // its bytes outlive the bundle's
      // In this manifest "ui" needs common and fonts, and both need base, which is counted once:
      // three in all.
      EXPECT_EQ(manifest->GetAllDependencies("ui").size(), 3u);
    }
    Logs().Clear();
    // The handle tests false but can still be called through. Each call then gives an empty answer
    // and the log gets an error. "Data/Hello" was taken before the unload and "UI/Panel" was not,
    // so neither an earlier object nor a first load may be handed out.
    EXPECT_FALSE(bundle->LoadAsset("Data/Hello"));
    EXPECT_FALSE(bundle->LoadAsset("UI/Panel"));
    EXPECT_FALSE(bundle->Contains("Data/Hello"));
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    EXPECT_TRUE(Logs().Contains(LogType::Error, "has been unloaded"));
  }
}

TEST_F(BundleTest, DestroyedAssetIsTakenAgainAsANewObject) {
  auto bundle = Bundle::LoadFromMemory("b", EveryKind());
  auto first = bundle->LoadAsset<TextAsset>("Data/Hello");
  E().DestroyImmediate(first);
  EXPECT_FALSE(first);
  // The bundle hands out one object per asset only while that object lives. After the destroy it
  // must build a new one from its bytes, not return the dead one.
  auto second = bundle->LoadAsset<TextAsset>("Data/Hello");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second == first);
  EXPECT_EQ(second->Text(), "héllo\r\nworld");
}

TEST_F(BundleTest, MissingFileOrFolderGivesNullAndAnError) {
  EXPECT_FALSE(Bundle::LoadFromFile(_dir.Str() + "/nothing-here"));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "cannot be opened"));
  Logs().Clear();
  EXPECT_FALSE(Bundle::LoadFromFile(_dir.Str()));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "not a readable file"));
}

TEST_F(BundleTest, EveryTruncationOfAFileGivesNull) {
  const auto whole = EveryKind();
  ASSERT_TRUE(Bundle::LoadFromMemory("b", whole));
  // Every length from 0 to one byte short of the whole is tried, and each must log exactly one
  // error, so a refused load does not set off a chain of messages.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Logs().Clear();
    EXPECT_FALSE(Bundle::LoadFromMemory("b", std::vector<std::uint8_t>(whole.begin(), whole.begin() + n))) << n;
    EXPECT_EQ(Logs().Messages(LogType::Error).size(), 1u) << n;
  }
  // The same through a file.
  EXPECT_FALSE(Bundle::LoadFromFile(WriteFile("cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1))));
}

// Writes v as eight bytes, lowest first: 0x0102 puts 2 at index at and 1 at at + 1. Nothing is
// checked, so the caller must make sure at + 8 fits in the buffer.
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(BundleTest, DamagedHeaderOrTableGivesNull) {
  BundleWriter w;
  w.Add("a", AssetType::Text, std::string_view("first"));
  w.Add("b", AssetType::Text, std::string_view("second"));
  const auto good = w.Bytes();
  // Entry 0 starts at 16: type, reserved, name length (2), offset (8), length (8), name.
  const std::size_t e0 = 16, e1 = 16 + 20 + 1;
  // The two wrap cases catch a bounds check that adds offset and length in 64 bits. An offset of
  // 2^64 - 3 plus the 6 bytes of "second" wraps round to 3, which looks well inside the file.
  // "length past end" asks for 7 bytes where the last payload has 6.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* error;
  } cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }, "not a bundle"},
      {"format version", [](auto& b) { b[4] = 2; }, "format version 2"},
      {"flags", [](auto& b) { b[6] = 1; }, "unknown flags"},
      {"asset count", [](auto& b) { b[8] = 200; }, "asset count"},
      {"table size", [](auto& b) { b[14] = 1; }, "table of contents runs past"},
      {"asset type", [&](auto& b) { b[e0] = 9; }, "unknown type"},
      {"reserved byte", [&](auto& b) { b[e0 + 1] = 1; }, "reserved bits"},
      {"empty name", [&](auto& b) { b[e0 + 2] = 0; }, "bad name length"},
      {"offset in header", [&](auto& b) { Put64(b, e0 + 4, 3); }, "outside the file"},
      {"offset past end", [&](auto& b) { Put64(b, e1 + 4, b.size() + 1); }, "outside the file"},
      {"length past end", [&](auto& b) { Put64(b, e1 + 12, 7); }, "outside the file"},
      {"length wraps", [&](auto& b) { Put64(b, e1 + 12, ~0ull); }, "outside the file"},
      {"offset wraps", [&](auto& b) { Put64(b, e1 + 4, ~0ull - 2); }, "outside the file"},
      {"same name twice", [&](auto& b) { b[e1 + 20] = 'a'; }, "used twice"},
      {"count short of table", [](auto& b) { b[8] = 1; }, "bytes no asset accounts for"},
  };
  for (const auto& c : cases) {
    // Damage a fresh copy each time, so every case has exactly one fault, and the expected message
    // shows that the intended check caught it.
    auto bytes = good;
    c.damage(bytes);
    Logs().Clear();
    EXPECT_FALSE(Bundle::LoadFromMemory("b", bytes)) << c.what;
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.error)) << c.what;
  }
}

TEST_F(BundleTest, GarbageGivesNull) {
  // A fixed seed makes every run use the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  // 15, 16 and 17 straddle the 16-byte header.
  for (std::size_t size : {1u, 15u, 16u, 17u, 64u, 1000u, 65536u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> bytes(size);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      if (round % 2 && size >= 8) {  // past the magic and version checks
        // Pure noise would nearly always stop at the magic. Odd rounds get a valid start, with
        // version 1 and no flags, so that the count and table checks see random values too.
        std::memcpy(bytes.data(), "QELB\x01\x00\x00\x00", 8);
      }
      EXPECT_FALSE(Bundle::LoadFromMemory("junk", bytes)) << size;
    }
  }
}

TEST_F(BundleTest, DamagedPayloadGivesNullForThatAssetOnly) {
  auto wav = ReadFixture("click.wav");
  wav.resize(40);  // cut inside the sample data's chunk header
  auto png = ReadFixture("icon.png");
  // Byte 1 is the "P" of the PNG signature, so the image is refused before any of its chunks
  // matter.
  png[1] = 'X';
  BundleWriter w;
  w.Add("ok", AssetType::Text, std::string_view("fine"));
  w.Add("m", AssetType::Manifest, std::string_view("{not json"));
  w.Add("m2", AssetType::Manifest, std::string_view(R"({"bundles":[{"name":"a"},{"name":"a"}]})"));
  w.Add("t", AssetType::Template, std::string_view(R"({"name":"x","components":[{"kind":"Text","fields":{"f":{"ref":5}}}]})"));
  w.Add("s", AssetType::AudioClip, wav);
  w.Add("i", AssetType::Texture, png);
  // The load succeeds although five of the six payloads are bad, because the table is sound.
  // Payloads are decoded only when their asset is taken, which is why each error is looked for
  // after its own LoadAsset.
  auto bundle = Bundle::LoadFromMemory("b", w.Bytes());
  ASSERT_TRUE(bundle);
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {{"m", "not JSON"}, {"m2", "twice"}, {"t", "no object or component has the id 5"},
               {"s", "no data chunk"}, {"i", "not a PNG"}};
  for (const auto& c : cases) {
    Logs().Clear();
    EXPECT_FALSE(bundle->LoadAsset(c.name)) << c.name;
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.error)) << c.name;
  }
  // The five failures before this must not have spoiled the bundle for its good asset.
  EXPECT_TRUE(bundle->LoadAsset<TextAsset>("ok"));
}

TEST_F(BundleTest, WriterRefusesBadNamesAndWritesInPlaceAtomically) {
  BundleWriter w;
  w.Add("a", AssetType::Text, std::string_view("x"));
  EXPECT_THROW(w.Add("a", AssetType::Text, std::string_view("y")), std::invalid_argument);
  EXPECT_THROW(w.Add("", AssetType::Text, std::string_view("y")), std::invalid_argument);
  // The table stores a name's length in two bytes, so 65535 is the most it can hold and 70000 has
  // to be refused.
  EXPECT_THROW(w.Add(std::string(70000, 'n'), AssetType::Text, std::string_view("y")), std::invalid_argument);
  const std::string path = _dir.Str() + "/out";
  w.WriteFile(path);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp~"));
  auto b = Bundle::LoadFromFile(path);
  ASSERT_TRUE(b);
  // Reading back "x" shows that the refused second "a" did not overwrite the first one's content.
  EXPECT_EQ(b->LoadAsset<TextAsset>("a")->Text(), "x");
  // Unlike a failed load, a failed write throws, and the missing folders are not created for it.
  EXPECT_THROW(w.WriteFile(_dir.Str() + "/no/such/folder/out"), std::runtime_error);
}

}  // namespace
