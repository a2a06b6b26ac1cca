// libFuzzer target: a display file in the record form, imported as `mandra displays import`,
// `mandra render --file` and the saver's open do. Afterwards the store file must read back the
// same, hold nothing of a failed import, and the display written must load again.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "core/context.h"
#include "core/module.h"
#include "core/play_list.h"
#include "fuzz/fuzz_store_common.h"
#include "modules/registry.h"
#include "core/palette_settings.h"
#include "store/display_files.h"

using namespace mandra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UsePrivateHome("fuzz-store-record");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineContext ctx;
    InstallBuiltinModules(ctx);
    Display display;
    ResetPaletteControls(display.palette);
    DisplayIo io;
    io.ctx = &ctx;
    io.display = &display;
    io.in_dialog = true;
    if (!SaverKeyExists()) CreateSaverKey();
    const std::string source = DataFolder() + "/Fuzz.MDR";
    MakeFolders(DataFolder());
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Most inputs should reach the records, not stop at the magic.
        if (size >= 1 && data[0] == 'R') {
            out.seekp(0);
            const uint32_t magic = kRecordMagic;
            out.write(reinterpret_cast<const char*>(&magic), 4);
        }
    }
    std::string name;
    const int32_t imported = ImportDisplayFile(io, source, [](const std::string&) { return true; }, &name);
    fuzz::CheckStoreReadsBack();
    if (UserStore().KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath("Fuzz"))) {
        fuzz::Fault("the import left its legacy subtree in the store");
    }
    if (imported) {
        // What was saved loads, and saving it again gives the same text.
        const std::string first = DisplayFileText(io);
        FreeAllModules(display.lists);
        LoadDisplayFile(io, name.c_str());
        if (DisplayFileText(io) != first) fuzz::Fault("the saved display does not load back the same");
    }
    FreeAllModules(display.lists);
    ReleasePlayList(display);
    DeleteDisplayFile("Fuzz");
    return 0;
}
