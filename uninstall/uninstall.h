// The uninstaller: runs from a copy of itself (mandra-ssui in the Windows folder), asks its three
// questions and removes what setup created, in order; failures are ignored.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace mandra {

constexpr char kRemoveQuestionText[] = "Are you sure you want to remove the Mandrala Screen Saver from your system?";
constexpr char kRemoveQuestionCaption[] = "UnInstall";
constexpr char kLauncherQuestionText[] = "Do you wish to uninstall the taskbar screen saver launcher?";
constexpr char kLauncherQuestionCaption[] = "UnInstall Dock";
constexpr char kRemovedText[] = "The Mandrala Screen Saver has been removed.";
constexpr char kRemovedCaption[] = "UnInstall Complete";

// What the removal asks and tells.
struct UninstallDialogue {
    std::function<bool()> confirm_removal;   // the start question: true is Yes
    std::function<bool()> remove_launcher;   // the launcher question
    std::function<void()> removed;           // the end message
};

// Single-effect savers of earlier editions, removed from the System and Windows folders.
extern const char* const kLegacySaverFiles[16];

// Whether the program runs as its working copy (its file name contains "mandra-ssui").
bool IsRunningCopy(const std::string& program_path);
// Copies the program to the Windows folder as mandra-ssui (replacing an older copy); the copy's
// path, or "" when it could not be made.
std::string MakeRunningCopy(const std::string& program_path);

// The removal, steps 1 to 13. False when the user said No at the start.
bool RunRemoval(const UninstallDialogue& dialogue);
// After the end message: the help pages and the running copy itself go, then the Windows folder
// when that left it empty.
void RemoveRunningCopy(const std::string& program_path);

}  // namespace mandra
