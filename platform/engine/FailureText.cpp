/*
 * Turns an exception into text by looking at the one being handled; a stored exception is first
 * rethrown, so both entry points share one inspection.
 */
#include "platform/engine/FailureText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace qel::engine {

std::string DemangledTypeName(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : mangled;
  // The demangler allocates with malloc, hence free; a null result is harmless.
  std::free(d);
  return name;
}

FailureText DescribeCurrentFailure() {
  FailureText text;
  if (const std::type_info* kind = abi::__cxa_current_exception_type()) text.kind = DemangledTypeName(kind->name());
  try {
    // Rethrowing lets the handlers tell a std::exception from anything else, which leaves message
    // empty.
    throw;
  } catch (const std::exception& e) {
    text.message = e.what();
  } catch (...) {
  }
  return text;
}

FailureText DescribeFailure(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return DescribeCurrentFailure();
  }
}

}  // namespace qel::engine
