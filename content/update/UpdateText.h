// The update flow's texts: "{0}"-style placeholders filled in order, the one
// way every log line and box text of the flow is built. A placeholder with no
// argument, or one that is not digits, stays as it stands.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qel {

std::string FormatUpdateText(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace qel
