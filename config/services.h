// What the sheet asks of the world outside its widgets: message boxes and file choosers, the
// saver processes it starts, the help pages and the beep. The real ones are in services.cpp;
// tests put scripted ones in their place.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace mandra {

enum class PromptIcon { Warning, Question, Information };

// A message box with the buttons Yes and No (the first is the default); true is Yes.
struct Prompt {
    std::string text;
    std::string caption;
    PromptIcon icon = PromptIcon::Question;
};

class DialogPrompts {
public:
    virtual ~DialogPrompts() = default;
    virtual bool ask(QWidget* owner, const Prompt& prompt) = 0;
    // A message box with the button OK alone.
    virtual void inform(QWidget* owner, const Prompt& prompt) = 0;
    // The open-file chooser in folder with the filter "*.MDR", several files allowed; the chosen
    // paths, none on Cancel.
    virtual std::vector<std::string> choose_import_files(QWidget* owner, const std::string& folder) = 0;
    // The save-file chooser starting in folder with file_name; the chosen path, empty on Cancel.
    // The chooser itself asks before an existing file is replaced.
    virtual std::string choose_export_file(QWidget* owner, const std::string& folder, const std::string& file_name) = 0;
    // The image file chooser ("Open Bitmap") on a Bitmap module's path: true on OK, with *path
    // the chosen file.
    virtual bool choose_image_file(QWidget* owner, std::string* path) = 0;
};

// The saver processes of the sheet. Each is the program itself with an argument vector.
class SaverProcesses {
public:
    virtual ~SaverProcesses() = default;
    // "%s /P%lu" with the pane's window; the process, or -1.
    virtual pid_t start_pane_preview(uint64_t pane) = 0;
    // "%s /S", given up to 1000 ms to get going.
    virtual pid_t start_full_screen_test() = 0;
    // Asks the saver window inside the pane to close and waits up to timeout_ms for the process;
    // true when it ended. The process is reaped either way it ends.
    virtual bool close_pane_preview(pid_t pid, uint64_t pane, int timeout_ms) = 0;
    // Ends a process that did not close, and reaps it.
    virtual void kill_process(pid_t pid) = 0;
    // Reaps finished test processes (no zombie stays behind).
    virtual void reap_finished() = 0;
    virtual void beep() = 0;
};

// Opens a help page (an HTML file) with the desktop's browser; false when it cannot be shown.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual bool show(const std::string& page_path) = 0;
    // Opens an internet shortcut (the help-information page).
    virtual void open_shortcut(const std::string& shortcut_path, const std::string& url) = 0;
};

struct SheetServices {
    DialogPrompts* prompts = nullptr;
    SaverProcesses* processes = nullptr;
    HelpViewer* help = nullptr;
};

// The services of a real session: Qt's message boxes and file dialogs, the program at
// program_path, xdg-open for help pages.
class QtPrompts final : public DialogPrompts {
public:
    bool ask(QWidget* owner, const Prompt& prompt) override;
    void inform(QWidget* owner, const Prompt& prompt) override;
    std::vector<std::string> choose_import_files(QWidget* owner, const std::string& folder) override;
    std::string choose_export_file(QWidget* owner, const std::string& folder, const std::string& file_name) override;
    bool choose_image_file(QWidget* owner, std::string* path) override;  // image_chooser_dialog.cpp
};

class ProgramProcesses final : public SaverProcesses {
public:
    explicit ProgramProcesses(std::string program_path) : program_path_(std::move(program_path)) {}
    pid_t start_pane_preview(uint64_t pane) override;
    pid_t start_full_screen_test() override;
    bool close_pane_preview(pid_t pid, uint64_t pane, int timeout_ms) override;
    void kill_process(pid_t pid) override;
    void reap_finished() override;
    void beep() override;

private:
    std::string program_path_;
    std::vector<pid_t> tests_;
};

class DesktopHelp final : public HelpViewer {
public:
    bool show(const std::string& page_path) override;
    void open_shortcut(const std::string& shortcut_path, const std::string& url) override;
};

}  // namespace mandra
