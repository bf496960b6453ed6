/*
 * Checks the save file from its bytes on disk up to typed values. Saves go through SaveFile, while
 * an independent path built on OpenSSL seals and opens the same format by hand, so a mistake made
 * equally in writing and reading still shows. Many tests plant a hand-made or damaged file, run an
 * operation and compare the error kind and the stored bytes. Others cover nesting limits, a backup
 * left by an interrupted write, and records tagged by another module. The two record types
 * declared first teach the store how to convert them.
 */
#include "platform/save/SaveFile.h"

#include <gtest/gtest.h>

#include "support/SaveFileOracle.h"
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/JsonDepth.h"
#include "platform/save/AtomicFile.h"
#include "platform/save/SaveCipher.h"
#include "support/EngineFixture.h"

namespace test_types {
// The fields start at zero, but FromJson sets both, so a zero after loading came from the file.
struct Point {
  int x = 0;
  int y = 0;
};
// A record holding any JSON value, for values of a chosen nesting.
struct Blob {
  nlohmann::ordered_json value;
};
}  // namespace test_types

// A record type of this test's own, stored the way records are.
template <>
struct qel::save::SaveValue<test_types::Point> {
  // The part before the comma names the type and the part after it the module. Loading matches on
  // the type, so a record tagged "test_types::Point,Other" is still read as this one.
  static std::string Tag() { return "test_types::Point,moduleA"; }
  static Json ToJson(const test_types::Point& p) { return Json{{"x", p.x}, {"y", p.y}}; }
  // at() throws when a member is missing, which a load reports as a WrongType error. Members other
  // than x and y are ignored here.
  static test_types::Point FromJson(const Json& j) { return {j.at("x").get<int>(), j.at("y").get<int>()}; }
};

template <>
struct qel::save::SaveValue<test_types::Blob> {
  static std::string Tag() { return "test_types::Blob,moduleA"; }
  // Hands the value over unchanged, so the nesting of the stored JSON is exactly that of the Blob.
  static Json ToJson(const test_types::Blob& b) { return b.value; }
  static test_types::Blob FromJson(const Json& j) { return {j}; }
};

