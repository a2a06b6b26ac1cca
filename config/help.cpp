/*
 * Resolves the sheet's help topics to page files and writes an Internet shortcut into the
 * temporary folder. A page path is the help folder with the topic's path appended as it stands, so
 * that path brings its own leading slash. The shortcut's address comes from the caller, and an
 * empty returned path means it wasn't written in full.
 */
#include "config/help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "store/desktop_folders.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

const char* HelpTopicPath(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::Sound: return kHelpSound;
        case HelpTopic::ChooseDisplay: return kHelpChooseDisplay;
        case HelpTopic::StandardPalette: return kHelpStandardPalette;
        case HelpTopic::VideoMode: return kHelpVideoMode;
        case HelpTopic::CustomPalette: return kHelpCustomPalette;
        case HelpTopic::AuxiliarySettings: return kHelpAuxiliarySettings;
        case HelpTopic::EditDisplays: return kHelpEditDisplays;
        case HelpTopic::Modules: return kHelpModules;
        case HelpTopic::HowToCreateADisplay: return kHelpCreateDisplay;
        case HelpTopic::Sequencer: return kHelpSequencer;
        case HelpTopic::Other: break;
    }
    return kHelpIndex;
}

std::string HelpFolder() { return CurrentInstallFolders().help; }

std::string HelpPagePath(HelpTopic topic) { return HelpFolder() + HelpTopicPath(topic); }

std::string HelpInfoUrl() {
    std::string url;
    // A stored but empty value counts as unset.
    if (ReadSaverString("HelpInfoURL", &url) && !url.empty()) return url;
    return kDefaultHelpInfoUrl;
}

std::string InternetShortcutText(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url; }

std::string WriteInternetShortcut(const std::string& url) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const std::string path = folder + "/" + kHelpShortcutName;
    // A shared temporary folder may hold a link or another user's file by that name: neither is
    // followed nor written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    struct stat st {};
    // The checks look at the open descriptor, so the file examined is the file written. Truncation
    // comes last: another user's file fails the owner test with its contents intact.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {};
    }
    const std::string text = InternetShortcutText(url);
    // A partial write counts as failure too.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok ? path : std::string();
}

}  // namespace mandra
