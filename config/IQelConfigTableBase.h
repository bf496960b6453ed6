// The common base of every configuration table class, through which the table
// loader starts any table's load without knowing its row type. Its own load
// does nothing; the table classes (QelConfigTable<T,V>) override it.
#pragma once

#include <memory>
#include <stdexcept>

#include "platform/engine/Task.h"

namespace qel {

// A table that cannot be loaded: nothing at its address, a load that went
// wrong, or a table file that fails verification. The message names the table.
class ConfigTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IQelConfigTableBase : public std::enable_shared_from_this<IQelConfigTableBase> {
 public:
  IQelConfigTableBase() = default;
  IQelConfigTableBase(const IQelConfigTableBase&) = delete;
  IQelConfigTableBase& operator=(const IQelConfigTableBase&) = delete;
  virtual ~IQelConfigTableBase() = default;

  // Completes at once and does nothing.
  virtual engine::Task<void> LoadConfigTable();
};

}  // namespace qel
