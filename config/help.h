// The help topics of the sheet's pages: HTML pages under the help folder, opened with the
// desktop's browser.
#pragma once
#include <string>

#include "store/help_topics.h"

namespace mandra {

enum class HelpTopic {
    Sound, ChooseDisplay, StandardPalette, VideoMode, CustomPalette, AuxiliarySettings, EditDisplays, Modules,
    HowToCreateADisplay, Sequencer, Other
};

// The topic's path inside the help, e.g. "/Mandra/Configuration Dialog/Choose Display.htm".
const char* HelpTopicPath(HelpTopic topic);
// The folder the installer puts the help pages in (the data folder's "help").
std::string HelpFolder();
std::string HelpPagePath(HelpTopic topic);

constexpr char kHelpShortcutName[] = "Corvane.URL";
// The help-information page; the saver key's "HelpInfoURL" replaces it.
constexpr char kDefaultHelpInfoUrl[] = "https://corvane.example/htmlhelp.htm";
std::string HelpInfoUrl();
// "[InternetShortcut]\r\nURL=%s".
std::string InternetShortcutText(const std::string& url);
// Writes the shortcut into the user's temporary folder ($TMPDIR, else /tmp) without following a
// link someone else put there; the path written, empty on failure.
std::string WriteInternetShortcut(const std::string& url);

}  // namespace mandra