namespace qel::save {
namespace {

constexpr const char* kPassword = "abcdefghij";

using Bytes = std::vector<std::uint8_t>;
using qel::testing::HandDecrypt;
using qel::testing::HandKey;

// Returns the raw file, still sealed. A file that cannot be opened gives empty bytes, so
// comparisons with known content also notice a missing file.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes in place and truncates first, so a shorter damaged version leaves no tail of the longer
// file before it. The folder must exist already.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a sealed file without SaveCipher: 16 IV bytes, then the AES-128-CBC text. The IV follows
// from the seed, so the same arguments give the same bytes every time, and tests can rebuild a
// file to compare it.
Bytes HandEncrypt(const std::string& plain, const std::string& password, std::uint8_t ivSeed) {
  Bytes file(16);
  // Steps of 7 from the seed, wrapped to a byte: seed 40 gives 40, 47, 54 and so on up to 145.
  for (int i = 0; i < 16; ++i) file[i] = static_cast<std::uint8_t>(ivSeed + i * 7);
  // The key depends on the IV bytes as well as on the password, so the IV must be filled in before
  // this call.
  auto key = HandKey(password, file.data());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Leaves room for up to one extra block of padding. A text of 7 bytes gets 39 bytes here; the
  // update writes none, the final call writes 16, and the last resize cuts the file to 32.
  file.resize(16 + plain.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), file.data());
  EVP_EncryptUpdate(ctx, file.data() + 16, &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, file.data() + 16 + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  file.resize(static_cast<std::size_t>(16 + n1 + n2));
  return file;
}

// A save document {"keep":{"__type":"string","value":[[...]]}} whose nesting,
// the document itself included, is `depth` levels.
std::string DeepDocument(std::size_t depth) {
  // The document and the entry are two of the levels, and the arrays supply the rest: a depth of 3
  // gives a single "[]". Use at least 3, since 2 leaves no value and a smaller number wraps around
  // in the unsigned subtraction.
  return R"({"keep":{"__type":"string","value":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') +
         "}}";
}

// Arrays nested `depth` deep, built without recursion.
Json NestedArrays(std::size_t depth) {
  // Starts at one level, so the loop adds depth - 1 more: a depth of 3 gives [[[]]]. Moving each
  // array into the next avoids copying the whole nest every round.
  Json v = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

class SaveFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return (_dir.Path() / "_data").string(); }
  static SaveSettings Aes(const std::string& password = kPassword) {
    // Starts from the defaults and changes only encryption and password, so the plain and the
    // sealed runs of a test differ in nothing else.
    SaveSettings s = SaveSettings::Defaults();
    s.encryption = SaveEncryption::Aes;
    s.password = password;
    return s;
  }
  testing::TempDir _dir;
};

TEST_F(SaveFileTest, TypedValuesRoundTripWithAndWithoutEncryption) {
  for (const SaveSettings& s : {Aes(), SaveSettings::Defaults()}) {
    // The file of the round before was written under other settings and could not be read with
    // these.
    SaveFile::DeleteFile(Path());
    SaveFile::Save<std::string>("text", "你好, \"quoted\"\n\ttab", Path(), s);
    SaveFile::Save<std::string>("empty", "", Path(), s);
    SaveFile::Save<bool>("flag", true, Path(), s);
    SaveFile::Save<std::int32_t>("min", std::numeric_limits<std::int32_t>::min(), Path(), s);
    // 2^53 does not fit 32 bits, and it is the end of the range in which a double holds every
    // integer exactly.
    SaveFile::Save<std::int64_t>("big", std::int64_t{1} << 53, Path(), s);
    SaveFile::Save<double>("pi", 3.141592653589793, Path(), s);
    SaveFile::Save<float>("half", 0.5f, Path(), s);
    SaveFile::Save<test_types::Point>("point", {3, -4}, Path(), s);

    EXPECT_EQ(SaveFile::TryLoad<std::string>("text", Path(), s), "你好, \"quoted\"\n\ttab");
    EXPECT_EQ(SaveFile::TryLoad<std::string>("empty", Path(), s), "");
    EXPECT_EQ(SaveFile::TryLoad<bool>("flag", Path(), s), true);
    EXPECT_EQ(SaveFile::TryLoad<std::int32_t>("min", Path(), s), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(SaveFile::TryLoad<std::int64_t>("big", Path(), s), std::int64_t{1} << 53);
    EXPECT_EQ(SaveFile::TryLoad<double>("pi", Path(), s), 3.141592653589793);
    EXPECT_EQ(SaveFile::TryLoad<float>("half", Path(), s), 0.5f);
    auto p = SaveFile::TryLoad<test_types::Point>("point", Path(), s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(p->y, -4);
    // A key that is not there gives an empty optional, not an error.
    EXPECT_FALSE(SaveFile::TryLoad<std::string>("never", Path(), s));
  }
}

TEST_F(SaveFileTest, ASaveReplacesItsKeyAndKeepsTheOthersInPlace) {
  SaveFile::Save<std::string>("a", "1", Path(), Aes());
  SaveFile::Save<std::string>("b", "2", Path(), Aes());
  SaveFile::Save<std::string>("a", "3", Path(), Aes());
  auto doc = SaveFile::ReadDocument(Path(), Aes());
  ASSERT_TRUE(doc);
  // "a" was saved last but still comes first: replacing a value keeps the place of its key.
  EXPECT_EQ(doc->dump(), R"({"a":{"__type":"string","value":"3"},"b":{"__type":"string","value":"2"}})");
}

TEST_F(SaveFileTest, TheFileIsIvThenAes128CbcOfThePrettyDocumentUnderPbkdf2Key) {
  SaveFile::Save<std::string>("KEY", "ü", Path(), Aes());
  SaveFile::Save<test_types::Point>("pt", {1, 2}, Path(), Aes());
  const Bytes file = ReadBytes(Path());
  // After the IV comes a whole number of 16-byte cipher blocks.
  EXPECT_EQ((file.size() - 16) % 16, 0u);
  // Opened by the independent path, so this pins the exact text format: tabs, a blank on both
  // sides of each colon, no newline at the end, and "ü" written as itself instead of as an escape.
  EXPECT_EQ(HandDecrypt(file, kPassword),
            "{\n"
            "\t\"KEY\" : {\n"
            "\t\t\"__type\" : \"string\",\n"
            "\t\t\"value\" : \"ü\"\n"
            "\t},\n"
            "\t\"pt\" : {\n"
            "\t\t\"__type\" : \"test_types::Point,moduleA\",\n"
            "\t\t\"value\" : {\n"
            "\t\t\t\"x\" : 1,\n"
            "\t\t\t\"y\" : 2\n"
            "\t\t}\n"
            "\t}\n"
            "}");
}

TEST_F(SaveFileTest, EveryWriteDrawsAFreshIvAndSoAFreshCipherText) {
  SaveFile::Save<std::string>("k", "same", Path(), Aes());
  const Bytes first = ReadBytes(Path());
  SaveFile::Save<std::string>("k", "same", Path(), Aes());
  const Bytes second = ReadBytes(Path());
  // The same text has the same length, which lets the parts after the IV be compared like for
  // like.
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(Bytes(first.begin(), first.begin() + 16), Bytes(second.begin(), second.begin() + 16));
  EXPECT_NE(Bytes(first.begin() + 16, first.end()), Bytes(second.begin() + 16, second.end()));
  // Both files hold the same text, so the fresh IV alone explains the different bytes.
  EXPECT_EQ(HandDecrypt(first, kPassword), HandDecrypt(second, kPassword));
}

TEST_F(SaveFileTest, AFileWrittenElsewhereInAnyJsonLayoutIsRead) {
  // Compact, with a byte-order mark, foreign members inside the record, and
  // the record tagged with another module: still found by key and type.
  const std::string text =
      "\xEF\xBB\xBF{\"pt\":{\"value\":{\"__type\":\"x\",\"y\":8,\"x\":7},\"__type\":\"test_types::Point,Other\"},"
      "\"s\":{\"__type\":\"string\",\"value\":\"v\"}}";
  WriteBytes(Path(), HandEncrypt(text, kPassword, 40));
  // The nested "__type" inside the value is an ordinary extra member here, and y standing before x
  // makes no difference, since members are looked up by name.
  auto p = SaveFile::TryLoad<test_types::Point>("pt", Path(), Aes());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 7);
  EXPECT_EQ(p->y, 8);
  EXPECT_EQ(SaveFile::TryLoad<std::string>("s", Path(), Aes()), "v");
  // A save keeps the foreign member order and content of the other keys.
  SaveFile::Save<std::string>("s", "w", Path(), Aes());
  EXPECT_EQ(SaveFile::TryLoad<test_types::Point>("pt", Path(), Aes())->x, 7);
}

TEST_F(SaveFileTest, AnUnreadableFileFailsEveryOperationAndIsNeverReplaced) {
  SaveFile::Save<std::string>("keep", "player data", Path(), Aes());
  // Every case below starts from these bytes, not from what the previous case left.
  const Bytes good = ReadBytes(Path());

  struct Case {
    const char* name;
    // Turns the good file into the bytes to store. Cases that seal a text of their own ignore the
    // argument.
    std::function<Bytes(const Bytes&)> damage;
    std::string password;
  };
  // The early cases break the length: 20 bytes is the IV plus 4, and dropping 5 leaves a partial
  // block. Dropping 16 keeps whole blocks, so the length alone does not reveal it. The later cases
  // decrypt correctly and fail on what the text contains.
  const Case cases[] = {
      {"wrong password", [](const Bytes& b) { return b; }, "zyxwvutsrq"},
      {"empty file", [](const Bytes&) { return Bytes{}; }, kPassword},
      {"shorter than IV and one block", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 20); }, kPassword},
      {"not whole blocks", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 5); }, kPassword},
      {"last block cut off", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 16); }, kPassword},
      {"last block changed",
       [](const Bytes& b) {
         Bytes c = b;
         // In CBC mode a change in the last cipher block garbles the whole last block of text,
         // padding included.
         c.back() ^= 0x5a;
         return c;
       },
       kPassword},
      {"IV changed",
       [](const Bytes& b) {
         Bytes c = b;
         // The IV feeds the key as well as the first block, so one flipped bit spoils the entire
         // text and not just one character.
         c[3] ^= 0x01;
         return c;
       },
       kPassword},
      {"plain JSON where a sealed file belongs",
       [](const Bytes&) {
         // This text is 40 bytes long, which leaves 24 after an IV, not a whole number of blocks.
         std::string t = R"({"keep":{"__type":"string","value":"x"}})";
         return Bytes(t.begin(), t.end());
       },
       kPassword},
      {"sealed text that is not a JSON object", [](const Bytes&) { return HandEncrypt("[1, 2]", kPassword, 9); },
       kPassword},
      {"sealed document with a number no double holds",
       [](const Bytes&) { return HandEncrypt(R"({"keep":{"__type":"string","value":1e99999}})", kPassword, 10); },
       kPassword},
      {"sealed document nested past the cap",
       [](const Bytes&) { return HandEncrypt(DeepDocument(engine::kJsonMaxDepth + 1), kPassword, 11); }, kPassword},
      {"sealed document nested 50,000 deep",
       [](const Bytes&) { return HandEncrypt(DeepDocument(50000), kPassword, 12); }, kPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stored = c.damage(good);
    WriteBytes(Path(), stored);
    const SaveSettings s = Aes(c.password);
    // Runs one operation and returns the kind of its error. Along the way it checks that the
    // message gives away neither the usual password nor the stored player data.
    auto kindOf = [](auto&& op) {
      try {
        op();
      } catch (const SaveError& e) {
        EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("player data"), std::string::npos) << e.what();
        return e.Kind();
      }
      // FAIL() returns without a value and cannot be used in a lambda that returns one. The Io
      // below differs from the expected Damaged, so the comparison fails as well.
      ADD_FAILURE() << "no SaveError";
      return SaveErrorKind::Io;
    };
    EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::string>("keep", Path(), s); }), SaveErrorKind::Damaged);
    EXPECT_EQ(kindOf([&] { SaveFile::KeyExists("keep", Path(), s); }), SaveErrorKind::Damaged);
    // Saving another key must fail too: going ahead would replace the stored document with one
    // that holds only the new key.
    EXPECT_EQ(kindOf([&] { SaveFile::Save<std::string>("new", "v", Path(), s); }), SaveErrorKind::Damaged);
    EXPECT_EQ(kindOf([&] { SaveFile::DeleteKey("keep", Path(), s); }), SaveErrorKind::Damaged);
    // Compared after all four operations, so a rewrite by any of them would show.
    EXPECT_EQ(ReadBytes(Path()), stored);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  }
  // Deleting the file clears the state; the next save starts a new one.
  SaveFile::DeleteFile(Path());
  SaveFile::Save<std::string>("new", "v", Path(), Aes());
  EXPECT_EQ(SaveFile::TryLoad<std::string>("new", Path(), Aes()), "v");
}

