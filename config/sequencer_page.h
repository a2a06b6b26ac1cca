// The sequencer page: the saved displays a Sequencer module plays, in order or at random, each
// for its seconds, with a preview pane of its own.
#pragma once
#include <sys/types.h>

#include <QTimer>
#include <string>
#include <vector>

#include "config/child_page.h"
#include "config/dialog_units.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace mandra {

class PreviewPane;
struct Display;

constexpr int kSequencerDefaultSeconds = 16;
constexpr int kSequencerPreviewDelayMs = 250;
// How long a starting pane preview is given to read "Active": its start and 300 ms more.
constexpr int kPanePreviewReadMs = 1300;

// One row of the "Selected" list as it shows.
struct SequencerRow {
    std::string name;
    std::string seconds;  // "Sec"
    std::string clear;    // "Clr": "Y" or "N"
};

// The saved displays "Available" offers: every one holding neither a Sequencer nor a Random module.
std::vector<std::string> SequenceableDisplays();
// The leading decimal digits of a text, 0 when there are none.
int32_t LeadingSeconds(const std::string& text);
// The play list from the rows, in row order, position 0. No rows: an empty play list.
void RebuildPlayList(Display& display, const std::vector<SequencerRow>& rows, bool ordered);

class SequencerPage : public ChildPage {
public:
    SequencerPage(EditDisplaysPage& owner, QWidget* parent);
    ~SequencerPage() override;

    void activated() override;
    void deactivated() override;
    void closing() override;

    QListWidget* available() const { return available_; }
    QTreeWidget* selected() const { return selected_; }
    QLineEdit* seconds_box() const { return seconds_; }
    QCheckBox* clear_box() const { return clear_first_; }
    QCheckBox* ordered_box() const { return ordered_; }
    QLineEdit* name_box() const { return name_; }
    QCheckBox* quick_preview() const { return quick_preview_; }
    QPushButton* button(const char* caption) const;
    std::vector<SequencerRow> rows() const;
    bool preview_timer_running() const { return preview_timer_.isActive(); }
    pid_t pane_process() const { return pane_process_; }

    // The page's steps, as its controls call them.
    void available_chosen();
    void selected_chosen();
    void add_selected();
    void add_all();
    void remove_selected();
    void remove_all();
    void move(int step);
    void Rebuild();
    void preview_timer_fired();
    void toggle_quick_preview(bool on);
    void test();

private:
    void add_row(const std::string& name);
    void restart_preview_timer();
    void stop_pane_preview();
    void enable_row_buttons(bool on);
    void restore_active();

    DialogBaseUnits units_;
    QListWidget* available_ = nullptr;
    QTreeWidget* selected_ = nullptr;
    QLineEdit* seconds_ = nullptr;
    QCheckBox* clear_first_ = nullptr;
    QCheckBox* ordered_ = nullptr;
    QLineEdit* name_ = nullptr;
    PreviewPane* pane_ = nullptr;
    QCheckBox* quick_preview_ = nullptr;
    std::vector<std::pair<const char*, QPushButton*>> buttons_;
    QTimer preview_timer_;
    QTimer restore_timer_;
    std::string kept_active_;
    bool restore_pending_ = false;
    pid_t pane_process_ = -1;
    uint64_t pane_window_ = 0;
};

}  // namespace mandra
