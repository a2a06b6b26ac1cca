/*
 * Puts the sheet's requests to the outside world onto Qt dialogs, child processes and xdg-open.
 * Message boxes and file choosers are modal, so a call returns only once the user has answered. A
 * pane preview belongs to its caller, which keeps the pid and hands it back to close_pane_preview
 * or kill_process. Full-screen tests are instead remembered in tests_ until reap_finished collects
 * them.
 */
#include "config/services.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstring>

#include "host/startup.h"
#include "config/preview_close.h"

namespace mandra {

namespace {

QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Question: return QMessageBox::Question;
        case PromptIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

bool QtPrompts::ask(QWidget* owner, const Prompt& prompt) {
    QMessageBox box(IconOf(prompt.icon), QString::fromStdString(prompt.caption), QString::fromStdString(prompt.text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    // Enter answers Yes, while Escape or closing the box answers No, so dismissing a question
    // never counts as consent.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtPrompts::inform(QWidget* owner, const Prompt& prompt) {
    QMessageBox box(IconOf(prompt.icon), QString::fromStdString(prompt.caption), QString::fromStdString(prompt.text),
                    QMessageBox::Ok, owner);
    box.exec();
}

std::vector<std::string> QtPrompts::choose_import_files(QWidget* owner, const std::string& folder) {
    const QStringList files = QFileDialog::getOpenFileNames(owner, QString(), QString::fromStdString(folder),
                                                            QStringLiteral("*.MDR (*.MDR *.mdr)"));
    std::vector<std::string> out;
    for (const QString& f : files) out.push_back(f.toStdString());
    return out;
}

std::string QtPrompts::choose_export_file(QWidget* owner, const std::string& folder, const std::string& file_name) {
    return QFileDialog::getSaveFileName(owner, QString(), QString::fromStdString(folder + "/" + file_name),
                                        QStringLiteral("*.MDR (*.MDR *.mdr)"))
        .toStdString();
}

pid_t ProgramProcesses::start_pane_preview(uint64_t pane) { return LaunchPanePreview(program_path_, pane); }

pid_t ProgramProcesses::start_full_screen_test() {
    const pid_t pid = LaunchFullScreenTest(program_path_);
    // A failed start is not recorded, so tests_ holds positive pids only and waitpid in
    // reap_finished waits for one specific child.
    if (pid > 0) tests_.push_back(pid);
    return pid;
}

bool ProgramProcesses::close_pane_preview(pid_t pid, uint64_t pane, int timeout_ms) {
    // No preview was started, which counts as already closed.
    if (pid <= 0) return true;
    RequestPreviewClose(pid, pane);
    return WaitForChild(pid, timeout_ms, nullptr);
}

void ProgramProcesses::kill_process(pid_t pid) {
    // The guard matters: kill with 0 signals the caller's whole process group, and with -1 every
    // process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void ProgramProcesses::reap_finished() {
    for (size_t i = 0; i < tests_.size();) {
        // waitpid gives 0 while the child still runs. Its pid (just reaped) or -1 (no such child
        // left) both drop the entry. After an erase i stays put: with {10, 11} and 10 finished, 11
        // moves to index 0 and is checked next.
        if (waitpid(tests_[i], nullptr, WNOHANG) != 0) {
            tests_.erase(tests_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void ProgramProcesses::beep() { QApplication::beep(); }

bool DesktopHelp::show(const std::string& page_path) {
    struct stat st {};
    // Checked first because a successful spawn says only that xdg-open started, not that it found
    // the page.
    if (::stat(page_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return SpawnProgram({"/usr/bin/xdg-open", page_path}) > 0;
}

void DesktopHelp::open_shortcut(const std::string& /*shortcut_path*/, const std::string& url) {
    // The desktop's browser opens the page the shortcut names.
    SpawnProgram({"/usr/bin/xdg-open", url});
}

}  // namespace mandra
