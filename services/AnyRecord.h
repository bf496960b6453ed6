// Settings records handed over untyped (the Lua code passes any object): the
// record of one exact type, held by value or by shared pointer, or null when
// the value holds anything else. Never throws.
#pragma once

#include <any>
#include <memory>

namespace qel {

template <class T>
const T* AsRecord(const std::any& data) {
  if (auto* v = std::any_cast<T>(&data)) return v;
  if (auto* p = std::any_cast<std::shared_ptr<T>>(&data)) return p->get();
  if (auto* c = std::any_cast<std::shared_ptr<const T>>(&data)) return c->get();
  return nullptr;
}

}  // namespace qel
