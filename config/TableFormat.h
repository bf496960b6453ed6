// Reader views and builders of the two configuration table files, GameConfig and
// LanguageConfig: plain FlatBuffers buffers, no file identifier, no size prefix.
// A view is only ever made over bytes that passed the FlatBuffers verifier, so no
// read leaves the file; a view is a cheap copyable handle, valid while its bytes live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "flatbuffers/flatbuffers.h"

namespace qel {

// The generated tables (config/schemas/*.fbs); only the .cpp needs them whole.
namespace fbs {
struct GameConfig;
struct SingleGameConfigData;
struct LanguageConfig;
struct SingleLanguageConfigData;
}  // namespace fbs

// The whole table file, from byte 0. Its first byte must lie on a 4-byte
// boundary (any heap block does); a buffer that does not fails verification.
using TableBuffer = std::span<const std::uint8_t>;
// A string field's UTF-8 bytes inside the buffer (no terminating zero).
using TableBytes = std::span<const std::uint8_t>;

// A buffer, or a table position in one, that is not a well-formed table.
class TableFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace table_format_detail {

class ViewBase {
 public:
  // The bytes this view reads.
  TableBuffer ByteBuffer() const { return _bb; }
  // Where the view's table starts in ByteBuffer().
  std::uint32_t Position() const;

 protected:
  ViewBase() = default;
  ViewBase(const std::uint8_t* table, TableBuffer bb) : _table(table), _bb(bb) {}

  // Null in a default-made view, which reads every field as absent.
  const std::uint8_t* _table = nullptr;
  TableBuffer _bb;
};

}  // namespace table_format_detail

using StringOffset = flatbuffers::Offset<flatbuffers::String>;

// One row of GameConfig.
class SingleGameConfigData : public table_format_detail::ViewBase {
 public:
  using Offset = flatbuffers::Offset<fbs::SingleGameConfigData>;

  SingleGameConfigData() = default;

  // Root readers: verify the whole buffer first. GetRootAs... throws
  // TableFormatError, TryGetRootAs... gives no view; the second GetRootAs fills obj.
  static SingleGameConfigData GetRootAsSingleGameConfigData(TableBuffer bb);
  static SingleGameConfigData& GetRootAsSingleGameConfigData(TableBuffer bb, SingleGameConfigData& obj);
  static std::optional<SingleGameConfigData> TryGetRootAsSingleGameConfigData(TableBuffer bb);
  // Points the view at the row table starting at position i, after verifying that
  // table; throws TableFormatError (and keeps the view as it was) when it is not one.
  void Init(std::uint32_t i, TableBuffer bb);
  SingleGameConfigData& Assign(std::uint32_t i, TableBuffer bb);
  // The generated code's run-time check, made at compile time.
  static void ValidateVersion();

  std::int32_t ID() const;
  std::optional<std::string> ConfigIdentifer() const;
  std::optional<std::string> TalkingDataId() const;
  std::optional<std::string> UADiOSId() const;
  std::optional<std::string> UADAndroidId() const;
  std::int32_t UnityADSTestMode() const;
  std::optional<std::string> AdmobiOSAdUnitId() const;
  std::optional<std::string> AdmobAndroidAdUnitId() const;
  std::optional<std::string> ToponAppKey() const;
  std::optional<std::string> ToponAndroidAppId() const;
  std::optional<std::string> ToponAndroidRewardVideoId() const;
  std::optional<std::string> ToponiOSAppId() const;
  std::optional<std::string> ToponiosRewardVideoId() const;

  // Bytes views into the buffer; no view when the field is absent.
  std::optional<TableBytes> GetConfigIdentiferBytes() const;
  std::optional<TableBytes> GetTalkingDataIdBytes() const;
  std::optional<TableBytes> GetUADiOSIdBytes() const;
  std::optional<TableBytes> GetUADAndroidIdBytes() const;
  std::optional<TableBytes> GetAdmobiOSAdUnitIdBytes() const;
  std::optional<TableBytes> GetAdmobAndroidAdUnitIdBytes() const;
  std::optional<TableBytes> GetToponAppKeyBytes() const;
  std::optional<TableBytes> GetToponAndroidAppIdBytes() const;
  std::optional<TableBytes> GetToponAndroidRewardVideoIdBytes() const;
  std::optional<TableBytes> GetToponiOSAppIdBytes() const;
  std::optional<TableBytes> GetToponiosRewardVideoIdBytes() const;

