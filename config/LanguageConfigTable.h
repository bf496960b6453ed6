// The localised-text table "LanguageConfig": texts by language id, and the
// lookup GetLan through which panels and widgets fill their static texts.
// GetLan never fails: an id the table does not hold gives "Undefine_<id>".
#pragma once

#include <optional>
#include <string>

#include "config/QelConfigTable.h"

namespace qel {

class LanguageConfigDefine {
 public:
  int Id = 0;
  std::optional<std::string> Chinese;
  std::optional<std::string> English;
};

class LanguageConfigTable : public QelConfigTable<LanguageConfigTable, LanguageConfigDefine> {
 public:
  LanguageConfigTable() = default;

  // The Chinese text of the row with this id, whatever language is configured
  // (null when the row has none); "Undefine_" and the id in decimal when no row has it.
  std::optional<std::string> GetLan(int lanId) const;

 protected:
  std::string tableName() const override { return "LanguageConfig"; }
  void OnDataLoaded(TableBuffer buffer) override;
};

}  // namespace qel