TEST_F(SaveFileTest, AValueOfAnotherTypeIsAWrongTypeError) {
  // The entries cover a matching tag, a foreign tag, no tag, a record without y, and a key whose
  // value is not an entry object.
  const std::string text =
      R"({"s":{"__type":"string","value":"7"},"i":{"__type":"int","value":7},)"
      R"("big":{"value":9000000000},"pt":{"__type":"test_types::Point,m","value":{"x":1}},)"
      R"("other":{"__type":"test_types::Line,moduleA","value":{"x":1,"y":2}},"untagged":{"value":"u"},)"
      R"("bare":"no entry object"})";
  WriteBytes(Path(), HandEncrypt(text, kPassword, 1));
  auto kindOf = [](auto&& op) {
    try {
      op();
    } catch (const SaveError& e) {
      return e.Kind();
    }
    return SaveErrorKind::Crypto;  // stands for "no error"
  };
  const SaveSettings s = Aes();
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::int32_t>("s", Path(), s); }), SaveErrorKind::WrongType);
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::string>("i", Path(), s); }), SaveErrorKind::WrongType);
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::string>("pt", Path(), s); }), SaveErrorKind::WrongType);
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<test_types::Point>("s", Path(), s); }), SaveErrorKind::WrongType);
  // The members x and y would fit a Point, but the tag names another type, and the tag decides.
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<test_types::Point>("other", Path(), s); }), SaveErrorKind::WrongType);
  // A record missing a member its reader requires does not fit either.
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<test_types::Point>("pt", Path(), s); }), SaveErrorKind::WrongType);
  // The document is sound, yet this key does not hold an entry object, which counts as damage and
  // not as a value of the wrong type.
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::string>("bare", Path(), s); }), SaveErrorKind::Damaged);
  // An entry without a tag is taken when its value fits.
  EXPECT_EQ(SaveFile::TryLoad<std::string>("untagged", Path(), s), "u");
  // 9000000000 fits 64 bits but is above 2147483647, so the same untagged entry loads as one
  // integer type and is refused as the other instead of being cut down.
  EXPECT_EQ(SaveFile::TryLoad<std::int64_t>("big", Path(), s), 9000000000);
  EXPECT_EQ(kindOf([&] { SaveFile::TryLoad<std::int32_t>("big", Path(), s); }), SaveErrorKind::WrongType);
}

