// Readable names of C++ types, for log lines and type tags: the demangled full
// name ("qel::QelEventManager") and the short name without namespace or
// template arguments ("QelEventManager").
#pragma once

#include <string>
#include <typeinfo>

#include "platform/engine/FailureText.h"

namespace qel {

inline std::string DemangledName(const char* mangled) { return engine::DemangledTypeName(mangled); }

inline std::string DemangledName(const std::type_info& t) { return DemangledName(t.name()); }

inline std::string ShortTypeName(const std::type_info& t) {
  std::string name = DemangledName(t);
  if (auto lt = name.find('<'); lt != std::string::npos) name.resize(lt);
  if (auto c = name.rfind("::"); c != std::string::npos) name = name.substr(c + 2);
  return name;
}

}  // namespace qel
