// Registers the engine's UI, layout, animation and script kinds with the
// template registry (once; the engine does it when it starts).
#pragma once

namespace qel::engine {

void RegisterEngineComponentKinds();

}  // namespace qel::engine
