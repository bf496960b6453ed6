// Readable names of C++ types, for log lines and type tags: the demangled full
// name ("qel::QelEventManager") and the short name without namespace or
// template arguments ("QelEventManager").
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

namespace qel {

inline std::string DemangledName(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : mangled;
  std::free(d);
  return name;
}

inline std::string DemangledName(const std::type_info& t) { return DemangledName(t.name()); }

inline std::string ShortTypeName(const std::type_info& t) {
  std::string name = DemangledName(t);
  if (auto lt = name.find('<'); lt != std::string::npos) name.resize(lt);
  if (auto c = name.rfind("::"); c != std::string::npos) name = name.substr(c + 2);
  return name;
}

}  // namespace qel
