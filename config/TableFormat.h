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

#include "config/TableColumns.h"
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

// The members each column of TableColumns.h gives a row view.
#define QEL_TABLE_INT_COLUMN(Name, Slot) \
  std::int32_t Name() const;             \
  static void Add##Name(flatbuffers::FlatBufferBuilder& b, std::int32_t value);
#define QEL_TABLE_STRING_COLUMN(Name, Slot)                         \
  std::optional<std::string> Name() const;                          \
  std::optional<TableBytes> Get##Name##Bytes() const;               \
  std::optional<std::vector<std::uint8_t>> Get##Name##Array() const; \
  static void Add##Name(flatbuffers::FlatBufferBuilder& b, StringOffset s);
// One parameter of a row's Create per column, in slot order.
#define QEL_TABLE_INT_PARAM(Name, Slot) , std::int32_t Name = 0
#define QEL_TABLE_STRING_PARAM(Name, Slot) , StringOffset Name = 0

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

  // Per column: the value (0 or nothing when absent); for a text column also a
  // bytes view into the buffer and a copy of those bytes (no view and no copy
  // when the field is absent); and its builder.
  QEL_GAME_CONFIG_COLUMNS(QEL_TABLE_INT_COLUMN, QEL_TABLE_STRING_COLUMN)

  // Builders. Strings must be created before the row is started. Ints equal to 0
  // and null string offsets are not written (they read back as the default).
  static flatbuffers::uoffset_t StartSingleGameConfigData(flatbuffers::FlatBufferBuilder& b);
  // start is what StartSingleGameConfigData gave.
  static Offset EndSingleGameConfigData(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  // One value per field in slot order; added from the last slot down to the first.
  static Offset CreateSingleGameConfigData(flatbuffers::FlatBufferBuilder& b
                                               QEL_GAME_CONFIG_COLUMNS(QEL_TABLE_INT_PARAM, QEL_TABLE_STRING_PARAM));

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

  QEL_LANGUAGE_CONFIG_COLUMNS(QEL_TABLE_INT_COLUMN, QEL_TABLE_STRING_COLUMN)

  static flatbuffers::uoffset_t StartSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b);
  static Offset EndSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start);
  // Adds English, Chinese, ID in that order.
  static Offset CreateSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b
                                                   QEL_LANGUAGE_CONFIG_COLUMNS(QEL_TABLE_INT_PARAM,
                                                                               QEL_TABLE_STRING_PARAM));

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
