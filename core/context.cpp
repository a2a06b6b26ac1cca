/*
 * Builds a context usable at once, on the real clock and a private spectrum frame, and keeps the
 * current-context pointer, which is null until set and never owned.
 */
#include "core/context.h"

#include "core/module.h"

namespace mandra {

namespace {
EngineContext* g_current = nullptr;
}

EngineContext::EngineContext() : local_frame_(std::make_unique<SpectrumFrame>()) {
    clock = &real_clock_;
    frame = local_frame_.get();
    frame->block_size.store(kSpectrumFrameSize);
    frame->version.store(kSpectrumFrameVersion);
    frame->window_length.store(1);
    module_ops.fill(&kNullModuleOps);
}

EngineContext* CurrentContext() { return g_current; }
void SetCurrentContext(EngineContext* ctx) { g_current = ctx; }

}  // namespace mandra
