#include "config/IQelConfigTableBase.h"

namespace qel {

engine::Task<void> IQelConfigTableBase::LoadConfigTable() { return engine::Task<void>::Completed(); }

}  // namespace qel
