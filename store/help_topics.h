// The help pages: one HTML page per topic below the help folder, opened with the desktop's browser.
#pragma once
#include <string>

namespace mandra {

// Topic paths below the help folder.
constexpr char kHelpSound[] = "/Mandra/Configuration Dialog/Sound.htm";
constexpr char kHelpChooseDisplay[] = "/Mandra/Configuration Dialog/Choose Display.htm";
constexpr char kHelpStandardPalette[] = "/Mandra/Configuration Dialog/Edit Displays/Palette/Standard.htm";
constexpr char kHelpVideoMode[] = "/Mandra/Configuration Dialog/Video Mode.htm";
constexpr char kHelpCustomPalette[] = "/Mandra/Configuration Dialog/Edit Displays/Palette/Custom.htm";
constexpr char kHelpAuxiliarySettings[] = "/Mandra/Configuration Dialog/Auxiliary Settings.htm";
constexpr char kHelpEditDisplays[] = "/Mandra/Configuration Dialog/Edit Displays/Edit Displays.htm";
constexpr char kHelpModules[] = "/Mandra/Configuration Dialog/Edit Displays/Modules/Modules.htm";
constexpr char kHelpCreateDisplay[] = "/Mandra/How To/How to create a display.htm";
constexpr char kHelpSequencer[] = "/Mandra/Configuration Dialog/Edit Displays/Modules/Sequencer.htm";
constexpr char kHelpIndex[] = "/CorvaneHelp.htm";  // every other page, the wizard among them

constexpr const char* kHelpTopics[] = {kHelpSound,         kHelpChooseDisplay,  kHelpStandardPalette,
                                       kHelpVideoMode,     kHelpCustomPalette,  kHelpAuxiliarySettings,
                                       kHelpEditDisplays,  kHelpModules,        kHelpCreateDisplay,
                                       kHelpSequencer,     kHelpIndex};

constexpr char kHelpMissingText[] =
    "Would you like to visit our web site for more information on how to get HTML help?";
constexpr char kHelpMissingCaption[] = "HTML Help not installed!";

// The installed page of a topic: the help folder followed by the topic path.
std::string HelpTopicPath(const std::string& topic);
// Opens the topic's page with the desktop's browser (xdg-open). False when the page is not
// installed or no browser could be started: the caller asks the "HTML Help not installed!" question.
bool ShowHelp(const std::string& topic);

}  // namespace mandra
