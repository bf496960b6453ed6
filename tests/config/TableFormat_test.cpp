/*
 * Checks the two table schemas, stored as FlatBuffers, from both the writing and the reading side.
 * Files from the builders and one laid out by hand are read back field by field, while cut,
 * patched and damaged copies go to the verifier. Reading starts at a root getter, which throws
 * TableFormatError on a bad buffer, or at its Try form, which gives an empty optional; Data then
 * leads to row views. Views and byte ranges point into the file's bytes, so those bytes must
 * outlive them.
 */
#include "config/TableFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/TableFiles.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes no copy: the vector has to stay alive and unchanged in size while the buffer is in use, so
// a temporary must not be kept through it.
TableBuffer Buf(const Bytes& b) { return TableBuffer(b.data(), b.size()); }

// A LanguageConfig file laid out by hand, byte by byte, as other tools write it:
// one row with ID 7 and Chinese "中文"; its vtable stops before the English slot.
const Bytes kHandMadeLanguageFile = {
    0x0C, 0x00, 0x00, 0x00,              //  0: root table at 12
    0x06, 0x00, 0x08, 0x00, 0x04, 0x00,  //  4: root vtable: 6 bytes, object 8, data at +4
    0x00, 0x00,                          // 10: padding
    0x08, 0x00, 0x00, 0x00,              // 12: root table, vtable at 12 - 8
    0x04, 0x00, 0x00, 0x00,              // 16: data -> 20
    0x01, 0x00, 0x00, 0x00,              // 20: 1 row
    0x0C, 0x00, 0x00, 0x00,              // 24: row -> 36
    0x08, 0x00, 0x0C, 0x00,              // 28: row vtable: 8 bytes, object 12,
    0x04, 0x00, 0x08, 0x00,              //     ID at +4, Chinese at +8
    0x08, 0x00, 0x00, 0x00,              // 36: row table, vtable at 36 - 8
    0x07, 0x00, 0x00, 0x00,              // 40: ID 7
    0x04, 0x00, 0x00, 0x00,              // 44: Chinese -> 48
    0x06, 0x00, 0x00, 0x00,              // 48: 6 bytes of UTF-8,
    0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87,  //     "中文",
    0x00, 0x00,                          //     terminating zero, padding
};
// The row offset stored at byte 24 is 12 and counts from its own place: 24 + 12 = 36.
constexpr std::uint32_t kHandMadeRowPosition = 36;
// The string's length sits at 48, its six bytes at 52 to 57 and its zero at 58. Byte 59 is
// padding, so the file can do without it.
constexpr std::size_t kHandMadeLastNeededByte = 58;  // the string's terminating zero

// Texts differ by field and by k, so a reader that picks the wrong slot or row is caught:
// FullGameRow(2) has ID 102 and TalkingDataId "td-2". Use a nonzero k, since 0 would make
// UnityADSTestMode the default value.
GameConfigRow FullGameRow(int k) {
  const std::string s = std::to_string(k);
  return GameConfigRow{
      .ID = 100 + k,
      .ConfigIdentifer = "cfg-" + s,
      .TalkingDataId = "td-" + s,
      .UADiOSId = "uad-ios-" + s,
      .UADAndroidId = "uad-android-" + s,
      .UnityADSTestMode = k,
      .AdmobiOSAdUnitId = "admob-ios-" + s,
      .AdmobAndroidAdUnitId = "admob-android-" + s,
      .ToponAppKey = "topon-key-" + s,
      .ToponAndroidAppId = "topon-android-" + s,
      .ToponAndroidRewardVideoId = "topon-android-rv-" + s,
      .ToponiOSAppId = "topon-ios-" + s,
      .ToponiosRewardVideoId = "topon-ios-rv-" + s,
  };
}

// Every string field of a game row with its three readers.
struct GameStringField {
  const char* name;
  std::optional<std::string> GameConfigRow::*row;
  std::optional<std::string> (SingleGameConfigData::*text)() const;
  // Gives a range inside the file, whereas the other two readers return copies; ExpectGameRow
  // checks that range with Inside.
  std::optional<TableBytes> (SingleGameConfigData::*bytes)() const;
  std::optional<std::vector<std::uint8_t>> (SingleGameConfigData::*array)() const;
};

