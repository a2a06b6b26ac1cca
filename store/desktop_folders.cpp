/*
 * Works out the folders of an installation from the environment, settling four base folders first
 * and building nearly all the others by appending to them. A non-empty MANDRA_HOME replaces all
 * four bases; otherwise HOME and the XDG variables decide. No result is kept, so a caller that
 * needs one consistent set should hold on to the struct. DesktopToolEnvironment turns such a
 * struct back into variables for child tools.
 */
#include "store/desktop_folders.h"

#include <cstdlib>
#include <fstream>

#include "store/paths.h"

namespace mandra {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// An absolute folder from the environment, else fallback.
std::string AbsoluteEnvOr(const char* name, const std::string& fallback) {
    const std::string v = Env(name);
    // A relative value counts as unset, since it would name a different place for each working
    // directory.
    return !v.empty() && v.front() == '/' ? v : fallback;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs; "" when it is not there.
std::string UserDirsDesktop(const std::string& config_home, const std::string& home) {
    std::ifstream in(config_home + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With home "/home/u", "$HOME/Desktop" loses its first five characters and becomes
        // "/home/u/Desktop".
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // An entry that does not come out absolute is passed over, and later lines still get their
        // chance.
        if (!v.empty() && v.front() == '/') return v;
    }
    return {};
}

}  // namespace

InstallFolders CurrentInstallFolders() {
    InstallFolders f;
    const std::string mandra_home = Env("MANDRA_HOME");
    if (!mandra_home.empty()) {
        f.user_home = mandra_home;
        f.data_home = mandra_home + "/.local/share";
        f.config_home = mandra_home + "/.config";
        f.desktop = mandra_home + "/Desktop";
    } else {
        f.user_home = AbsoluteEnvOr("HOME", "/tmp");
        f.data_home = AbsoluteEnvOr("XDG_DATA_HOME", f.user_home + "/.local/share");
        f.config_home = AbsoluteEnvOr("XDG_CONFIG_HOME", f.user_home + "/.config");
        // The empty fallback means "not set" and lets the next two steps run. They need
        // config_home and user_home, so those are settled first.
        f.desktop = AbsoluteEnvOr("XDG_DESKTOP_DIR", "");
        if (f.desktop.empty()) f.desktop = UserDirsDesktop(f.config_home, f.user_home);
        if (f.desktop.empty()) f.desktop = f.user_home + "/Desktop";
    }
    f.system = f.user_home + "/.local/bin";
    f.windows = DataFolder();
    f.help = f.windows + "/help";
    f.applications = f.data_home + "/applications";
    f.menu_entries = f.applications + "/mandra";
    f.directories = f.data_home + "/desktop-directories";
    f.merged_menus = f.config_home + "/menus/applications-merged";
    f.startup = f.config_home + "/autostart";
    f.mime = f.data_home + "/mime";
    f.mime_packages = f.mime + "/packages";
    f.icons = f.data_home + "/icons/hicolor/scalable";
    f.mime_apps = f.config_home + "/mimeapps.list";
    return f;
}

std::vector<std::string> DesktopToolEnvironment(const InstallFolders& f) {
    if (Env("MANDRA_HOME").empty()) return {};
    return {"HOME=" + f.user_home, "XDG_DATA_HOME=" + f.data_home, "XDG_CONFIG_HOME=" + f.config_home,
            "XDG_DESKTOP_DIR=" + f.desktop, "XDG_DATA_DIRS=" + f.data_home + ":/usr/local/share:/usr/share"};
}

std::string DefaultInstallFolder() { return CurrentInstallFolders().data_home + "/mandra"; }

std::string MenuEntryId(const char* file) { return std::string("mandra-") + file; }

}  // namespace mandra
