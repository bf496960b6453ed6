// Feeds arbitrary bytes to the two configuration table readers. A buffer is
// either refused as a whole or gives a view in which every row and field can
// be read without leaving the buffer (ASan checks that).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/TableFormat.h"

namespace {

// Every column of the row, and for a text column its bytes and copy too.
#define QEL_READ_INT(Name, Slot) (void)row.Name();
#define QEL_READ_STRING(Name, Slot) \
  (void)row.Name();                 \
  (void)row.Get##Name##Bytes();     \
  (void)row.Get##Name##Array();

void ReadColumns(const qel::SingleGameConfigData& row) { QEL_GAME_CONFIG_COLUMNS(QEL_READ_INT, QEL_READ_STRING) }
void ReadColumns(const qel::SingleLanguageConfigData& row) {
  QEL_LANGUAGE_CONFIG_COLUMNS(QEL_READ_INT, QEL_READ_STRING)
}

template <class Table>
void ReadAll(const Table& table) {
  const int n = table.DataLength();
  for (int j = -1; j <= n; ++j) {  // one past each end, which must give no row
    const auto row = table.Data(j);
    if ((j < 0 || j >= n) && row) __builtin_trap();
    if (!row) continue;
    ReadColumns(*row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap copy: the readers require a 4-byte aligned start, as a loaded file has.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const qel::TableBuffer bb(bytes.data(), bytes.size());
  if (const auto game = qel::GameConfig::TryGetRootAsGameConfig(bb)) ReadAll(*game);
  if (const auto language = qel::LanguageConfig::TryGetRootAsLanguageConfig(bb)) ReadAll(*language);
  if (const auto row = qel::SingleGameConfigData::TryGetRootAsSingleGameConfigData(bb)) ReadColumns(*row);
  if (const auto row = qel::SingleLanguageConfigData::TryGetRootAsSingleLanguageConfigData(bb)) ReadColumns(*row);
  return 0;
}
