// RunSaver: the saver's own command line, as the screen-saver library of the original read it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/run_image_services.h"
#include "host/commands.h"
#include "host/help.h"
#include "host/saver_window.h"
#include "host/run_loop_engine.h"
#include "host/store_settings.h"
#include "host/startup.h"

namespace mandra {

int RunSaver(int argc, char** argv, ConfigureEntry configure) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    const StartRequest request =
        ParseStartRequest(words, OwnProgramPath(argc > 0 ? argv[0] : nullptr), std::getenv("XSCREENSAVER_WINDOW"));
    if (!request.x_display.empty()) setenv("DISPLAY", request.x_display.c_str(), 1);
    switch (request.mode) {
        case RunMode::Configure:
            if (configure != nullptr) return configure(request.window, argc, argv);
            std::puts(kConfigureNotAvailable);
            return 0;
        case RunMode::Setup:
            std::puts(kConfigureNotAvailable);
            return 0;
        case RunMode::ChangePassword:
            std::fputs("mandra: passwords belong to the desktop's screen locker; there is none to change here\n", stderr);
            return kExitInvalid;
        case RunMode::Invalid:
            PrintSaverUsage(stderr);
            return kExitInvalid;
        case RunMode::FullScreen:
        case RunMode::Preview: {
            RegisterOwnImportFilters(false);  // the import filters, when the store lists none
            std::vector<std::string> arguments(argv, argv + argc);
            // The window's start record brings the first-run fact and the refresh rate.
            RunLoopEngine engine(true, 0);
            StoreSettings settings;
            return RunSaverWindow(request, arguments, engine, settings);
        }
    }
    return kExitInvalid;
}

}  // namespace mandra
