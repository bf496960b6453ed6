// Logs the exception being handled, from a callback the game code supplied
// (often Lua, whose error carries a traceback), so a failing callback is never
// swallowed silently and the UI bookkeeping around it can carry on. Call only
// inside a catch block.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/engine/FailureText.h"
#include "platform/engine/Log.h"
#include "platform/lua/LuaCall.h"

namespace qel {

inline void LogCallbackFailure(std::string_view context) {
  const std::string prefix = std::string(context) + ": ";
  try {
    throw;
  } catch (const lua::LuaError& e) {
    std::string text = e.what();
    // The traceback is named once, whether or not the message already holds it.
    if (!e.Traceback().empty() && text.find(e.Traceback()) == std::string::npos) text += "\n" + e.Traceback();
    engine::Log::Exception(prefix + text);
  } catch (...) {
    engine::Log::Exception(prefix + engine::DescribeCurrentFailure().message.value_or("unknown exception"));
  }
}

}  // namespace qel
