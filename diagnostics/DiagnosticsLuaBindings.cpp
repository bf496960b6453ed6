#include "diagnostics/DiagnosticsLuaBindings.h"

#include <memory>
#include <optional>
#include <string>

#include "diagnostics/QelDebugger.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Log.h"

namespace qel {

namespace e = qel::engine;

namespace {

// A Lua text source is an iterator stepped once per collection: each step
// gives that frame's line (nil or a non-text adds none); once it ends, or
// after its first error (logged), the source stays silent.
QelDebugDelegate SourceOf(luacb::Iterator it) {
  auto state = std::make_shared<luacb::Iterator>(std::move(it));
  auto done = std::make_shared<bool>(false);
  return [state, done]() -> std::optional<std::string> {
    if (*done) return std::nullopt;
    try {
      if (!state->MoveNext()) {
        *done = true;
        return std::nullopt;
      }
      const auto& v = state->Current();
      if (v.Type() != LUA_TSTRING && v.Type() != LUA_TNUMBER) return std::nullopt;
      return v.As<std::string>();
    } catch (const std::exception& ex) {
      *done = true;
      e::Log::Error(std::string("QelDebugger source failed: ") + ex.what());
      return std::nullopt;
    }
  };
}

}  // namespace

void RegisterDiagnosticsLuaBindings(lua::LuaEnv& env) {
  SystemClass<QelDebugger>(env, "QelDebugger")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(QelDebugger::Inst()); })
      .Method("Debug", [](QelDebugger& d, luacb::Iterator source) { d.Debug(SourceOf(std::move(source))); })
      .Property("Text", [](const QelDebugger& d) { return d.Text(); })
      .Property("DrawnLabel", [](const QelDebugger& d) { return d.DrawnLabel(); })
      .Property("SourceCount", [](const QelDebugger& d) { return static_cast<std::int64_t>(d.SourceCount()); });
}

}  // namespace qel