  // Copies of those bytes; no copy when the field is absent.
  std::optional<std::vector<std::uint8_t>> GetConfigIdentiferArray() const;
  std::optional<std::vector<std::uint8_t>> GetTalkingDataIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetUADiOSIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetUADAndroidIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetAdmobiOSAdUnitIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetAdmobAndroidAdUnitIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetToponAppKeyArray() const;
  std::optional<std::vector<std::uint8_t>> GetToponAndroidAppIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetToponAndroidRewardVideoIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetToponiOSAppIdArray() const;
  std::optional<std::vector<std::uint8_t>> GetToponiosRewardVideoIdArray() const;

  // Builders. Strings must be created before the row is started. Ints equal to 0
  // and null string offsets are not written (they read back as the default).
  static flatbuffers::uoffset_t StartSingleGameConfigData(flatbuffers::FlatBufferBuilder& b);
  static void AddID(flatbuffers::FlatBufferBuilder& b, std::int32_t value);
  static void AddConfigIdentifer(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddTalkingDataId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddUADiOSId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddUADAndroidId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddUnityADSTestMode(flatbuffers::FlatBufferBuilder& b, std::int32_t value);
  static void AddAdmobiOSAdUnitId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddAdmobAndroidAdUnitId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddToponAppKey(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddToponAndroidAppId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddToponAndroidRewardVideoId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddToponiOSAppId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddToponiosRewardVideoId(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  // start is what StartSingleGameConfigData gave.
  static Offset EndSingleGameConfigData(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  // One value per field in slot order; added from the last slot down to the first.
  static Offset CreateSingleGameConfigData(
      flatbuffers::FlatBufferBuilder& b, std::int32_t ID = 0, StringOffset ConfigIdentifer = 0,
      StringOffset TalkingDataId = 0, StringOffset UADiOSId = 0, StringOffset UADAndroidId = 0,
      std::int32_t UnityADSTestMode = 0, StringOffset AdmobiOSAdUnitId = 0,
      StringOffset AdmobAndroidAdUnitId = 0, StringOffset ToponAppKey = 0,
      StringOffset ToponAndroidAppId = 0, StringOffset ToponAndroidRewardVideoId = 0,
      StringOffset ToponiOSAppId = 0, StringOffset ToponiosRewardVideoId = 0);

 private:
  friend class GameConfig;
  SingleGameConfigData(const std::uint8_t* table, TableBuffer bb) : ViewBase(table, bb) {}
  const fbs::SingleGameConfigData* Table() const;
};

// The root of a GameConfig file.
class GameConfig : public table_format_detail::ViewBase {
 public:
  using Offset = flatbuffers::Offset<fbs::GameConfig>;
  using DataVectorOffset = flatbuffers::Offset<flatbuffers::Vector<SingleGameConfigData::Offset>>;

  GameConfig() = default;

  // Whether bb is a well-formed GameConfig file; nothing else in it is read first.
  static bool VerifyGameConfig(TableBuffer bb);
  // As for the rows: GetRootAs... throws TableFormatError, TryGetRootAs... gives no view.
  static GameConfig GetRootAsGameConfig(TableBuffer bb);
  static GameConfig& GetRootAsGameConfig(TableBuffer bb, GameConfig& obj);
  static std::optional<GameConfig> TryGetRootAsGameConfig(TableBuffer bb);
  void Init(std::uint32_t i, TableBuffer bb);
  GameConfig& Assign(std::uint32_t i, TableBuffer bb);
  static void ValidateVersion();

  // Number of rows; 0 when `data` is absent.
  int DataLength() const;
  // The row at index j; no view when `data` is absent or j is outside it.
  std::optional<SingleGameConfigData> Data(int j) const;

  static flatbuffers::uoffset_t StartGameConfig(flatbuffers::FlatBufferBuilder& b);
  static void AddData(flatbuffers::FlatBufferBuilder& b, DataVectorOffset vector);
  static Offset EndGameConfig(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  static Offset CreateGameConfig(flatbuffers::FlatBufferBuilder& b, DataVectorOffset data = 0);
  // Both give the same vector of row offsets, in the order given.
  static DataVectorOffset CreateDataVector(flatbuffers::FlatBufferBuilder& b,
                                           std::span<const SingleGameConfigData::Offset> rows);
  static DataVectorOffset CreateDataVectorBlock(flatbuffers::FlatBufferBuilder& b,
                                                std::span<const SingleGameConfigData::Offset> rows);
  // Element by element: StartDataVector(b, n), then b.PushElement(row) for the rows
  // from the last to the first, then EndDataVector(b, n).
  static void StartDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n);
  static DataVectorOffset EndDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n);
  static void FinishGameConfigBuffer(flatbuffers::FlatBufferBuilder& b, Offset root);
  // Not what the table loader reads; for tools that frame files themselves.
  static void FinishSizePrefixedGameConfigBuffer(flatbuffers::FlatBufferBuilder& b, Offset root);

 private:
  GameConfig(const std::uint8_t* table, TableBuffer bb) : ViewBase(table, bb) {}
  const fbs::GameConfig* Table() const;
};

// One row of LanguageConfig.
class SingleLanguageConfigData : public table_format_detail::ViewBase {
 public:
  using Offset = flatbuffers::Offset<fbs::SingleLanguageConfigData>;

  SingleLanguageConfigData() = default;

  static SingleLanguageConfigData GetRootAsSingleLanguageConfigData(TableBuffer bb);
  static SingleLanguageConfigData& GetRootAsSingleLanguageConfigData(TableBuffer bb,
                                                                     SingleLanguageConfigData& obj);
  static std::optional<SingleLanguageConfigData> TryGetRootAsSingleLanguageConfigData(TableBuffer bb);
  void Init(std::uint32_t i, TableBuffer bb);
  SingleLanguageConfigData& Assign(std::uint32_t i, TableBuffer bb);
  static void ValidateVersion();

  std::int32_t ID() const;
  std::optional<std::string> Chinese() const;
  std::optional<std::string> English() const;
  std::optional<TableBytes> GetChineseBytes() const;
  std::optional<TableBytes> GetEnglishBytes() const;
  std::optional<std::vector<std::uint8_t>> GetChineseArray() const;
  std::optional<std::vector<std::uint8_t>> GetEnglishArray() const;

  static flatbuffers::uoffset_t StartSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b);
  static void AddID(flatbuffers::FlatBufferBuilder& b, std::int32_t value);
  static void AddChinese(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static void AddEnglish(flatbuffers::FlatBufferBuilder& b, StringOffset s);
  static Offset EndSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  // Adds English, Chinese, ID in that order.
  static Offset CreateSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b, std::int32_t ID = 0,
                                               StringOffset Chinese = 0, StringOffset English = 0);

 private:
  friend class LanguageConfig;
  SingleLanguageConfigData(const std::uint8_t* table, TableBuffer bb) : ViewBase(table, bb) {}
  const fbs::SingleLanguageConfigData* Table() const;
};

// The root of a LanguageConfig file.
class LanguageConfig : public table_format_detail::ViewBase {
 public:
  using Offset = flatbuffers::Offset<fbs::LanguageConfig>;
  using DataVectorOffset = flatbuffers::Offset<flatbuffers::Vector<SingleLanguageConfigData::Offset>>;

  LanguageConfig() = default;

  static bool VerifyLanguageConfig(TableBuffer bb);
  static LanguageConfig GetRootAsLanguageConfig(TableBuffer bb);
  static LanguageConfig& GetRootAsLanguageConfig(TableBuffer bb, LanguageConfig& obj);
  static std::optional<LanguageConfig> TryGetRootAsLanguageConfig(TableBuffer bb);
  void Init(std::uint32_t i, TableBuffer bb);
  LanguageConfig& Assign(std::uint32_t i, TableBuffer bb);
  static void ValidateVersion();

  int DataLength() const;
  std::optional<SingleLanguageConfigData> Data(int j) const;

  static flatbuffers::uoffset_t StartLanguageConfig(flatbuffers::FlatBufferBuilder& b);
  static void AddData(flatbuffers::FlatBufferBuilder& b, DataVectorOffset vector);
  static Offset EndLanguageConfig(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  static Offset CreateLanguageConfig(flatbuffers::FlatBufferBuilder& b, DataVectorOffset data = 0);
  static DataVectorOffset CreateDataVector(flatbuffers::FlatBufferBuilder& b,
                                           std::span<const SingleLanguageConfigData::Offset> rows);
  static DataVectorOffset CreateDataVectorBlock(flatbuffers::FlatBufferBuilder& b,
                                                std::span<const SingleLanguageConfigData::Offset> rows);
  static void StartDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n);
  static DataVectorOffset EndDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n);
  static void FinishLanguageConfigBuffer(flatbuffers::FlatBufferBuilder& b, Offset root);
  static void FinishSizePrefixedLanguageConfigBuffer(flatbuffers::FlatBufferBuilder& b, Offset root);

 private:
  LanguageConfig(const std::uint8_t* table, TableBuffer bb) : ViewBase(table, bb) {}
  const fbs::LanguageConfig* Table() const;
};

}  // namespace qel
