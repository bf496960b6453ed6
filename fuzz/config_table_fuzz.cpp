// Feeds arbitrary bytes to the two configuration table readers. A buffer is
// either refused as a whole or gives a view in which every row and field can
// be read without leaving the buffer (ASan checks that).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/TableFormat.h"

namespace {

template <class Row>
void ReadStrings(const Row& row) {
  if constexpr (requires { row.Chinese(); }) {
    (void)row.Chinese();
    (void)row.English();
    (void)row.GetChineseBytes();
    (void)row.GetEnglishArray();
  } else {
    (void)row.UnityADSTestMode();
    (void)row.ConfigIdentifer();
    (void)row.TalkingDataId();
    (void)row.UADiOSId();
    (void)row.UADAndroidId();
    (void)row.AdmobiOSAdUnitId();
    (void)row.AdmobAndroidAdUnitId();
    (void)row.ToponAppKey();
    (void)row.ToponAndroidAppId();
    (void)row.ToponAndroidRewardVideoId();
    (void)row.ToponiOSAppId();
    (void)row.ToponiosRewardVideoId();
    (void)row.GetToponiosRewardVideoIdBytes();
    (void)row.GetConfigIdentiferArray();
  }
}

template <class Table>
void ReadAll(const Table& table) {
  const int n = table.DataLength();
  for (int j = -1; j <= n; ++j) {  // one past each end, which must give no row
    const auto row = table.Data(j);
    if ((j < 0 || j >= n) && row) __builtin_trap();
    if (!row) continue;
    (void)row->ID();
    ReadStrings(*row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap copy: the readers require a 4-byte aligned start, as a loaded file has.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const qel::TableBuffer bb(bytes.data(), bytes.size());
  if (const auto game = qel::GameConfig::TryGetRootAsGameConfig(bb)) ReadAll(*game);
  if (const auto language = qel::LanguageConfig::TryGetRootAsLanguageConfig(bb)) ReadAll(*language);
  if (const auto row = qel::SingleGameConfigData::TryGetRootAsSingleGameConfigData(bb)) ReadStrings(*row);
  if (const auto row = qel::SingleLanguageConfigData::TryGetRootAsSingleLanguageConfigData(bb)) ReadStrings(*row);
  return 0;
}
