// The saver window's settings through the registry store and the display files.
#pragma once
#include "core/context.h"
#include "core/module.h"
#include "host/engine_seam.h"

namespace mandra {

class StoreSettings final : public SaverSettings {
public:
    StoreSettings();
    ~StoreSettings() override;

    bool note_and_create_saver_key() override;
    void write_version_values(ProgramVersionValue version) override;
    bool open_display_file(const std::vector<std::string>& arguments, std::string* kept_active) override;
    void end_test_run(const std::string& kept_active) override;
    bool disable_mouse() override;
    void record_fault(const char* where) override;

private:
    // Only for converting a record-form file on the way; the engine loads the display itself.
    EngineContext context_;
    Display display_{};
};

}  // namespace mandra