// Builds the row member and all three reader names from one field name: TalkingDataId also yields
// GetTalkingDataIdBytes and GetTalkingDataIdArray.
#define QEL_GAME_FIELD(Name)                                                                            \
  GameStringField {                                                                                     \
    #Name, &GameConfigRow::Name, &SingleGameConfigData::Name, &SingleGameConfigData::Get##Name##Bytes, \
        &SingleGameConfigData::Get##Name##Array                                                         \
  }
// A string field left out of this list goes unchecked in ExpectGameRow. The two int fields are
// compared there by hand, as they have no byte readers.
const GameStringField kGameStringFields[] = {
    QEL_GAME_FIELD(ConfigIdentifer),      QEL_GAME_FIELD(TalkingDataId),
    QEL_GAME_FIELD(UADiOSId),             QEL_GAME_FIELD(UADAndroidId),
    QEL_GAME_FIELD(AdmobiOSAdUnitId),     QEL_GAME_FIELD(AdmobAndroidAdUnitId),
    QEL_GAME_FIELD(ToponAppKey),          QEL_GAME_FIELD(ToponAndroidAppId),
    QEL_GAME_FIELD(ToponAndroidRewardVideoId), QEL_GAME_FIELD(ToponiOSAppId),
    QEL_GAME_FIELD(ToponiosRewardVideoId),
};
#undef QEL_GAME_FIELD

// The end may coincide with the end of the file, so a range that closes the buffer still counts as
// inside.
bool Inside(TableBytes part, TableBuffer whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void ExpectGameRow(const SingleGameConfigData& v, const GameConfigRow& want, TableBuffer file) {
  EXPECT_EQ(v.ID(), want.ID);
  EXPECT_EQ(v.UnityADSTestMode(), want.UnityADSTestMode);
  for (const GameStringField& f : kGameStringFields) {
    SCOPED_TRACE(f.name);
    // The member pointer picks the wanted value from the row; the calls below use the matching
    // readers on the view.
    const std::optional<std::string>& expected = want.*f.row;
    EXPECT_EQ((v.*f.text)(), expected);
    const auto bytes = (v.*f.bytes)();
    const auto array = (v.*f.array)();
    // Guards the dereferences below. A failed ASSERT leaves just this helper, and the calling test
    // carries on with its next row.
    ASSERT_EQ(bytes.has_value(), expected.has_value());
    ASSERT_EQ(array.has_value(), expected.has_value());
    // For an absent field, all three readers being empty is the whole check.
    if (!expected) continue;
    EXPECT_TRUE(Inside(*bytes, file));
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *expected);
    EXPECT_EQ(std::string(array->begin(), array->end()), *expected);
  }
}

TEST(TableFormat, GameRowsReadBackEveryFieldInFileOrder) {
  GameConfigRow emptyTexts;
  emptyTexts.ID = -5;
  emptyTexts.TalkingDataId = "";
  emptyTexts.ToponiosRewardVideoId = "";
  // Two full rows, one with nothing set, and one mixing a negative id with texts that are empty or
  // absent.
  const std::vector<GameConfigRow> rows = {FullGameRow(1), FullGameRow(2), GameConfigRow{}, emptyTexts};
  const Bytes file = BuildGameConfigFile(rows);

  const GameConfig root = GameConfig::GetRootAsGameConfig(Buf(file));
  ASSERT_EQ(root.DataLength(), 4);
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const auto row = root.Data(j);
    ASSERT_TRUE(row.has_value());
    ExpectGameRow(*row, rows[static_cast<std::size_t>(j)], Buf(file));
  }
  // An empty text is there and empty, which is not the same as absent.
  EXPECT_EQ(root.Data(3)->TalkingDataId(), std::string());
  EXPECT_EQ(root.Data(3)->GetTalkingDataIdBytes()->size(), 0u);
  EXPECT_FALSE(root.Data(3)->ConfigIdentifer().has_value());
  // An index at the row count or below zero gives no row instead of reading past the vector.
  EXPECT_FALSE(root.Data(4).has_value());
  EXPECT_FALSE(root.Data(-1).has_value());
}

