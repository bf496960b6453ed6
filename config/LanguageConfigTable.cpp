#include "config/LanguageConfigTable.h"

namespace qel {

void LanguageConfigTable::OnDataLoaded(TableBuffer buffer) {
  const LanguageConfig root = LanguageConfig::GetRootAsLanguageConfig(buffer);
  const int rows = root.DataLength();
  dataList.reserve(dataList.size() + static_cast<std::size_t>(rows));
  dataDict.reserve(dataDict.size() + static_cast<std::size_t>(rows));
  for (int j = 0; j < rows; ++j) {
    const SingleLanguageConfigData row = *root.Data(j);
    const int id = row.ID();
    auto def = std::make_shared<LanguageConfigDefine>();
    def->Id = id;
    def->Chinese = row.Chinese();
    def->English = row.English();
    Add(id, std::move(def));
  }
}

std::optional<std::string> LanguageConfigTable::GetLan(int lanId) const {
  const auto it = dataDict.find(lanId);
  if (it == dataDict.end()) return "Undefine_" + std::to_string(lanId);
  return it->second->Chinese;
}

}  // namespace qel
