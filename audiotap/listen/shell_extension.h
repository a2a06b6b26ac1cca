// mandra-listen and libauraicon.so: the player loads the library as the shell would, to register
// it (the file types' icons and the desktop's side of them) and to hand it the player's window
// for the media-key hook.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

class ShellExtension {
public:
    ShellExtension() = default;
    ~ShellExtension();
    ShellExtension(const ShellExtension&) = delete;
    ShellExtension& operator=(const ShellExtension&) = delete;

    // Loads lib/libauraicon.so beside the program's bin/ folder, else the one the loader finds.
    bool Load(const std::string& executable_path, std::string* error);
    // The library's result codes: 0 is success.
    int32_t Register();
    int32_t Unregister();
    void SetPlayerWindow(uint32_t window, uint32_t hook);

private:
    void* library_ = nullptr;
    int32_t (*register_)() = nullptr;
    int32_t (*unregister_)() = nullptr;
    int32_t (*set_window_)(uint32_t, uint32_t) = nullptr;
};

// Makes the player the owner of the four media types (HKCR ".mp3" = "Auralith.mp3" and so on), as
// its installer does when it is chosen as the default player. False when the store cannot be written.
bool ClaimMediaTypes(std::string* error);

}  // namespace mandra

namespace mandra {

// --register: with default_player the media types are claimed first; then the library registers.
bool RegisterShellExtension(const std::string& executable_path, bool default_player, std::string* error);
// --unregister: the library gives the types back and undoes the desktop's side. A missing library
// is no failure: there is nothing of it to undo.
bool UnregisterShellExtension(const std::string& executable_path, std::string* error);

}  // namespace mandra