TEST(TableFormat, LanguageRowsReadTextsAndDefaults) {
  // The last row has ID 0, the default, which has to read back as 0 although a default is not
  // written to the file.
  const std::vector<LanguageConfigRow> rows = {
      {.ID = 1001, .Chinese = "开始游戏", .English = "Start"},
      {.ID = 1002, .Chinese = std::nullopt, .English = "Only English"},
      {.ID = 0, .Chinese = "没有编号", .English = std::nullopt},
  };
  const Bytes file = BuildLanguageConfigFile(rows);
  const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(Buf(file));
  ASSERT_EQ(root.DataLength(), 3);

  const auto first = root.Data(0);
  EXPECT_EQ(first->ID(), 1001);
  EXPECT_EQ(first->Chinese(), "开始游戏");
  EXPECT_EQ(first->English(), "Start");
  const auto chineseBytes = first->GetChineseBytes();
  ASSERT_TRUE(chineseBytes.has_value());
  EXPECT_TRUE(Inside(*chineseBytes, Buf(file)));
  EXPECT_EQ(*first->GetChineseArray(), Bytes(chineseBytes->begin(), chineseBytes->end()));
  // Sizes are in bytes, not characters: these four characters take 12 bytes in UTF-8.
  EXPECT_EQ(first->GetChineseArray()->size(), std::string("开始游戏").size());

  const auto noChinese = root.Data(1);
  EXPECT_FALSE(noChinese->Chinese().has_value());
  EXPECT_FALSE(noChinese->GetChineseBytes().has_value());
  EXPECT_FALSE(noChinese->GetChineseArray().has_value());
  EXPECT_EQ(noChinese->English(), "Only English");

  const auto noId = root.Data(2);
  EXPECT_EQ(noId->ID(), 0);
  EXPECT_FALSE(noId->English().has_value());
  EXPECT_FALSE(noId->GetEnglishArray().has_value());
}

TEST(TableFormat, HandMadeFileReadsAsLaidOut) {
  const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(Buf(kHandMadeLanguageFile));
  ASSERT_EQ(root.DataLength(), 1);
  const auto row = root.Data(0);
  EXPECT_EQ(row->Position(), kHandMadeRowPosition);
  EXPECT_EQ(row->ID(), 7);
  EXPECT_EQ(row->Chinese(), "中文");
  // The English slot lies beyond the row's vtable, so it is absent.
  EXPECT_FALSE(row->English().has_value());
}

TEST(TableFormat, EveryTruncationOfAFileFailsVerification) {
  // A cut at n keeps bytes 0 to n - 1, so the last round, n = 58, lacks nothing but the string's
  // terminating zero.
  for (std::size_t n = 0; n <= kHandMadeLastNeededByte; ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(kHandMadeLanguageFile.begin(), kHandMadeLanguageFile.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(LanguageConfig::VerifyLanguageConfig(Buf(cut)));
    EXPECT_FALSE(LanguageConfig::TryGetRootAsLanguageConfig(Buf(cut)).has_value());
    EXPECT_THROW(LanguageConfig::GetRootAsLanguageConfig(Buf(cut)), TableFormatError);
  }
  // Cutting only the trailing padding leaves a whole file.
  const Bytes unpadded(kHandMadeLanguageFile.begin(), kHandMadeLanguageFile.end() - 1);
  EXPECT_EQ(LanguageConfig::GetRootAsLanguageConfig(Buf(unpadded)).Data(0)->Chinese(), "中文");
}

// Works on its own copy, so the shared hand-made file stays intact. Four bytes are overwritten, so
// at + 4 must not exceed the size.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t value) {
  std::memcpy(b.data() + at, &value, sizeof value);  // little-endian host, as the format
  return b;
}