TEST_F(SaveFileTest, DeleteKeyRewritesOnlyWhenTheKeyWasThere) {
  // Deleting from a missing file succeeds and must not create an empty save.
  SaveFile::DeleteKey("a", Path(), Aes());
  EXPECT_FALSE(std::filesystem::exists(Path()));

  SaveFile::Save<std::string>("a", "1", Path(), Aes());
  SaveFile::Save<std::string>("b", "2", Path(), Aes());
  const Bytes before = ReadBytes(Path());
  // Any rewrite would draw a new IV and change the bytes, so equal bytes show that nothing was
  // written.
  SaveFile::DeleteKey("missing", Path(), Aes());
  EXPECT_EQ(ReadBytes(Path()), before);  // same IV: not rewritten

  SaveFile::DeleteKey("a", Path(), Aes());
  EXPECT_FALSE(SaveFile::KeyExists("a", Path(), Aes()));
  EXPECT_TRUE(SaveFile::KeyExists("b", Path(), Aes()));
  EXPECT_EQ(SaveFile::TryLoad<std::string>("b", Path(), Aes()), "2");
}

TEST_F(SaveFileTest, OnlyAMissingFileCountsAsNoFile) {
  EXPECT_FALSE(SaveFile::KeyExists("a", Path(), Aes()));
  EXPECT_FALSE(SaveFile::TryLoad<std::string>("a", Path(), Aes()));
  EXPECT_NO_THROW(SaveFile::DeleteFile(Path()));

  // A folder where the file belongs is an I/O failure, not an empty save:
  // a save must not go ahead as if nothing were stored.
  std::filesystem::create_directories(Path());
  auto kindOf = [](auto&& op) {
    try {
      op();
    } catch (const SaveError& e) {
      return e.Kind();
    }
    // Reached when nothing was thrown. The checks below expect Io, so this value makes them fail.
    return SaveErrorKind::Crypto;
  };
  EXPECT_EQ(kindOf([&] { SaveFile::KeyExists("a", Path(), Aes()); }), SaveErrorKind::Io);
  EXPECT_EQ(kindOf([&] { SaveFile::Save<std::string>("a", "1", Path(), Aes()); }), SaveErrorKind::Io);
  EXPECT_EQ(kindOf([&] { SaveFile::DeleteFile(Path()); }), SaveErrorKind::Io);
  // The failed delete must leave the folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST_F(SaveFileTest, TextFormIsTabIndentedWithBlanksAroundColons) {
  // The raw string keeps the backslashes, so the JSON parser sees the escapes. The escaped é comes
  // out as the character itself, while the quote stays escaped. Empty objects and arrays stay on
  // one line.
  const Json doc = Json::parse(R"({"a":{"n":[1,{"k":null}],"e":{},"l":[],"s":"x\"y\u00e9"},"b":true})");
  EXPECT_EQ(SaveFile::FormatText(doc),
            "{\n"
            "\t\"a\" : {\n"
            "\t\t\"n\" : [\n"
            "\t\t\t1,\n"
            "\t\t\t{\n"
            "\t\t\t\t\"k\" : null\n"
            "\t\t\t}\n"
            "\t\t],\n"
            "\t\t\"e\" : {},\n"
            "\t\t\"l\" : [],\n"
            "\t\t\"s\" : \"x\\\"yé\"\n"
            "\t},\n"
            "\t\"b\" : true\n"
            "}");
  EXPECT_EQ(SaveFile::FormatText(Json::object()), "{}");
}

