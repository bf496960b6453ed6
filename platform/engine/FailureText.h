// The one way a failure becomes words for a log line or a reason: the thrown
// type's readable name and, for a std::exception, its message. Anything else
// thrown has no message; each caller chooses the words that stand for it, so
// the texts it logs stay its own.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace qel::engine {

struct FailureText {
  std::string kind;                    // "qel::ConfigTableError"; "" when unknown
  std::optional<std::string> message;  // what(), for a std::exception
};

// The failure held by `failure` (nothing for a null one).
FailureText DescribeFailure(const std::exception_ptr& failure);
// The exception being handled; call only inside a catch block.
FailureText DescribeCurrentFailure();

// The readable (demangled) name of a type from its mangled name.
std::string DemangledTypeName(const char* mangled);

}  // namespace qel::engine