TEST(TableFormat, MalformedBuffersFailVerificationForBothSchemas) {
  const Bytes goodGame = BuildGameConfigFile({FullGameRow(1)});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Offsets into the hand-made file follow its layout above. A row count of 2 makes the vtable
  // bytes at 28 stand in for a second row offset, 0x000C0008, far outside the 60 bytes. The patch
  // at 28 makes the vtable length 0xFFFE and keeps the object size 12. The one at 56 overwrites
  // the end of the text, the zero at 58 and the padding. With a root offset of 4 in zeros, the
  // table's vtable offset is 0, so the table is its own vtable, of length 0.
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the root offset", {0x0C, 0x00, 0x00}},
      {"root offset past the end", Patched(Bytes(16, 0), 0, 1000)},
      {"all zero bytes", Bytes(16, 0x00)},
      {"root whose vtable has length 0", Patched(Bytes(16, 0x00), 0, 4)},
      {"all 0xFF bytes", Bytes(16, 0xFF)},
      {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'b', 'l', 'e', '!'}},
      {"root vtable offset out of range", Patched(kHandMadeLanguageFile, 12, 0x7FFFFFF0)},
      {"row count past the end", Patched(kHandMadeLanguageFile, 20, 2)},
      {"row offset past the end", Patched(kHandMadeLanguageFile, 24, 0x1000)},
      {"row vtable longer than the file", Patched(kHandMadeLanguageFile, 28, 0x000CFFFE)},
      {"string longer than the file", Patched(kHandMadeLanguageFile, 48, 0x100)},
      {"string without its terminating zero", Patched(kHandMadeLanguageFile, 56, 0x41414141)},
      {"game file cut in half",
       Bytes(goodGame.begin(), goodGame.begin() + static_cast<std::ptrdiff_t>(goodGame.size() / 2))},
  };
  // Each case goes to both schemas, so neither verifier can lean on the other's checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(GameConfig::VerifyGameConfig(Buf(c.bytes)));
    EXPECT_FALSE(LanguageConfig::VerifyLanguageConfig(Buf(c.bytes)));
    EXPECT_FALSE(GameConfig::TryGetRootAsGameConfig(Buf(c.bytes)).has_value());
    EXPECT_THROW(GameConfig::GetRootAsGameConfig(Buf(c.bytes)), TableFormatError);
    EXPECT_THROW(LanguageConfig::GetRootAsLanguageConfig(Buf(c.bytes)), TableFormatError);
  }
}

TEST(TableFormat, BufferMustStartOnAFourByteBoundary) {
  // The vector's storage is aligned, so starting one byte in is off the boundary. The content is
  // the same file that loads elsewhere, which leaves the alignment as the sole reason for refusal.
  Bytes shifted(kHandMadeLanguageFile.size() + 1);
  std::memcpy(shifted.data() + 1, kHandMadeLanguageFile.data(), kHandMadeLanguageFile.size());
  const TableBuffer misaligned(shifted.data() + 1, kHandMadeLanguageFile.size());
  EXPECT_FALSE(LanguageConfig::VerifyLanguageConfig(misaligned));
  EXPECT_THROW(LanguageConfig::GetRootAsLanguageConfig(misaligned), TableFormatError);
}

// Whatever single byte is damaged, a file either fails verification or reads
// wholly inside its bytes (the sanitizer build holds the second half to account).
TEST(TableFormat, DamagedFilesNeverReadOutsideTheirBytes) {
  // The second row has no Chinese, so the damage also hits a row with an absent field.
  const Bytes good = BuildLanguageConfigFile({{.ID = 1, .Chinese = "一", .English = "one"},
                                              {.ID = 2, .Chinese = std::nullopt, .English = "two"}});
  int rejected = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int variant = 0; variant < 4; ++variant) {
      Bytes bad = good;
      const std::uint8_t was = bad[at];
      // Clears the byte, sets all its bits, or flips its lowest or highest bit: 0x01 becomes 0x00,
      // 0xFF, 0x00 and 0x81. Clearing a byte that is already zero changes nothing, so some copies
      // are still good files.
      bad[at] = variant == 0 ? 0x00 : variant == 1 ? 0xFF : variant == 2 ? was ^ 0x01 : was ^ 0x80;
      const auto root = LanguageConfig::TryGetRootAsLanguageConfig(Buf(bad));
      if (!root) {
        ++rejected;
        continue;
      }
      // An accepted file must be readable to its end: every row below DataLength has to exist, and
      // reading its fields must stay inside the bytes.
      for (int j = 0; j < root->DataLength(); ++j) {
        const auto row = root->Data(j);
        ASSERT_TRUE(row.has_value());
        (void)row->ID();
        (void)row->Chinese();
        (void)row->GetEnglishArray();
      }
    }
  }
  // The exact number is left open, since damage to an id or a letter can leave a valid file. Zero
  // would mean that the verifier refused nothing.
  EXPECT_GT(rejected, 0);
}

