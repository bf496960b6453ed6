// Loads every configuration table of the system, one after the other, in the
// order of the table registry: GameConfigTable, then LanguageConfigTable. The
// first table that fails ends the run with its error; later tables are neither
// made nor loaded, earlier ones stay loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "config/IQelConfigTableBase.h"
#include "config/QelConfigTable.h"
#include "platform/engine/Task.h"

namespace qel {

class QelGameConfigTables {
 public:
  // One table class of the registry: its simple name and a maker that gives a
  // new current instance (null stands for a class that is no table).
  struct TableClass {
    std::string name;
    std::function<std::shared_ptr<IQelConfigTableBase>()> create;
  };

  template <class T>
  static TableClass Entry() {
    static_assert(std::is_base_of_v<IQelConfigTableBase, T>, "a registered table derives from QelConfigTable");
    return {config_table_detail::SimpleName(typeid(T)), [] { return T::New(); }};
  }

  // Every table class of the system, in declaration order.
  static const std::vector<TableClass>& Registry();

  QelGameConfigTables() = default;

  // Makes and loads every table of Registry(); completes when all are loaded,
  // or with the first error.
  static engine::Task<void> InitTables();
  // The same over another list of table classes.
  static engine::Task<void> InitTables(std::vector<TableClass> registry);
};

}  // namespace qel