TEST_F(SaveFileTest, AValueThatIsNotUtf8IsRefusedAndTheFileKept) {
  SaveFile::Save<std::string>("a", "1", Path(), Aes());
  const Bytes before = ReadBytes(Path());
  // The byte 0xFF never occurs in valid UTF-8, so the value cannot be stored as JSON text.
  EXPECT_THROW(SaveFile::Save<std::string>("b", "bad \xff byte", Path(), Aes()), SaveError);
  EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(SaveFileTest, SealAndOpenAgreeWithTheHandMadeEnvelope) {
  const std::array<std::uint8_t, 16> iv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A chosen IV makes the sealed bytes repeatable; an ordinary save draws its own.
  const Bytes sealed = SaveCipher::SealWithIv("{}", kPassword, iv);
  EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 16), Bytes(iv.begin(), iv.end()));
  // The two characters of "{}" are padded to one block of 16, and the IV adds another 16.
  EXPECT_EQ(sealed.size(), 32u);
  EXPECT_EQ(HandDecrypt(sealed, kPassword), "{}");
  // The opposite direction: sealed by hand, opened by SaveCipher.
  EXPECT_EQ(SaveCipher::Open(HandEncrypt("{\"x\":1}", kPassword, 3), kPassword, "f"), "{\"x\":1}");
}

