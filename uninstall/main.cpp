// mandra-uninstall: copies itself to mandra-ssui and lets the copy do the work, so that the copy
// can remove the folder the uninstaller came from.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/shell_links.h"
#include "uninstall/uninstall.h"

namespace {

// The link gives the full path of the running program, which RemoveRunningCopy needs because it
// compares that path with the copy's full path before deleting it.
std::string OwnPath(const char* argv0) {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the length comes from n; a failed or empty read
    // falls back to argv[0], or to "" when that is null.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(argv0 != nullptr ? argv0 : "");
}

bool Ask(const char* text, const char* caption) {
    return QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mandra;
    bool yes = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--yes") == 0) {
            yes = true;
        } else {
            std::fprintf(stderr, "usage: mandra-uninstall [--yes]\n");
            return 2;
        }
    }
    const std::string self = OwnPath(argc > 0 ? argv[0] : nullptr);
    // A file name without "mandra-ssui" means this is the first process, which only makes and
    // starts the copy and removes nothing itself.
    if (!IsRunningCopy(self)) {
        const std::string copy = MakeRunningCopy(self);
        if (copy.empty()) {
            std::fprintf(stderr, "mandra-uninstall: could not make its working copy\n");
            return 0;
        }
        std::vector<std::string> words = {copy};
        if (yes) words.push_back("--yes");
        // A script waits for the removal; a person's copy runs on its own.
        StartProgram(words, yes, !yes);
        return 0;
    }
    // This branch runs before QApplication is created, so a scripted removal needs no display. Its
    // confirmation is fixed to true, so RunRemoval cannot return false here.
    if (yes) {
        UninstallDialogue dialogue;
        dialogue.confirm_removal = [] { return true; };
        dialogue.remove_launcher = [] { return true; };
        dialogue.removed = [] { std::printf("%s\n", kRemovedText); };
        RunRemoval(dialogue);
        RemoveRunningCopy(self);
        return 0;
    }
    QApplication app(argc, argv);
    UninstallDialogue dialogue;
    dialogue.confirm_removal = [] { return Ask(kRemoveQuestionText, kRemoveQuestionCaption); };
    dialogue.remove_launcher = [] { return Ask(kLauncherQuestionText, kLauncherQuestionCaption); };
    dialogue.removed = [] { QMessageBox::information(nullptr, kRemovedCaption, kRemovedText); };
    // After a No to the first question the copy and the help pages stay; the next run replaces the
    // copy.
    if (RunRemoval(dialogue)) RemoveRunningCopy(self);
    return 0;
}