TEST(TableFormat, RootWithoutDataHasNoRows) {
  // The root here has no data field at all, which is not the same as a vector with zero rows; both
  // have to read as length 0.
  flatbuffers::FlatBufferBuilder gb;
  GameConfig::FinishGameConfigBuffer(gb, GameConfig::EndGameConfig(gb, GameConfig::StartGameConfig(gb)));
  const GameConfig game = GameConfig::GetRootAsGameConfig(TableBuffer(gb.GetBufferPointer(), gb.GetSize()));
  EXPECT_EQ(game.DataLength(), 0);
  EXPECT_FALSE(game.Data(0).has_value());

  flatbuffers::FlatBufferBuilder lb;
  LanguageConfig::FinishLanguageConfigBuffer(lb, LanguageConfig::CreateLanguageConfig(lb));
  const LanguageConfig lang =
      LanguageConfig::GetRootAsLanguageConfig(TableBuffer(lb.GetBufferPointer(), lb.GetSize()));
  EXPECT_EQ(lang.DataLength(), 0);
  EXPECT_FALSE(lang.Data(0).has_value());

  // A view made without a buffer reads like an empty table.
  EXPECT_EQ(LanguageConfig().DataLength(), 0);
  EXPECT_EQ(SingleGameConfigData().ID(), 0);
  EXPECT_FALSE(SingleLanguageConfigData().Chinese().has_value());
}

TEST(TableFormat, FieldByFieldRowMatchesCreateAndSkipsDefaults) {
  flatbuffers::FlatBufferBuilder b;
  // Strings have to be finished before the row is started, because FlatBuffers does not allow
  // another object to be built inside an open table.
  const auto key = b.CreateString("key");
  const auto start = SingleGameConfigData::StartSingleGameConfigData(b);
  SingleGameConfigData::AddID(b, 0);
  SingleGameConfigData::AddUnityADSTestMode(b, 0);
  SingleGameConfigData::AddToponAppKey(b, key);
  SingleGameConfigData::AddTalkingDataId(b, 0);
  const auto row = SingleGameConfigData::EndSingleGameConfigData(b, start);
  // Built from the inside out: the row goes into a vector of one, the vector into the root, and
  // the root is finished last.
  GameConfig::FinishGameConfigBuffer(b, GameConfig::CreateGameConfig(b, GameConfig::CreateDataVector(b, {&row, 1})));
  // Copied because the pointer belongs to the builder.
  const Bytes byFields(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());

  GameConfigRow want;
  want.ToponAppKey = "key";
  // Zero ints and null offsets are not written, so both files are the same bytes.
  EXPECT_EQ(byFields, BuildGameConfigFile({want}));
  ExpectGameRow(*GameConfig::GetRootAsGameConfig(Buf(byFields)).Data(0), want, Buf(byFields));
}