// A value nested past the cap (with the two levels of the document and the
// key's entry around it) is refused before anything is written; one level
// less is stored and read back. (This test's record type copies its value on
// the way in, so the far case stays within what a copy can take; values far
// deeper are refused before any copy by the JSON layer of records.)
TEST_F(SaveFileTest, AValueNestedPastTheCapIsRefusedAndTheFileKept) {
  SaveFile::Save<std::string>("a", "1", Path(), Aes());
  // With the cap at 512, a value of 510 levels plus the document and the entry just fits, and 511
  // is one too many.
  const struct {
    std::size_t depth;
    bool stored;
  } cases[] = {{engine::kJsonMaxDepth - 2, true}, {engine::kJsonMaxDepth - 1, false}, {2000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // Taken anew each round, because the stored case writes the file twice and each write changes
    // its IV.
    const Bytes before = ReadBytes(Path());
    const test_types::Blob deep{NestedArrays(c.depth)};
    if (c.stored) {
      SaveFile::Save("deep", deep, Path(), Aes());
      EXPECT_EQ(engine::JsonValueDepth(SaveFile::TryLoad<test_types::Blob>("deep", Path(), Aes())->value),
                c.depth);
      // Takes the deep value out again, so the following rounds start with only "a" in the
      // document.
      SaveFile::DeleteKey("deep", Path(), Aes());
    } else {
      try {
        SaveFile::Save("deep", deep, Path(), Aes());
        ADD_FAILURE() << "saved";
      } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper than 512 levels"), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadBytes(Path()), before);
    }
    EXPECT_EQ(SaveFile::TryLoad<std::string>("a", Path(), Aes()), "1");
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  }
}

// An install killed between moving the save file to its backup and moving
// the new file in holds the backup and no save file (and perhaps the new
// file's temporary). The backup is put back before any operation reads, and
// only then: beside a save file it is left alone, and a symlink is never
// taken.
TEST_F(SaveFileTest, TheBackupOfAnInterruptedWriteIsRestoredOnlyWhenTheFileIsMissing) {
  // The backup's name is the temporary name with ".bak" added, so both lie beside the save file.
  // The third path is the target of the symlink case.
  const std::string bak = Path() + ".tmp.bak", tmp = Path() + ".tmp", elsewhere = (_dir.Path() / "other").string();
  // All planted files use the same key with a different value, so the value that is read back
  // tells which file it came from.
  const auto sealed = [](const char* value, std::uint8_t seed) {
    return HandEncrypt(std::string(R"({"k":{"__type":"string","value":")") + value + R"("}})", kPassword, seed);
  };
  enum class Op { Load, HasKey, Save, DeleteKey };
  const struct {
    const char* name;
    // Which files exist before the operation. When backupIsSymlink is set, a link to a readable
    // save is planted at the backup's name.
    bool data, backup, temp, backupIsSymlink;
    const char* expected;  // value of "k" after the operation, or null for none
    bool backupLeft;
  } cases[] = {
      {"backup only", false, true, false, false, "backup", false},
      {"backup and the new file's temporary", false, true, true, false, "backup", false},
      {"save file and a leftover backup", true, true, false, false, "data", true},
      {"backup is a symlink", false, true, false, true, nullptr, true},
  };
  // Each operation gets to be the first to touch the folder, since the restore must not depend on
  // which one comes first.
  for (const Op op : {Op::Load, Op::HasKey, Op::Save, Op::DeleteKey}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / op " + std::to_string(static_cast<int>(op)));
      // Wipes links and leftovers of the previous case too; the folder is made again because
      // WriteBytes does not create it.
      std::filesystem::remove_all(_dir.Path());
      std::filesystem::create_directories(_dir.Path());
      if (c.data) WriteBytes(Path(), sealed("data", 1));
      if (c.temp) WriteBytes(tmp, sealed("new", 2));
      if (c.backupIsSymlink) {
        WriteBytes(elsewhere, sealed("elsewhere", 3));
        std::filesystem::create_symlink(elsewhere, bak);
      } else if (c.backup) {
        WriteBytes(bak, sealed("backup", 4));
      }
      switch (op) {
        // The "-" stands for an empty result, so both sides compare as plain strings.
        case Op::Load: EXPECT_EQ(SaveFile::TryLoad<std::string>("k", Path(), Aes()).value_or("-"),
                                 c.expected ? c.expected : "-"); break;
        case Op::HasKey: EXPECT_EQ(SaveFile::KeyExists("k", Path(), Aes()), c.expected != nullptr); break;
        // Saves a different key, so "k" survives only if the backup was restored before the save
        // read the document.
        case Op::Save: SaveFile::Save<std::string>("other", "o", Path(), Aes()); break;
        // The key is not there, so nothing needs rewriting, yet the backup must still be put back.
        case Op::DeleteKey: SaveFile::DeleteKey("missing", Path(), Aes()); break;
      }
      // Read again after the operation: whatever it did, "k" must hold the value from the expected
      // file.
      EXPECT_EQ(SaveFile::TryLoad<std::string>("k", Path(), Aes()).value_or("-"), c.expected ? c.expected : "-");
      // Looks at the link itself, so the refused symlink counts as still there.
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(bak)), c.backupLeft);
      if (c.backupIsSymlink) {
        // The same seed gives the same bytes, so this shows that the link's target was not written
        // through.
        EXPECT_EQ(ReadBytes(elsewhere), sealed("elsewhere", 3));
      }
      // The other operations do not promise to remove a leftover temporary file; a save uses that
      // name and clears it.
      if (op == Op::Save) {
        EXPECT_EQ(SaveFile::TryLoad<std::string>("other", Path(), Aes()), "o");
        EXPECT_FALSE(std::filesystem::exists(tmp));
      }
    }
  }
}

