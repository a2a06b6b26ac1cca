// Binds the built-in module types' entry operations into an engine context.
#pragma once

namespace mandra {
struct EngineContext;
void InstallBuiltinModules(EngineContext& ctx);
}  // namespace mandra
