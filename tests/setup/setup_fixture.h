// A private home per test (MANDRA_HOME, MANDRA_SHM, no X display) and a setup folder laid out as
// the build lays out its programs and shared data.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "setup/install.h"
#include "store/desktop_folders.h"
#include "store/saver_key.h"

namespace mandra::test {

namespace fs = std::filesystem;

// Builds a throwaway installation source and home for each test, and offers helpers to run the
// installer and look at what it left. SetUp uses WriteFile, which creates missing parent folders,
// to lay out the kit; a test then takes its choices from State, passes them to Install, and checks
// the result with ListFiles, ReadFile and Value. Everything written by the fixture itself sits
// below root_, which TearDown removes.
inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below root (relative names), without the store's own file and its lock, and without
// the cache GStreamer keeps in the home of the player's runs.
inline std::set<std::string> ListFiles(const std::string& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // rfind with position 0 tests for a prefix, so "registry.reg.lock" is left out but
        // "sub/registry.reg" is listed. Folders are skipped, so an empty one does not show up.
        if (e.is_directory() || rel.rfind("registry.reg", 0) == 0 || rel.rfind(".cache/", 0) == 0) continue;
        files.insert(rel);
    }
    return files;
}

inline std::string Value(RegHive hive, const std::string& key, const char* name) {
    char buffer[4096] = {};
    // The size passed is one less than the zeroed buffer, so the last byte stays zero and the text
    // is terminated even when the rest is filled.
    ReadRegString(hive, key, name, buffer, sizeof buffer - 1);
    return buffer;
}

inline const char kDisplayText[] = "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n";

// A derived fixture with its own SetUp or TearDown must call these too, since the members and the
// environment are set here.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mandra-setup-test.XXXXXX";
        root_ = mkdtemp(pattern);
        home_ = root_ + "/home";
        fs::create_directories(home_);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("/mandra-setup-test." + std::to_string(getpid())).c_str(), 1);
        // Stays unset for the rest of the process; TearDown does not put it back.
        unsetenv("DISPLAY");
        // The setup folder: <root>/kit/bin with the programs, <root>/kit/share/mandra beside it.
        bin_ = root_ + "/kit/bin";
        // Mode 0755 makes these scripts executable, and each exits at once with success.
        WriteFile(bin_ + "/mandra", "#!/bin/sh\nexit 0\n", 0755);
        WriteFile(bin_ + "/mandra-uninstall", "#!/bin/sh\nexit 0\n", 0755);
        WriteFile(bin_ + "/mandra-dock", "#!/bin/sh\nexit 0\n", 0755);
        const std::string share = root_ + "/kit/share/mandra";
        WriteFile(share + "/presets/Alpha.MDR", kDisplayText);
        WriteFile(share + "/presets/Beta.MDR", kDisplayText);
        WriteFile(share + "/help/CorvaneHelp.htm", "<html></html>");
        WriteFile(share + "/help/Mandra/How To/How to create a display.htm", "<html></html>");
        WriteFile(share + "/doc/ReadMe.TXT", "notes");
        WriteFile(share + "/icons/mandra.svg", "<svg/>");
        // The one kit file copied from real data. MANDRA_SETUP_FILES must be a string literal, as
        // it is joined to the next literal at compile time.
        WriteFile(share + "/mime/mandra.xml", ReadFile(MANDRA_SETUP_FILES "/mandra.xml"));
        WriteFile(share + "/icons/application-x-mandra-display.svg", "<svg/>");
        // Comes after the kit is written and MANDRA_HOME is set, so both lookups can find them.
        sources_ = SourcesBeside(bin_);
        folders_ = CurrentInstallFolders();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::all, fs::perm_options::add, ignored);
        for (const auto& e : fs::recursive_directory_iterator(root_, ignored)) {
            // The iterator hands out a folder before entering it, so adding the owner's rights
            // here opens it in time for the descent and for remove_all. This matters when a test
            // has made folders read-only.
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, ignored);
        unsetenv("MANDRA_HOME");
        unsetenv("MANDRA_SHM");
    }

    // The wizard's defaults for this home, as an unattended run takes them.
    WizardState State(bool existed = false) {
        // State changes the home as well as returning a value: it creates a missing key here and
        // prepares the home folder below. The existed argument is the caller's and is not derived
        // from this check.
        if (!SaverKeyExists()) CreateSaverKey();
        WizardState s = DefaultWizardState(existed);
        if (!HasPlayerInstaller(sources_)) ApplyMissingPlayer(s);
        PrepareFolder(s.home_folder);
        return s;
    }

    // Progress lines are collected as percent, blank, text, such as "40 Copying"; with no vector
    // they are dropped. The fixed speed of 5 keeps the result independent of the machine.
    InstallResult Install(const WizardState& s, std::vector<std::string>* texts = nullptr) {
        InstallHooks hooks;
        hooks.progress = [texts](int32_t percent, const std::string& text) {
            if (texts != nullptr) texts->push_back(std::to_string(percent) + " " + text);
        };
        hooks.measure_speed = [] { return 5; };
        return RunInstallation(s, sources_, "v2026.1218", hooks);
    }

    std::string root_, home_, bin_;
    SetupSources sources_;
    InstallFolders folders_;
};

}  // namespace mandra::test
