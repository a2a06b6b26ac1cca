/*
 * Edits the play list of the display being edited: names move from the available list into rows
 * with seconds and a clear flag, and Rebuild() writes the rows into the engine's display after
 * each change. Choosing a name in either list also starts a delayed pane preview. That preview
 * borrows the stored active name, so restore_active() has to put the old one back, by timer or
 * when the page is left, closed or tested. The row texts are the working state, and the play list
 * is derived from them.
 */
#include "config/sequencer_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <cctype>
#include <cstring>

#include "config/choose_display_page.h"
#include "config/compact_button.h"
#include "config/config_sheet.h"
#include "config/edit_displays_page.h"
#include "core/module.h"
#include "core/play_list.h"
#include "store/display_files.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Places in dialog units.
constexpr int kGroupX = 4, kGroupY = 2, kGroupWidth = 248, kGroupHeight = 172;
constexpr int kListY = 22, kListHeight = 122;
constexpr int kAvailableX = 10, kAvailableWidth = 82;
constexpr int kButtonsX = 96, kButtonsWidth = 32, kButtonHeight = 14;
// The columns follow from each other: the buttons end at 96 + 32 = 128, this list starts 4 units
// later and ends at 246, inside the group's right edge at 252.
constexpr int kSelectedX = 132, kSelectedWidth = 114;
constexpr int kOptionsY = 150;
constexpr int kRightX = 256, kRightWidth = 58;
constexpr int kBottomY = 180;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Normalises what was typed, so a row shows the number that will be stored: "12abc" becomes "12"
// and an empty box "0".
std::string SecondsText(const QLineEdit* box) { return std::to_string(LeadingSeconds(box->text().toStdString())); }

}  // namespace

// A display that uses a Sequencer or Random section itself is not offered, so this list cannot put
// one sequence inside another.
std::vector<std::string> SequenceableDisplays() {
    std::vector<std::string> out;
    for (const std::string& name : ListDisplayNames()) {
        if (DisplaySectionUsed(name.c_str(), "Sequencer") != 0) continue;
        if (DisplaySectionUsed(name.c_str(), "Random") != 0) continue;
        out.push_back(name);
    }
    return out;
}

