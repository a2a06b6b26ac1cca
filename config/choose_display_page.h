// The Choose Display page: the saved displays, the sound status, the preview pane with its quick
// preview, the full-screen test and the random-play button.
#pragma once
#include <QTimer>

#include "config/sheet_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace mandra {

constexpr int kPanePreviewDelayMs = 250;
constexpr char kSoundSynchronized[] = "Sound synchronized";
constexpr char kNotSoundSynchronized[] = "Not sound synchronized";
constexpr char kConfigurationStatusText[] =
    "Mandra is configured to take advantage of all video mode dependent features.";

// The black rectangle the pane preview draws in: a native window whose id the saver is given.
class PreviewPane : public QWidget {
public:
    explicit PreviewPane(QWidget* parent);
    uint64_t window_id();

protected:
    void paintEvent(QPaintEvent*) override;
};

class ChooseDisplayPage : public SheetPage {
public:
    explicit ChooseDisplayPage(ConfigSheet& sheet);

    void set_active() override;
    void kill_active() override;
    void sheet_ending(bool ok) override;
    void sheet_activated() override;

    QComboBox* display_list() const { return list_; }
    QPushButton* random_play_button() const { return random_play_; }
    QCheckBox* quick_preview() const { return quick_preview_; }
    QPushButton* full_screen_button() const { return full_screen_; }
    QLabel* sound_text() const { return sound_text_; }
    PreviewPane* pane() const { return pane_; }
    bool preview_timer_running() const { return preview_timer_.isActive(); }
    // The timer's work, for tests: stop the pane preview and start a new one.
    void restart_pane_preview();

    // The page's steps, as the controls call them.
    void refresh();
    void choose_display(const QString& name);
    void toggle_quick_preview(bool on);
    void full_screen_preview();
    void set_random_play_mode();

private:
    void show_sound_status();
    void restart_preview_timer();
    void enable_random_play(const std::string& active);

    QComboBox* list_ = nullptr;
    QPushButton* random_play_ = nullptr;
    QLabel* sound_icon_ = nullptr;
    QLabel* sound_text_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    PreviewPane* pane_ = nullptr;
    QCheckBox* quick_preview_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* full_screen_ = nullptr;
    QTimer preview_timer_;
    bool current_ = false;
};

}  // namespace mandra
