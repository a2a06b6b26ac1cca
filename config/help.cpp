#include "config/help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

const char* HelpTopicPath(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::Sound: return "/Mandra/Configuration Dialog/Sound.htm";
        case HelpTopic::ChooseDisplay: return "/Mandra/Configuration Dialog/Choose Display.htm";
        case HelpTopic::StandardPalette: return "/Mandra/Configuration Dialog/Edit Displays/Palette/Standard.htm";
        case HelpTopic::VideoMode: return "/Mandra/Configuration Dialog/Video Mode.htm";
        case HelpTopic::CustomPalette: return "/Mandra/Configuration Dialog/Edit Displays/Palette/Custom.htm";
        case HelpTopic::AuxiliarySettings: return "/Mandra/Configuration Dialog/Auxiliary Settings.htm";
        case HelpTopic::EditDisplays: return "/Mandra/Configuration Dialog/Edit Displays/Edit Displays.htm";
        case HelpTopic::Modules: return "/Mandra/Configuration Dialog/Edit Displays/Modules/Modules.htm";
        case HelpTopic::HowToCreateADisplay: return "/Mandra/How To/How to create a display.htm";
        case HelpTopic::Sequencer: return "/Mandra/Configuration Dialog/Edit Displays/Modules/Sequencer.htm";
        case HelpTopic::Other: break;
    }
    return "/CorvaneHelp.htm";
}

std::string HelpFolder() { return DataFolder() + "/help"; }

std::string HelpPagePath(HelpTopic topic) { return HelpFolder() + HelpTopicPath(topic); }

std::string HelpInfoUrl() {
    std::string url;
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {};
    }
    const std::string text = InternetShortcutText(url);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok ? path : std::string();
}

}  // namespace mandra
