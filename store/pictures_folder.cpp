/*
 * Finds the pictures folder by taking the first source that answers: MANDRA_HOME, the
 * XDG_PICTURES_DIR variable, the same key in user-dirs.dirs, then "Pictures" under HOME.
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include "store/paths.h"

namespace mandra {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs; "" when it is not there.
std::string UserDirsPictures(const std::string& home) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must start the line, so commented-out entries are passed over.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With home "/home/me", "$HOME/Pictures" drops its first five characters and becomes
        // "/home/me/Pictures".
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // A relative or empty value is not accepted; the scan goes on to later lines.
        if (!v.empty() && v.front() == '/') return v;
    }
    return {};
}

}  // namespace

std::string PicturesFolder() {
    const std::string mandra_home = Env("MANDRA_HOME");
    if (!mandra_home.empty()) return mandra_home + "/Pictures";
    const std::string xdg = Env("XDG_PICTURES_DIR");
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    const std::string home = Env("HOME");
    const std::string listed = UserDirsPictures(home);
    return listed.empty() ? home + "/Pictures" : listed;
}

}  // namespace mandra
