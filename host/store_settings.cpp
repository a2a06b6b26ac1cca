/*
 * Carries the saver window's settings calls over to the registry store and the display files,
 * nearly all of them directly. The context and display it owns serve just for opening a display
 * file, and the destructor frees the modules that this may have loaded.
 */
#include "host/store_settings.h"

#include "store/display_files.h"
#include "store/saver_key.h"

namespace mandra {

namespace {
constexpr char kVersionKeyPath[] = "Software\\Mandra";
}

StoreSettings::StoreSettings() = default;

StoreSettings::~StoreSettings() { FreeAllModules(display_.lists); }

bool StoreSettings::note_and_create_saver_key() {
    // Has to be read before the key is created; afterwards the answer would no longer tell a first
    // run apart.
    const bool existed = SaverKeyExists();
    CreateSaverKey();
    return existed;
}

void StoreSettings::write_version_values(ProgramVersionValue version) {
    // Widened from 16 bits so that sizeof hands over four bytes for each number.
    const uint32_t major = version.major, minor = version.minor;
    WriteRegValue(kHiveCurrentUser, kVersionKeyPath, "Current Version", kRegNumber, &major, sizeof major);
    WriteRegValue(kHiveCurrentUser, kVersionKeyPath, "Build", kRegNumber, &minor, sizeof minor);
}

bool StoreSettings::open_display_file(const std::vector<std::string>& arguments, std::string* kept_active) {
    DisplayIo io;
    io.ctx = &context_;
    io.display = &display_;
    return OpenDisplayFileWords(io, arguments, kept_active) != 0;
}

void StoreSettings::end_test_run(const std::string& kept_active) {
    DeleteDisplayFile(kTestingDisplayName);
    WriteSaverString("Active", kept_active);
}

bool StoreSettings::disable_mouse() {
    GlobalOptions options;
    LoadGlobalOptions(options, nullptr);
    return options.disable_mouse != 0;
}

void StoreSettings::record_fault(const char* where) { WriteSaverString("Exception", where); }

}  // namespace mandra
