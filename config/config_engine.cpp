/*
 * Keeps one loaded display in a process that draws nothing, and joins the module context, a small
 * surface, the palette object and the shared block for it. The context starts on a frame of its
 * own; opening the shared block swaps that frame out and close() swaps it back, so other code
 * reaches either through ctx_->frame. Loading, saving and the sound check each build a new
 * DisplayIo, which points at the display held here.
 */
#include "config/config_engine.h"

#include <cstring>

#include "modules/registry.h"
#include "palette/palette.h"
#include "store/load_common.h"
#include "store/saver_key.h"

namespace mandra {

namespace {
// The dialog draws nothing; its modules only need a surface to be created on.
constexpr int32_t kDialogSurfaceWidth = 64;
constexpr int32_t kDialogSurfaceHeight = 48;

// The sum is made in uint32_t, where overflow wraps instead of being undefined. A delta of -1
// becomes 0xFFFFFFFF, so a count of 3 comes out as 2.
void AddTo(I32& field, int32_t delta) {
    field.store(static_cast<int32_t>(static_cast<uint32_t>(field.load()) + static_cast<uint32_t>(delta)));
}
}  // namespace

ConfigEngine::ConfigEngine()
    : ctx_(std::make_unique<EngineContext>()),
      surface_(std::make_unique<FrameSurface>(kDialogSurfaceWidth, kDialogSurfaceHeight)) {
    InstallBuiltinModules(*ctx_);
    SetCurrentContext(ctx_.get());
    FreeAllModules(run_.display.lists);
    run_.ctx = ctx_.get();
    run_.surface = surface_.get();
    run_.in_dialog = true;
    run_.palette = CreatePaletteObject(*ctx_, run_.display.palette, surface_->colours(), surface_->colour_version());
}

ConfigEngine::~ConfigEngine() {
    close();
    // Another engine may have become current since, and its context must stay.
    if (CurrentContext() == ctx_.get()) SetCurrentContext(nullptr);
}

bool ConfigEngine::open_shared_block(std::string* error) {
    // A second call succeeds without counting this client again.
    if (block_.frame != nullptr) return true;
    if (!OpenSharedFrame(block_, error)) return false;
    local_frame_ = ctx_->frame;
    ctx_->frame = block_.frame;
    AddTo(block_.frame->saver_clients, 1);
    counted_client_ = true;
    return true;
}

void ConfigEngine::load_start_display(bool saver_key_existed) {
    run_.saver_key_existed = saver_key_existed;
    LoadStartDisplay(run_);
}

void ConfigEngine::close() {
    FreeAllModules(run_.display.lists);
    if (run_.palette) DestroyPaletteObject(run_.palette);
    if (block_.frame != nullptr) {
        // The count lives in the shared block, so it is taken back before the block is closed, and
        // only if it was added.
        if (counted_client_) AddTo(block_.frame->saver_clients, -1);
        counted_client_ = false;
        ctx_->frame = local_frame_;
        CloseSharedFrame(block_);
    }
}

DisplayIo ConfigEngine::io() {
    DisplayIo io;
    io.ctx = ctx_.get();
    io.display = &run_.display;
    io.env = ModuleEnvironment{surface_->width(), surface_->height(), surface_.get(), run_.palette.get()};
    io.in_dialog = true;
    io.bind_plugin = run_.bind_plugin;
    return io;
}

std::string ConfigEngine::current_name() const {
    // A name that fills the whole array has no terminator, so the length is bounded by the array.
    return std::string(run_.display.name, strnlen(run_.display.name, sizeof run_.display.name));
}

bool ConfigEngine::load(const std::string& name) {
    DisplayIo d = io();
    return LoadDisplayFile(d, name.c_str()) != 0;
}

bool ConfigEngine::save(std::string& name) {
    DisplayIo d = io();
    return SaveDisplay(d, name) != 0;
}

void ConfigEngine::recompute_sound_flags() {
    if (ctx_->frame == nullptr) return;
    // Both flags start from 0, so that a use left by the display loaded before does not linger.
    ctx_->frame->palette_uses_sound.store(0);
    ctx_->frame->modules_use_sound.store(0);
    DisplayIo d = io();
    ApplyDisplaySoundFallback(d);
}

bool ConfigEngine::sound_synchronized() {
    recompute_sound_flags();
    const SpectrumFrame& f = *ctx_->frame;
    if (f.palette_uses_sound.load() != 0 || f.modules_use_sound.load() != 0) return true;
    const Module* random = run_.display.lists.head[kTypeRandom];
    return run_.display.lists.active[kTypeRandom] && random != nullptr && random->controls[0].value == 2;
}

std::string ReadActiveName() {
    std::string active;
    ReadSaverString("Active", &active, kDisplayNameBytes);
    return active;
}

void WriteActiveName(const std::string& name) { WriteSaverString("Active", name); }

}  // namespace mandra
