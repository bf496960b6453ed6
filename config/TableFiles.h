// Whole GameConfig and LanguageConfig table files built from plain rows, for the
// tools that write table content and for tests. Files come out in the layout the
// loader reads: no file identifier, no size prefix, rows in the order given.
// A 0 int and an absent text are not written, so they read back as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/TableColumns.h"

namespace qel {

// One member per column (config/TableColumns.h), in slot order.
#define QEL_TABLE_ROW_INT(Name, Slot) std::int32_t Name = 0;
#define QEL_TABLE_ROW_STRING(Name, Slot) std::optional<std::string> Name;

struct GameConfigRow {
  QEL_GAME_CONFIG_COLUMNS(QEL_TABLE_ROW_INT, QEL_TABLE_ROW_STRING)
};

struct LanguageConfigRow {
  QEL_LANGUAGE_CONFIG_COLUMNS(QEL_TABLE_ROW_INT, QEL_TABLE_ROW_STRING)
};

#undef QEL_TABLE_ROW_INT
#undef QEL_TABLE_ROW_STRING

// The root always carries `data`, empty when there are no rows.
std::vector<std::uint8_t> BuildGameConfigFile(const std::vector<GameConfigRow>& rows);
std::vector<std::uint8_t> BuildLanguageConfigFile(const std::vector<LanguageConfigRow>& rows);

}  // namespace qel
