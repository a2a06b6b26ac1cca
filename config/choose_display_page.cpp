/*
 * Lets the user pick a saved display and see it in a small pane, in a full-screen test or in
 * random play mode. Every change that should show in the pane goes through restart_preview_timer,
 * and when the timer fires, restart_pane_preview stops the old preview and starts a new one. That
 * launch depends on two things: current_, which tells whether the page is in front, and the
 * engine's preview option. Leaving the page or ending the sheet clears current_ and stops both
 * timer and preview.
 */
#include "config/choose_display_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "config/config_sheet.h"
#include "modules/registry.h"

namespace mandra {

namespace {
constexpr int kIconSize = 32;
constexpr int kPaneWidth = 240;
constexpr int kPaneHeight = 180;
}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    // Gives the pane a window of its own in the window system, so that its id names this rectangle
    // and not the whole dialog.
    setAttribute(Qt::WA_NativeWindow);
    // Without this Qt would turn every parent widget into a native window as well.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    // Qt then skips clearing the background, which obliges paintEvent to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kPaneWidth, kPaneHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// winId creates the native window if there is none yet. The id can change if Qt makes the window
// anew, so it is asked for at each launch and not kept.
uint64_t PreviewPane::window_id() { return static_cast<uint64_t>(winId()); }

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

ChooseDisplayPage::ChooseDisplayPage(ConfigSheet& sheet) : SheetPage(sheet) {
    auto* group = new QGroupBox(QStringLiteral(" Saved Displays "), this);
    list_ = new QComboBox(group);
    list_->setEditable(false);
    // The width follows the 20 characters set below, so a long display name does not widen the
    // page.
    list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_->setMinimumContentsLength(20);
    random_play_ = new QPushButton(QStringLiteral("Set to Random Play Mode"), group);
    auto* group_layout = new QVBoxLayout(group);
    group_layout->addWidget(list_);
    group_layout->addWidget(random_play_);

    sound_icon_ = new QLabel(this);
    sound_icon_->setFixedSize(kIconSize, kIconSize);
    sound_text_ = new QLabel(this);
    auto* sound_row = new QHBoxLayout;
    sound_row->addWidget(sound_icon_);
    sound_row->addWidget(sound_text_, 1);

    auto* status_label = new QLabel(QStringLiteral("Configuration status:"), this);
    status_ = new QPlainTextEdit(this);
    status_->setReadOnly(true);
    status_->setFocusPolicy(Qt::NoFocus);
    // Room for four lines and 12 pixels for the frame and margins: a line spacing of 16 gives 76
    // pixels.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 4 + 12);

    pane_ = new PreviewPane(this);
    quick_preview_ = new QCheckBox(QStringLiteral("Enable Quick Preview"), this);
    help_ = new QPushButton(QStringLiteral("Help"), this);
    full_screen_ = new QPushButton(QStringLiteral("Full Screen Preview"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addLayout(sound_row);
    left->addWidget(status_label);
    left->addWidget(status_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(pane_, 1);
    right->addWidget(quick_preview_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help_);
    buttons->addStretch(1);
    buttons->addWidget(full_screen_);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    setTabOrder(list_, random_play_);
    setTabOrder(random_play_, quick_preview_);
    setTabOrder(quick_preview_, help_);
    setTabOrder(help_, full_screen_);

    // Starting a running QTimer begins its wait again, so several quick choices lead to one
    // launch, 250 ms after the last.
    preview_timer_.setSingleShot(true);
    preview_timer_.setInterval(kPanePreviewDelayMs);
    connect(&preview_timer_, &QTimer::timeout, this, [this] { restart_pane_preview(); });
    // activated is sent for a choice by the user only, so selecting a name from code does not load
    // a display again.
    connect(list_, &QComboBox::activated, this, [this](int index) { choose_display(list_->itemText(index)); });
    connect(quick_preview_, &QCheckBox::clicked, this, [this](bool on) { toggle_quick_preview(on); });
    connect(full_screen_, &QPushButton::clicked, this, [this] { full_screen_preview(); });
    connect(random_play_, &QPushButton::clicked, this, [this] { set_random_play_mode(); });
    connect(help_, &QPushButton::clicked, this, [this] { this->sheet().ShowHelp(HelpTopic::ChooseDisplay); });

    // Opening the page.
    sheet.register_display_list(list_);
    // refresh() selects the active name in the lists, so this list is registered and filled before
    // it.
    sheet.FillDisplayList(list_);
    refresh();
    restart_preview_timer();
}

void ChooseDisplayPage::show_sound_status() {
    const bool sound = sheet().engine().sound_synchronized();
    const QStyle::StandardPixmap icon = sound ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted;
    sound_icon_->setPixmap(style()->standardIcon(icon).pixmap(kIconSize, kIconSize));
    sound_text_->setText(QString::fromUtf8(sound ? kSoundSynchronized : kNotSoundSynchronized));
}

// The button has nothing to do when the random play display is already the active one.
void ChooseDisplayPage::enable_random_play(const std::string& active) {
    random_play_->setEnabled(active != kSoundSettingsDisplayName);
}

void ChooseDisplayPage::refresh() {
    show_sound_status();
    status_->setPlainText(QString::fromUtf8(kConfigurationStatusText));
    quick_preview_->setChecked(sheet().engine().options().preview != 0);
    // This is the stored active name, not the engine's current_name(), so whoever changes the
    // active display must write the name before calling refresh().
    const std::string active = ReadActiveName();
    sheet().SelectInLists(active);
    enable_random_play(active);
}

void ChooseDisplayPage::restart_preview_timer() {
    if (sheet().engine().options().preview != 0) preview_timer_.start();
}

void ChooseDisplayPage::restart_pane_preview() {
    preview_timer_.stop();
    sheet().StopPanePreview();
    // Tested when the timer fires, not when it starts, because the page may have been left or the
    // option turned off in between. The old preview is stopped in either case.
    if (!current_ || sheet().engine().options().preview == 0) return;
    sheet().LaunchPanePreview(pane_->window_id());
}

void ChooseDisplayPage::choose_display(const QString& chosen) {
    const std::string name = chosen.toStdString();
    if (!sheet().ConfirmDiscard(this)) {
        // The combo box already shows the new choice, so after a refusal the selection is put back
        // to the display still loaded.
        sheet().SelectInLists(sheet().engine().current_name());
        return;
    }
    sheet().LoadChosenDisplay(name);
    enable_random_play(name);
    show_sound_status();
    restart_preview_timer();
    if (sheet().preview_follows_edits()) sheet().SchedulePreviewUpdate();
}

// Turning it on waits for the timer like any other start; turning it off stops a pending launch
// and a running preview at once. The option is changed in memory only.
void ChooseDisplayPage::toggle_quick_preview(bool on) {
    sheet().engine().options().preview = on ? 1 : 0;
    if (on) {
        restart_preview_timer();
    } else {
        preview_timer_.stop();
        sheet().StopPanePreview();
    }
}

void ChooseDisplayPage::full_screen_preview() {
    // Ends the small preview before the large one starts; sheet_activated brings it back later
    // through the timer.
    sheet().StopPanePreview();
    sheet().LaunchFullScreenTest();
}

void ChooseDisplayPage::set_random_play_mode() {
    ConfigEngine& engine = sheet().engine();
    sheet().ReplacingDisplay();
    // The load doubles as the test for whether the display exists. If it fails, one is made with a
    // single kTypeRandom module and added to the lists, so that the selection in refresh() can
    // find it.
    if (!engine.load(kSoundSettingsDisplayName)) {
        DisplayIo io = engine.io();
        CreateSingleModuleDisplay(io, kTypeRandom, kSoundSettingsDisplayName);
        sheet().AddToLists(kSoundSettingsDisplayName);
    }
    // Written before refresh(), which reads the name back to select it and to disable the button.
    WriteActiveName(kSoundSettingsDisplayName);
    refresh();
    sheet().LoadChosenDisplay(kSoundSettingsDisplayName);
    show_sound_status();
    restart_preview_timer();
    if (sheet().preview_follows_edits()) sheet().SchedulePreviewUpdate();
}

void ChooseDisplayPage::set_active() {
    current_ = true;
    restart_preview_timer();
    refresh();
}

void ChooseDisplayPage::kill_active() {
    // Cleared before the preview is stopped, so from here on restart_pane_preview launches nothing
    // until set_active.
    current_ = false;
    preview_timer_.stop();
    sheet().StopPanePreview();
}

// The result does not matter: on OK and on cancel alike, the preview must not outlive the pane it
// draws in.
void ChooseDisplayPage::sheet_ending(bool) {
    current_ = false;
    preview_timer_.stop();
    sheet().StopPanePreview();
}

void ChooseDisplayPage::sheet_activated() {
    sheet().UndoFullScreenTest();
    // The timer is started again only if this page is in front; otherwise set_active does it when
    // the user returns.
    if (current_) restart_preview_timer();
}

}  // namespace mandra