TEST_F(SaveFileTest, DeletingTheFileAlsoDropsABackupSoNothingComesBack) {
  SaveFile::Save<std::string>("k", "v", Path(), Aes());
  // Plants a readable backup. If the delete left it behind, the next load would find no save file,
  // restore the backup and bring "k" back.
  std::filesystem::copy_file(Path(), Path() + ".tmp.bak");
  SaveFile::DeleteFile(Path());
  EXPECT_FALSE(SaveFile::TryLoad<std::string>("k", Path(), Aes()));
  EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp.bak"));
}

// Records written by another build: the tag spelled another way or naming
// another module still reads as the requested type; a save through this build
// keeps the members it does not know, in the record and around it.
TEST_F(SaveFileTest, ARecordFromAnotherBuildIsReadAndSavedWithoutLoss) {
  // Tags that differ in the separator of the name, in blanks, in the module and in what follows
  // it. All name the same type.
  const struct {
    const char* tag;
  } cases[] = {
      {"test_types::Point,moduleA"},
      {"test_types::Point,Assembly-CSharp"},
      {"test_types.Point, Assembly-CSharp, Version=1.2.0.0, Culture=neutral"},
      {" test_types . Point ,moduleB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string text = std::string(R"({"s":{"__type":"string","value":"keep me"},"pt":{"__type":")") + c.tag +
                             R"(","value":{"x":1,"y":2,"z":3,"label":{"n":[1,2]}},"note":"outer"}})";
    WriteBytes(Path(), HandEncrypt(text, kPassword, 5));
    const auto p = SaveFile::TryLoad<test_types::Point>("pt", Path(), Aes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 1);
    EXPECT_EQ(p->y, 2);
    // The record on disk has the same type, so the save writes x and y into it and leaves "z" and
    // "label" as they were.
    SaveFile::Save("pt", test_types::Point{10, 20}, Path(), Aes());
    const Json doc = *SaveFile::ReadDocument(Path(), Aes());
    // Whatever spelling the file had, the save writes this type's own tag.
    EXPECT_EQ(doc.at("pt").at("__type"), "test_types::Point,moduleA");
    EXPECT_EQ(doc.at("pt").at("value"), Json::parse(R"({"x":10,"y":20,"z":3,"label":{"n":[1,2]}})"));
    EXPECT_EQ(doc.at("s"), Json::parse(R"({"__type":"string","value":"keep me"})"));
  }
  // A value of another kind under the key is replaced, not merged into.
  WriteBytes(Path(), HandEncrypt(R"({"pt":{"__type":"string","value":"text"}})", kPassword, 6));
  // The stored entry is a string, so there are no members to keep and the result holds x and y
  // alone.
  SaveFile::Save("pt", test_types::Point{1, 1}, Path(), Aes());
  EXPECT_EQ(SaveFile::ReadDocument(Path(), Aes())->at("pt").at("value"), Json::parse(R"({"x":1,"y":1})"));
}

}  // namespace
}  // namespace qel::save
