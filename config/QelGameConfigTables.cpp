#include "config/QelGameConfigTables.h"

#include <exception>

#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "platform/engine/Log.h"

namespace qel {

// Exactly the classes derived directly from a QelConfigTable<T,V>, in the
// order they are declared; a new table class is added here.
const std::vector<QelGameConfigTables::TableClass>& QelGameConfigTables::Registry() {
  static const std::vector<TableClass> registry = {
      Entry<GameConfigTable>(),
      Entry<LanguageConfigTable>(),
  };
  return registry;
}

engine::Task<void> QelGameConfigTables::InitTables() { return InitTables(Registry()); }

engine::Task<void> QelGameConfigTables::InitTables(std::vector<TableClass> registry) {
  for (const TableClass& cls : registry) {
    std::shared_ptr<IQelConfigTableBase> table;
    try {
      table = cls.create ? cls.create() : nullptr;
    } catch (const std::exception& e) {
      engine::Log::Error("Table class " + cls.name + " cannot be created: " + e.what());
      throw;
    }
    if (!table) {
      engine::Log::Error("请确保类型 " + cls.name + " 继承 QelConfigTable");
      continue;
    }
    co_await table->LoadConfigTable();
  }
}

}  // namespace qel
