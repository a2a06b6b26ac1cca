// The configuration sheet: five pages, OK and Cancel, and the state its pages share (changes
// made, the display lists, the full-screen test, the pane preview).
#pragma once
#include <sys/types.h>

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "config/config_engine.h"
#include "config/help.h"
#include "config/services.h"

class QComboBox;
class QTabWidget;

namespace mandra {

class SheetPage;

// State shared by all pages (one set per process).
struct DialogState {
    bool changes_made = false;
    bool test_pending = false;
    std::string kept_active;
    pid_t pane_process = -1;
    uint64_t pane_window = 0;
    bool interactive_preview_open = false;  // the interactive preview window (a later page's)
};

constexpr int kPreviewUpdateDelayMs = 100;
constexpr int kPreviewReloadDelayMs = 20;
constexpr int kPaneCloseWaitMs = 1000;

constexpr char kSheetCaption[] = "The Mandrala Screen Saver v%04d.%04d";
constexpr char kSheetCaptionWithPlayer[] = "%s w/Auralith v%04d.%04d";
constexpr char kDiscardCaption[] = "Discard changes?";
constexpr char kDiscardText[] =
    "Proceeding will cause the changes you've made to the current display to be lost.\n\nAre you sure want to "
    "discard your changes?";

// "The Mandrala Screen Saver v%04d.%04d", with the player's version when its major part is not 0.
std::string SheetCaption(uint16_t major, uint16_t minor, uint16_t player_major, uint16_t player_minor);

class ConfigSheet : public QDialog {
public:
    ConfigSheet(ConfigEngine& engine, const SheetServices& services, QWidget* parent = nullptr);
    ~ConfigSheet() override;

    ConfigEngine& engine() { return engine_; }
    DialogState& state() { return state_; }
    const SheetServices& services() const { return services_; }
    QTabWidget* tabs() const { return tabs_; }
    SheetPage* page(int index) const;
    int page_count() const { return static_cast<int>(pages_.size()); }

    // The display lists of the pages; both hold the same names.
    void register_display_list(QComboBox* list);
    void FillDisplayList(QComboBox* list);
    void RefillDisplayLists();
    void SelectInLists(const std::string& name);
    // Adds name (sorted) to every list when it is not there yet.
    void AddToLists(const std::string& name);
    // Removes name from every list; the previous name is selected (none when it was the first).
    void RemoveFromLists(const std::string& name);
    bool ListsHold(const std::string& name) const;

    bool ConfirmDiscard(QWidget* owner);
    void SetChangesMade(bool flag);
    // The pages that show "&Save" follow changes made through this.
    void on_changes_made(std::function<void(bool)> listener) { changes_listeners_.push_back(std::move(listener)); }
    // Called before anything replaces the loaded display's modules, so that no page keeps
    // editing a module that is about to be freed.
    void on_display_replacing(std::function<void()> listener) { replacing_listeners_.push_back(std::move(listener)); }
    void ReplacingDisplay();
    bool preview_follows_edits();
    void SchedulePreviewUpdate();
    // Saves "Preview", keeps "Active", and asks every running display to reload it (the timer's work).
    void UpdatePreviewNow();
    bool preview_update_pending() const { return preview_timer_.isActive(); }

    // Saves the edited display as "Testing Current Settings" and starts the full-screen test.
    void LaunchFullScreenTest();
    void UndoFullScreenTest();
    void LaunchPanePreview(uint64_t pane);
    void StopPanePreview();
    void ShowHelp(HelpTopic topic);

    // Loads a display the user chose: "Active", the lists, changes made cleared. False when the
    // file could not be loaded (the lists and "Active" show the name all the same).
    bool LoadChosenDisplay(const std::string& name);

    // OK: every page agrees, then the options are written. Cancel writes nothing.
    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    void current_changed(int index);
    void end_pages(bool ok);

    ConfigEngine& engine_;
    SheetServices services_;
    DialogState state_;
    QTabWidget* tabs_ = nullptr;
    std::vector<SheetPage*> pages_;
    int current_ = -1;
    std::vector<QComboBox*> lists_;
    std::vector<std::function<void(bool)>> changes_listeners_;
    std::vector<std::function<void()>> replacing_listeners_;
    QTimer preview_timer_;
    bool ended_ = false;
};

}  // namespace mandra
