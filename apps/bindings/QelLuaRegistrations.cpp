/*
 * Builds a fresh list of the four binding functions on each call and passes it to
 * SetLuaRegistrations, without running any of them itself.
 */
#include "apps/bindings/QelLuaRegistrations.h"

#include "diagnostics/DiagnosticsLuaBindings.h"
#include "services/ServicesLuaBindings.h"
#include "ui/UiLuaBindings.h"

namespace qel::apps {

std::vector<LuaRegistration> GameLuaRegistrations() {
  return {&RegisterHostLuaBindings, &RegisterUiLuaBindings, &RegisterServicesLuaBindings,
          &RegisterDiagnosticsLuaBindings};
}

void UseGameLuaRegistrations() { SetLuaRegistrations(GameLuaRegistrations()); }

}  // namespace qel::apps
