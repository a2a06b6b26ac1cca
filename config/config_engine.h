// The engine inside the configuration dialog: the loaded display with its module lists and
// palette settings, the palette object and the options, in the dialog's own process. Pages edit
// this display directly; nothing is drawn here (previews and tests are saver processes).
#pragma once
#include <memory>
#include <string>

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "sound/spectrum_frame.h"
#include "store/display_files.h"

namespace mandra {

class ConfigEngine {
public:
    ConfigEngine();
    ~ConfigEngine();
    ConfigEngine(const ConfigEngine&) = delete;
    ConfigEngine& operator=(const ConfigEngine&) = delete;

    // Opens the shared block; false when it cannot be opened (the configuration then ends).
    bool open_shared_block(std::string* error);
    SpectrumFrame* block() { return block_.frame; }
    // Loads what the saver would play (default displays on a first run, "Active" with its
    // fallback, the options, the Random fallback), keeping every sound source as it is.
    void load_start_display(bool saver_key_existed);
    // Frees every module, the palette object and the shared block.
    void close();

    Display& display() { return run_.display; }
    GlobalOptions& options() { return run_.options; }
    EngineContext& context() { return *ctx_; }
    // The display operations on the loaded display, as the dialog uses them.
    DisplayIo io();

    std::string current_name() const;
    // LoadDisplayFile; false leaves the loaded modules as they were.
    bool load(const std::string& name);
    // SaveDisplay; name comes back as the file was named.
    bool save(std::string& name);

    // Recomputes the shared block's sound-use flags from the loaded display.
    void recompute_sound_flags();
    // Whether the loaded display follows sound: either flag of the block, or an active Random
    // type whose first module's first control is 2.
    bool sound_synchronized();

private:
    std::unique_ptr<EngineContext> ctx_;
    std::unique_ptr<FrameSurface> surface_;
    RunEngine run_;
    SharedFrameHandle block_;
    SpectrumFrame* local_frame_ = nullptr;  // the context's own block while none is open
    bool counted_client_ = false;
};

// "Active" of the saver key, empty when it is not set.
std::string ReadActiveName();
void WriteActiveName(const std::string& name);

}  // namespace mandra
