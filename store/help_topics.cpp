/*
 * Joins a topic path to the installed help folder and, if that page exists, hands its file URL to
 * xdg-open.
 */
#include "store/help_topics.h"

#include "platform/shell_links.h"
#include "store/desktop_folders.h"

namespace mandra {

std::string HelpTopicPath(const std::string& topic) { return CurrentInstallFolders().help + topic; }

bool ShowHelp(const std::string& topic) {
    const std::string page = HelpTopicPath(topic);
    if (!FileExists(page)) return false;
    return StartProgram({"xdg-open", FileUrl(page)}, false) > 0;
}

}  // namespace mandra