TEST(TableFormat, AllThreeWaysOfWritingTheRowVectorAgree) {
  enum class Way { Create, Block, ElementByElement };
  for (Way way : {Way::Create, Way::Block, Way::ElementByElement}) {
    SCOPED_TRACE(static_cast<int>(way));
    // A fresh builder per way, since a finished buffer cannot take another root.
    flatbuffers::FlatBufferBuilder b;
    std::vector<SingleLanguageConfigData::Offset> rows;
    for (int id = 1; id <= 3; ++id) {
      const auto text = b.CreateString("t" + std::to_string(id));
      rows.push_back(SingleLanguageConfigData::CreateSingleLanguageConfigData(b, id, text));
    }
    LanguageConfig::DataVectorOffset data;
    switch (way) {
      case Way::Create: data = LanguageConfig::CreateDataVector(b, rows); break;
      case Way::Block: data = LanguageConfig::CreateDataVectorBlock(b, rows); break;
      case Way::ElementByElement:
        LanguageConfig::StartDataVector(b, rows.size());
        // FlatBuffers fills its buffer from the back, so the last element pushed becomes the first
        // one read: pushing rows 3, 2, 1 gives the order 1, 2, 3.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) b.PushElement(*it);
        // The count must equal the number of elements pushed since StartDataVector.
        data = LanguageConfig::EndDataVector(b, rows.size());
        break;
    }
    const auto start = LanguageConfig::StartLanguageConfig(b);
    LanguageConfig::AddData(b, data);
    LanguageConfig::FinishLanguageConfigBuffer(b, LanguageConfig::EndLanguageConfig(b, start));

    const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(TableBuffer(b.GetBufferPointer(), b.GetSize()));
    ASSERT_EQ(root.DataLength(), 3);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(root.Data(j)->ID(), j + 1);
      EXPECT_EQ(root.Data(j)->Chinese(), "t" + std::to_string(j + 1));
    }
  }
}

TEST(TableFormat, RowViewsAtAPositionAndAsRoot) {
  const TableBuffer file = Buf(kHandMadeLanguageFile);
  SingleLanguageConfigData row;
  // Assign returns the view itself, so a reader can be chained to it.
  EXPECT_EQ(row.Assign(kHandMadeRowPosition, file).Chinese(), "中文");
  EXPECT_EQ(row.ByteBuffer().data(), file.data());
  // Positions that hold no row leave the view as it was.
  for (std::uint32_t bad : {0u, 2u, 20u, 60u, 1000u}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(row.Init(bad, file), TableFormatError);
    EXPECT_EQ(row.Position(), kHandMadeRowPosition);
  }
  LanguageConfig root;
  // This form fills a view the caller already has and returns it. Its position, 12, is the root
  // offset stored in the file's first four bytes.
  EXPECT_EQ(LanguageConfig::GetRootAsLanguageConfig(file, root).DataLength(), 1);
  EXPECT_EQ(root.Position(), 12u);

  flatbuffers::FlatBufferBuilder b;
  const auto english = b.CreateString("lone");
  // Makes a row the root of its own file, with no table around it. The 0 is a null offset, so
  // Chinese is absent.
  b.Finish(SingleLanguageConfigData::CreateSingleLanguageConfigData(b, 9, 0, english));
  const auto lone = SingleLanguageConfigData::GetRootAsSingleLanguageConfigData(
      TableBuffer(b.GetBufferPointer(), b.GetSize()));
  EXPECT_EQ(lone.ID(), 9);
  EXPECT_EQ(lone.English(), "lone");
  SingleLanguageConfigData::ValidateVersion();
}

TEST(TableFormat, SizePrefixedFileIsThePlainFileBehindALength) {
  flatbuffers::FlatBufferBuilder b;
  const auto text = b.CreateString("带长度");
  const auto row = SingleLanguageConfigData::CreateSingleLanguageConfigData(b, 3, text);
  LanguageConfig::FinishSizePrefixedLanguageConfigBuffer(
      b, LanguageConfig::CreateLanguageConfig(b, LanguageConfig::CreateDataVector(b, {&row, 1})));
  const Bytes file(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, file.data(), sizeof prefix);
  // The prefix counts the bytes that follow it and leaves out its own four.
  EXPECT_EQ(prefix, file.size() - 4);
  // The prefix has to be skipped before reading, as the plain getter expects the root offset
  // first. Skipping four bytes also keeps the start on a four-byte boundary.
  const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(Buf(file).subspan(4));
  EXPECT_EQ(root.Data(0)->Chinese(), "带长度");
}

}  // namespace
}  // namespace qel