// Reads digits up to the first other character: "45s" gives 45, while "-5" and " 45" give 0.
int32_t LeadingSeconds(const std::string& text) {
    int64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v is at most INT32_MAX before the next multiplication and
        // cannot overflow 64 bits; "99999999999" returns INT32_MAX.
        if (v > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

void RebuildPlayList(Display& display, const std::vector<SequencerRow>& rows, bool ordered) {
    // The list is reset to exactly one entry per row, which is what lets the loop index entries by
    // i.
    PlayList& list = ResetPlayList(display, static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        PlayListEntry& e = list.entries[i];
        SetPlayListName(e, rows[i].name.c_str());
        e.seconds = LeadingSeconds(rows[i].seconds);
        // Only a leading capital Y sets the flag; an empty text counts as no.
        e.clear = !rows[i].clear.empty() && rows[i].clear[0] == 'Y' ? 1 : 0;
    }
    // An old position could lie beyond the end of a shorter list, so play starts from the first
    // entry.
    list.position = 0;
    list.ordered_play = ordered ? 1 : 0;
}

SequencerPage::SequencerPage(EditDisplaysPage& owner, QWidget* parent)
    : ChildPage(owner, parent), units_(BaseUnitsOf(font())) {
    // Hidden while the controls are made and filled; show() at the end brings them up together.
    hide();
    auto* group = new QGroupBox(QStringLiteral("  Displays to Sequence  "), this);
    group->setGeometry(DluRect(units_, kGroupX, kGroupY, kGroupWidth, kGroupHeight));
    // The group box is a sibling of the controls drawn over it, not their parent, so it goes to
    // the bottom of the stack.
    group->lower();
    auto* available_label = new QLabel(QStringLiteral("Available"), this);
    available_label->setGeometry(DluRect(units_, kAvailableX, kListY - 10, kAvailableWidth, 9));
    available_ = new QListWidget(this);
    available_->setGeometry(DluRect(units_, kAvailableX, kListY, kAvailableWidth, kListHeight));
    auto* selected_label = new QLabel(QStringLiteral("Selected"), this);
    selected_label->setGeometry(DluRect(units_, kSelectedX, kListY - 10, kSelectedWidth, 9));
    selected_ = new QTreeWidget(this);
    selected_->setRootIsDecorated(false);
    selected_->setColumnCount(3);
    selected_->setHeaderLabels({QStringLiteral("Display Name"), QStringLiteral("Sec"), QStringLiteral("Clr")});
    selected_->setGeometry(DluRect(units_, kSelectedX, kListY, kSelectedWidth, kListHeight));
    selected_->header()->setStretchLastSection(false);
    selected_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    selected_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    selected_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    struct Place {
        const char* caption;
        int y;
    };
    for (const Place& p : {Place{"-->", 26}, Place{"All -->", 44}, Place{"<--", 62}, Place{"<-- All", 80},
                           Place{"Up", 104}, Place{"Down", 122}}) {
        QPushButton* b = new CompactButton(QString::fromUtf8(p.caption), this);
        b->setGeometry(DluRect(units_, kButtonsX, p.y, kButtonsWidth, kButtonHeight));
        // Only the caption pointer is kept; these are string literals and outlive the page.
        // button() looks the buttons up by this text.
        buttons_.emplace_back(p.caption, b);
    }
    auto* seconds_label = new QLabel(QStringLiteral("Seconds:"), this);
    seconds_label->setGeometry(DluRect(units_, kAvailableX, kOptionsY + 1, 34, 10));
    seconds_ = new QLineEdit(QString::number(kSequencerDefaultSeconds), this);
    seconds_->setGeometry(DluRect(units_, kAvailableX + 36, kOptionsY, 26, 12));
    seconds_label->setBuddy(seconds_);
    clear_first_ = new QCheckBox(QStringLiteral("Clear first"), this);
    clear_first_->setGeometry(DluRect(units_, 80, kOptionsY + 1, 60, 10));
    clear_first_->setChecked(true);
    ordered_ = new QCheckBox(QStringLiteral("Play in order"), this);
    ordered_->setGeometry(DluRect(units_, 150, kOptionsY + 1, 70, 10));

    name_ = new QLineEdit(this);
    name_->setReadOnly(true);
    name_->setGeometry(DluRect(units_, kRightX, kListY - 10, kRightWidth, 12));
    pane_ = new PreviewPane(this);
    // Qt enforces a minimum size in setGeometry(), so it is dropped to let the pane take the small
    // rectangle below.
    pane_->setMinimumSize(0, 0);
    pane_->setGeometry(DluRect(units_, kRightX, kListY + 6, kRightWidth, 44));
    quick_preview_ = new QCheckBox(QStringLiteral("Allow Quick Preview"), this);
    quick_preview_->setGeometry(DluRect(units_, 60, kBottomY + 2, 90, 10));
    QPushButton* help = new QPushButton(QStringLiteral("Help"), this);
    help->setGeometry(DluRect(units_, kGroupX, kBottomY, 50, kButtonHeight));
    buttons_.emplace_back("Help", help);
    QPushButton* test = new QPushButton(QStringLiteral("Test Sequencer Settings"), this);
    test->setGeometry(DluRect(units_, 200, kBottomY, 114, kButtonHeight));
    buttons_.emplace_back("Test Sequencer Settings", test);

    connect(available_, &QListWidget::currentRowChanged, this, [this] { available_chosen(); });
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { add_selected(); });
    connect(selected_, &QTreeWidget::currentItemChanged, this, [this] { selected_chosen(); });
    connect(button("-->"), &QPushButton::clicked, this, [this] { add_selected(); });
    connect(button("All -->"), &QPushButton::clicked, this, [this] { add_all(); });
    connect(button("<--"), &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(button("<-- All"), &QPushButton::clicked, this, [this] { remove_all(); });
    connect(button("Up"), &QPushButton::clicked, this, [this] { move(-1); });
    connect(button("Down"), &QPushButton::clicked, this, [this] { move(1); });
    // clicked comes from the user only, not from setChecked(), so loading the stored state further
    // down does not mark the display as changed.
    connect(ordered_, &QCheckBox::clicked, this, [this] {
        Rebuild();
        this->owner().dialog().SetChangesMade(true);
    });
    connect(quick_preview_, &QCheckBox::clicked, this, [this](bool on) { toggle_quick_preview(on); });
    connect(help, &QPushButton::clicked, this, [this] { this->owner().dialog().ShowHelp(HelpTopic::Sequencer); });
    // The local button named test hides the method of that name, as the owner parameter hides
    // owner(), hence the explicit this-> in these lambdas.
    connect(test, &QPushButton::clicked, this, [this] { this->test(); });
    // Starting a running timer begins its wait again, so quick moves through a list preview only
    // the name settled on.
    preview_timer_.setSingleShot(true);
    preview_timer_.setInterval(kSequencerPreviewDelayMs);
    connect(&preview_timer_, &QTimer::timeout, this, [this] { preview_timer_fired(); });
    restore_timer_.setSingleShot(true);
    restore_timer_.setInterval(kPanePreviewReadMs);
    connect(&restore_timer_, &QTimer::timeout, this, [this] { restore_active(); });

    for (const std::string& name : SequenceableDisplays()) available_->addItem(Q(name));
    available_->setCurrentRow(-1);
    // Without a play list the table stays empty and the order box unchecked.
    if (const PlayList* list = owner.dialog().engine().display().play_list) {
        for (const PlayListEntry& e : list->entries) {
            auto* item = new QTreeWidgetItem(selected_);
            // The name is a fixed array that may be full without a closing zero, so its length is
            // bounded by the array.
            item->setText(0, QString::fromUtf8(e.name, static_cast<int>(strnlen(e.name, sizeof e.name))));
            item->setText(1, QString::number(e.seconds));
            item->setText(2, e.clear ? QStringLiteral("Y") : QStringLiteral("N"));
        }
        ordered_->setChecked(list->ordered_play != 0);
    }
    // Filling the lists can already have run the selection handlers; from here the page is set
    // back to nothing chosen, with the name empty and the row buttons off.
    selected_->setCurrentItem(nullptr);
    quick_preview_->setChecked(owner.dialog().engine().options().preview != 0);
    name_->clear();
    enable_row_buttons(false);
    button("-->")->setEnabled(false);
    // Harmless with no name chosen, because preview_timer_fired() returns on an empty one.
    restart_preview_timer();
    show();
}

SequencerPage::~SequencerPage() = default;

// The pane preview ends and the play list is taken once more while the display is still the one
// this page edits.
void SequencerPage::closing() {
    stop_pane_preview();
    // Puts the active name back at once, without waiting for the restore timer, which goes away
    // with the page.
    restore_active();
    Rebuild();
}

// Callers use the result unchecked, so a caption passed here must match one registered in the
// constructor letter for letter.
QPushButton* SequencerPage::button(const char* caption) const {
    for (const auto& [text, b] : buttons_) {
        if (std::strcmp(text, caption) == 0) return b;
    }
    return nullptr;
}

// Copies the rows in their displayed order, which becomes the play order of the list.
std::vector<SequencerRow> SequencerPage::rows() const {
    std::vector<SequencerRow> out;
    for (int i = 0; i < selected_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = selected_->topLevelItem(i);
        out.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return out;
}

void SequencerPage::enable_row_buttons(bool on) {
    button("<--")->setEnabled(on);
    button("Up")->setEnabled(on);
    button("Down")->setEnabled(on);
}

void SequencerPage::available_chosen() {
    QListWidgetItem* item = available_->currentItem();
    // The current item is null when the list loses its selection; the last name then stays shown.
    if (item == nullptr) return;
    name_->setText(item->text());
    button("-->")->setEnabled(true);
    restart_preview_timer();
}

void SequencerPage::selected_chosen() {
    QTreeWidgetItem* item = selected_->currentItem();
    if (item == nullptr) return;
    // Both lists write to the same name box, so the preview follows whichever was chosen last.
    name_->setText(item->text(0));
    restart_preview_timer();
    enable_row_buttons(true);
}

// Takes the seconds and the clear flag as they stand now; changing those boxes later leaves
// existing rows alone.
void SequencerPage::add_row(const std::string& name) {
    auto* item = new QTreeWidgetItem(selected_);
    item->setText(0, Q(name));
    item->setText(1, Q(SecondsText(seconds_)));
    item->setText(2, clear_first_->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"));
}

void SequencerPage::add_selected() {
    QListWidgetItem* item = available_->currentItem();
    if (item == nullptr) return;
    // The name also stays in the available list, so one display can be added several times.
    add_row(item->text().toStdString());
    Rebuild();
    owner().dialog().SetChangesMade(true);
}

void SequencerPage::add_all() {
    for (int i = 0; i < available_->count(); ++i) add_row(available_->item(i)->text().toStdString());
    // Once after the loop is enough, as every rebuild writes the whole list.
    Rebuild();
    owner().dialog().SetChangesMade(true);
}

void SequencerPage::remove_selected() {
    QTreeWidgetItem* item = selected_->currentItem();
    if (item == nullptr) return;
    // Deleting an item also takes it out of its tree, so the count below no longer includes it.
    delete item;
    if (selected_->topLevelItemCount() == 0) enable_row_buttons(false);
    Rebuild();
    owner().dialog().SetChangesMade(true);
}

void SequencerPage::remove_all() {
    selected_->clear();
    enable_row_buttons(false);
    Rebuild();
    owner().dialog().SetChangesMade(true);
}

void SequencerPage::move(int step) {
    QTreeWidgetItem* item = selected_->currentItem();
    if (item == nullptr) return;
    const int from = selected_->indexOfTopLevelItem(item);
    const int to = from + step;
    // At either end the row stays put: Up on row 0 gives -1, Down on the last row gives the count.
    if (to >= 0 && to < selected_->topLevelItemCount()) {
        // Taking the item out passes its ownership here until it is inserted again. The target
        // needs no correction for the gap: in A, B, C, moving A down leaves B, C, and inserting at
        // 1 gives B, A, C.
        selected_->takeTopLevelItem(from);
        selected_->insertTopLevelItem(to, item);
        // Removal moved the current row elsewhere; choosing the item again lets repeated clicks
        // carry the same row on.
        selected_->setCurrentItem(item);
    }
    selected_->setFocus();
    Rebuild();
    owner().dialog().SetChangesMade(true);
}

// An empty "Selected" list empties the play list too, so that a removed last row is not kept
// (and saved) without showing.
void SequencerPage::Rebuild() { RebuildPlayList(owner().dialog().engine().display(), rows(), ordered_->isChecked()); }

// Does nothing while quick preview is off, so the callers need not test the option.
void SequencerPage::restart_preview_timer() {
    if (owner().dialog().engine().options().preview != 0) preview_timer_.start();
}

void SequencerPage::stop_pane_preview() {
    // Stopped before the early return, so a preview still waiting to start is cancelled even when
    // no process runs.
    preview_timer_.stop();
    if (pane_process_ <= 0) return;
    SaverProcesses& p = *owner().dialog().services().processes;
    // When the polite close does not succeed within the wait, the process is killed.
    if (!p.close_pane_preview(pane_process_, pane_window_, kPaneCloseWaitMs)) {
        p.beep();
        p.kill_process(pane_process_);
    }
    // Clearing the id makes a further call harmless, which matters as several paths call this one
    // after another.
    pane_process_ = -1;
    pane_window_ = 0;
}

void SequencerPage::preview_timer_fired() {
    // The old preview goes first, so the pane never holds two, and it goes even if no new name
    // follows.
    stop_pane_preview();
    const std::string name = name_->text().toStdString();
    if (name.empty()) return;
    // The pane preview plays "Active": it is the chosen display until the preview has read it.
    if (!restore_pending_) kept_active_ = ReadActiveName();
    // The name is kept only when no restore is pending. With "A" active, previewing "B" and then
    // "C" before the timer fires finds "B" in the store the second time; reading it again would
    // lose "A".
    restore_pending_ = true;
    WriteActiveName(name);
    SaveGlobalOptions(owner().dialog().engine().options());
    pane_window_ = pane_->window_id();
    pane_process_ = owner().dialog().services().processes->start_pane_preview(pane_window_);
    // Started again for each preview, giving the newest process the full time to read the name.
    restore_timer_.start();
}

void SequencerPage::restore_active() {
    restore_timer_.stop();
    // Without a pending restore kept_active_ is stale or empty, and writing it would overwrite the
    // user's choice.
    if (!restore_pending_) return;
    restore_pending_ = false;
    WriteActiveName(kept_active_);
}

// Switching off ends the preview but leaves the restore timer running, so a borrowed active name
// still comes back.
void SequencerPage::toggle_quick_preview(bool on) {
    owner().dialog().engine().options().preview = on ? 1 : 0;
    if (on) restart_preview_timer();
    else stop_pane_preview();
}

void SequencerPage::test() {
    stop_pane_preview();
    // The active name must be back and the play list current before the test is launched, or it
    // would start from the previewed name or old rows.
    restore_active();
    Rebuild();
    owner().dialog().LaunchFullScreenTest();
}

void SequencerPage::activated() {
    // The option lives in the engine, not in this page, so the box is read afresh on return.
    quick_preview_->setChecked(owner().dialog().engine().options().preview != 0);
    restart_preview_timer();
}

void SequencerPage::deactivated() {
    stop_pane_preview();
    // Leaving must not wait for the timer, since another page could otherwise meet the borrowed
    // name as the active one.
    restore_active();
}

}  // namespace mandra
