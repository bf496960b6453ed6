/*
 * Builds a whole table file in memory from plain rows. For each row the texts are written first
 * and the row table after them; the row offsets then go into one vector, the vector into the root,
 * and finishing the root completes the file. That order is forced, because a FlatBuffers table can
 * refer only to things already written. The column macros use the names b and r, so both functions
 * must keep those names for builder and row.
 */
#include "config/TableFiles.h"

#include "config/TableFormat.h"

namespace qel {

namespace {

// An empty but present text still gets a string of its own, so it reads back as present.
StringOffset MaybeString(flatbuffers::FlatBufferBuilder& b, const std::optional<std::string>& s) {
  return s ? b.CreateString(*s) : StringOffset(0);
}

// The bytes are copied out because the builder's own storage goes away when the calling function
// returns.
std::vector<std::uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& b) {
  const auto span = b.GetBufferSpan();
  return std::vector<std::uint8_t>(span.data(), span.data() + span.size());
}

}  // namespace

// A row's texts are made first, in slot order (a table under construction
// cannot have anything nested in it); then the row, as its Create builds it.
#define QEL_MAKE_INT(Name, Slot)
#define QEL_MAKE_STRING(Name, Slot) const auto Name = MaybeString(b, r.Name);
// The comma leads, so the expansion can follow b directly in the call.
#define QEL_PASS_INT(Name, Slot) , r.Name
#define QEL_PASS_STRING(Name, Slot) , Name

std::vector<std::uint8_t> BuildGameConfigFile(const std::vector<GameConfigRow>& rows) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<SingleGameConfigData::Offset> offsets;
  offsets.reserve(rows.size());
  for (const GameConfigRow& r : rows) {
    QEL_GAME_CONFIG_COLUMNS(QEL_MAKE_INT, QEL_MAKE_STRING)
    offsets.push_back(
        SingleGameConfigData::CreateSingleGameConfigData(b QEL_GAME_CONFIG_COLUMNS(QEL_PASS_INT, QEL_PASS_STRING)));
  }
  const auto data = GameConfig::CreateDataVector(b, offsets);
  GameConfig::FinishGameConfigBuffer(b, GameConfig::CreateGameConfig(b, data));
  return Bytes(b);
}

std::vector<std::uint8_t> BuildLanguageConfigFile(const std::vector<LanguageConfigRow>& rows) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<SingleLanguageConfigData::Offset> offsets;
  offsets.reserve(rows.size());
  for (const LanguageConfigRow& r : rows) {
    QEL_LANGUAGE_CONFIG_COLUMNS(QEL_MAKE_INT, QEL_MAKE_STRING)
    offsets.push_back(SingleLanguageConfigData::CreateSingleLanguageConfigData(
        b QEL_LANGUAGE_CONFIG_COLUMNS(QEL_PASS_INT, QEL_PASS_STRING)));
  }
  const auto data = LanguageConfig::CreateDataVector(b, offsets);
  LanguageConfig::FinishLanguageConfigBuffer(b, LanguageConfig::CreateLanguageConfig(b, data));
  return Bytes(b);
}

#undef QEL_MAKE_INT
#undef QEL_MAKE_STRING
#undef QEL_PASS_INT
#undef QEL_PASS_STRING

}  // namespace qel
