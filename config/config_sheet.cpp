/*
 * Builds the tabbed dialog and runs what its pages share: the display lists, the changes flag, the
 * delayed preview, the full-screen test and the pane preview. An edit reported to SetChangesMade
 * reaches the listeners and, when a preview follows edits, starts the timer that ends in
 * UpdatePreviewNow. Preview and test both save the edited display under a working name; the
 * preview puts "Active" back at once, the test only in UndoFullScreenTest. OK and Cancel both pass
 * through end_pages, which winds down pages, pane preview and pending test before the dialog
 * closes.
 */
#include "config/config_sheet.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <strings.h>

#include "config/page_registry.h"
#include "config/sheet_page.h"
#include "host/startup.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool SameName(const QString& a, const std::string& b) { return strcasecmp(a.toUtf8().constData(), b.c_str()) == 0; }

// Gives the first entry that matches without regard to case, or -1, which setCurrentIndex takes as
// no selection.
int FindName(const QComboBox* list, const std::string& name) {
    for (int i = 0; i < list->count(); ++i) {
        if (SameName(list->itemText(i), name)) return i;
    }
    return -1;
}

// Where a name goes in a list kept sorted without regard to case.
int SortedPosition(const QComboBox* list, const std::string& name) {
    // Stops at the first entry that does not sort before the name: "b" into "A", "C" passes "A",
    // stops at "C" and gives 1. Past the last entry it gives count(), which appends.
    int i = 0;
    while (i < list->count() && strcasecmp(list->itemText(i).toUtf8().constData(), name.c_str()) < 0) ++i;
    return i;
}

// The drop-down grows to the name's width, a vertical scroll bar and 8 pixels.
void WidenDropDown(QComboBox* list, const QString& name) {
    const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int wanted = list->fontMetrics().horizontalAdvance(name) + scroll_bar + 8;
    // The width only ever grows. A name 150 pixels wide with a 16 pixel scroll bar asks for 174,
    // and a shorter name added later leaves that alone.
    if (list->view()->minimumWidth() < wanted) list->view()->setMinimumWidth(wanted);
}

// Does not look for duplicates: FillDisplayList clears the list first, and AddToLists checks for
// the name before calling.
void AddName(QComboBox* list, const std::string& name) {
    const QString text = Q(name);
    list->insertItem(SortedPosition(list, name), text);
    WidenDropDown(list, text);
}

}  // namespace

std::string SheetCaption(uint16_t major, uint16_t minor, uint16_t player_major, uint16_t player_minor) {
    char caption[128];
    // Both numbers are padded to four digits, so version 2.5 reads "v0002.0005".
    std::snprintf(caption, sizeof caption, kSheetCaption, major, minor);
    if (player_major == 0) return caption;
    char with_player[192];
    std::snprintf(with_player, sizeof with_player, kSheetCaptionWithPlayer, caption, player_major, player_minor);
    return with_player;
}

ConfigSheet::ConfigSheet(ConfigEngine& engine, const SheetServices& services, QWidget* parent)
    : QDialog(parent), engine_(engine), services_(services) {
    const ProgramVersionValue version = ProgramVersion();
    const SpectrumFrame* block = engine_.block();
    // Without an open block the player's major version counts as 0, which leaves the player out of
    // the caption.
    const uint16_t player_major = block ? block->player_major.load() : 0;
    const uint16_t player_minor = block ? block->player_minor.load() : 0;
    setWindowTitle(Q(SheetCaption(version.major, version.minor, player_major, player_minor)));
    setModal(true);

    // Starting a running timer begins its interval again, so a burst of edits gives one save, 100
    // ms after the last of them.
    preview_timer_.setSingleShot(true);
    preview_timer_.setInterval(kPreviewUpdateDelayMs);
    connect(&preview_timer_, &QTimer::timeout, this, [this] { UpdatePreviewNow(); });

    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    for (const PageDefinition& def : SheetPageDefinitions()) {
        SheetPage* page = def.create(*this);
        // These pointers do not own the pages; addTab below hands each page to the tab widget,
        // which deletes it.
        pages_.push_back(page);
        tabs_->addTab(page, def.icon(), QString::fromUtf8(def.title));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConfigSheet::reject);
    layout->addWidget(buttons);

    tabs_->setCurrentIndex(0);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { current_changed(index); });
    // The first tab was already current before the signal was connected, so its page is activated
    // by hand. current_ is still -1 here, so no page is told to leave.
    current_changed(0);
}

ConfigSheet::~ConfigSheet() {
    // Covers a sheet destroyed without OK or Cancel; after either of them there is no pane process
    // left and this does nothing.
    StopPanePreview();
    if (services_.processes) services_.processes->reap_finished();
}

SheetPage* ConfigSheet::page(int index) const {
    return index >= 0 && index < page_count() ? pages_[static_cast<size_t>(index)] : nullptr;
}

void ConfigSheet::current_changed(int index) {
    if (current_ == index) return;
    if (SheetPage* old = page(current_)) old->kill_active();
    current_ = index;
    if (SheetPage* now = page(index)) now->set_active();
}

bool ConfigSheet::event(QEvent* e) {
    // Once the pages have been told that the sheet is ending, a late activation must not wake them
    // again.
    if (e->type() == QEvent::WindowActivate && !ended_) {
        if (services_.processes) services_.processes->reap_finished();
        for (SheetPage* p : pages_) p->sheet_activated();
    }
    return QDialog::event(e);
}

void ConfigSheet::register_display_list(QComboBox* list) { lists_.push_back(list); }

void ConfigSheet::FillDisplayList(QComboBox* list) {
    // With its signals on, the list would report the clearing and filling as if the user had
    // chosen a display.
    list->blockSignals(true);
    list->clear();
    for (const std::string& name : ListDisplayNames()) AddName(list, name);
    list->setCurrentIndex(FindName(list, ReadActiveName()));
    list->blockSignals(false);
}

void ConfigSheet::RefillDisplayLists() {
    for (QComboBox* list : lists_) FillDisplayList(list);
}

void ConfigSheet::SelectInLists(const std::string& name) {
    for (QComboBox* list : lists_) {
        list->blockSignals(true);
        list->setCurrentIndex(FindName(list, name));
        list->blockSignals(false);
    }
}

void ConfigSheet::AddToLists(const std::string& name) {
    for (QComboBox* list : lists_) {
        if (FindName(list, name) >= 0) continue;
        list->blockSignals(true);
        AddName(list, name);
        list->blockSignals(false);
    }
}

void ConfigSheet::RemoveFromLists(const std::string& name) {
    for (QComboBox* list : lists_) {
        const int at = FindName(list, name);
        if (at < 0) continue;
        list->blockSignals(true);
        list->removeItem(at);
        list->setCurrentIndex(at > 0 ? at - 1 : -1);
        list->blockSignals(false);
    }
}

bool ConfigSheet::ListsHold(const std::string& name) const {
    // The first list answers for all, since they hold the same names. With no list registered the
    // answer is false.
    return !lists_.empty() && FindName(lists_.front(), name) >= 0;
}

bool ConfigSheet::ConfirmDiscard(QWidget* owner) {
    if (!state_.changes_made) return true;
    return services_.prompts->ask(owner, Prompt{kDiscardText, kDiscardCaption, PromptIcon::Warning});
}

void ConfigSheet::SetChangesMade(bool flag) {
    state_.changes_made = flag;
    // Listeners are called even when the flag keeps its value, so they must bear repeated calls.
    // Clearing the flag schedules no preview.
    for (auto& listener : changes_listeners_) listener(flag);
    if (flag && preview_follows_edits()) SchedulePreviewUpdate();
}

bool ConfigSheet::preview_follows_edits() {
    const SpectrumFrame* block = engine_.block();
    return state_.interactive_preview_open || (block != nullptr && block->external_preview.load() != 0);
}

void ConfigSheet::SchedulePreviewUpdate() { preview_timer_.start(); }

void ConfigSheet::UpdatePreviewNow() {
    // A direct call also does the work of an update still waiting, so the timer must not run it a
    // second time.
    preview_timer_.stop();
    const std::string active = ReadActiveName();
    // save() may change the name it is given, so it gets a local copy of the constant.
    std::string name = kPreviewDisplayName;
    engine_.save(name);
    WriteActiveName(active);
    QThread::msleep(kPreviewReloadDelayMs);
    // Raised only after the save and the pause, so that a running display does not reload before
    // the edited one is stored.
    if (SpectrumFrame* block = engine_.block()) block->request_reload_preview.store(1);
}

void ConfigSheet::LaunchFullScreenTest() {
    // A second test before the first was undone keeps the "Active" of before the first.
    if (!state_.test_pending) state_.kept_active = ReadActiveName();
    state_.test_pending = true;
    std::string name = kTestingDisplayName;
    engine_.save(name);
    services_.processes->start_full_screen_test();
}

void ConfigSheet::UndoFullScreenTest() {
    if (!state_.test_pending) return;
    state_.test_pending = false;
    DeleteDisplayFile(kTestingDisplayName);
    WriteActiveName(state_.kept_active);
    // Comes last because refilling lists the stored names and selects "Active": the test file must
    // be gone and the old name back by then.
    RefillDisplayLists();
}

void ConfigSheet::LaunchPanePreview(uint64_t pane) {
    // The preview reads the options the sheet holds.
    SaveGlobalOptions(engine_.options());
    state_.pane_process = services_.processes->start_pane_preview(pane);
    state_.pane_window = pane;
}

void ConfigSheet::StopPanePreview() {
    // Zero or less means no preview process to stop, so repeated calls do no harm.
    if (state_.pane_process <= 0) return;
    SaverProcesses& p = *services_.processes;
    // The preview is first asked to close and given up to 1000 ms; if that fails, the user hears a
    // beep and the process is killed.
    if (!p.close_pane_preview(state_.pane_process, state_.pane_window, kPaneCloseWaitMs)) {
        p.beep();
        p.kill_process(state_.pane_process);
    }
    state_.pane_process = -1;
    state_.pane_window = 0;
}

void ConfigSheet::ShowHelp(HelpTopic topic) {
    // Falls back in steps: the help page itself, then a question, and only on a yes a shortcut to
    // the web address.
    if (services_.help->show(HelpPagePath(topic))) return;
    if (!services_.prompts->ask(this, Prompt{kHelpMissingText, kHelpMissingCaption, PromptIcon::Question})) return;
    const std::string url = HelpInfoUrl();
    const std::string shortcut = WriteInternetShortcut(url);
    services_.help->open_shortcut(shortcut, url);
}

void ConfigSheet::ReplacingDisplay() {
    for (auto& listener : replacing_listeners_) listener();
}

bool ConfigSheet::LoadChosenDisplay(const std::string& name) {
    // Must come before the load, which frees the modules that pages may still be editing.
    ReplacingDisplay();
    SelectInLists(name);
    const bool loaded = engine_.load(name);
    WriteActiveName(name);
    // Cleared last, so that the newly loaded display starts without pending changes whatever was
    // edited before.
    SetChangesMade(false);
    return loaded;
}

void ConfigSheet::end_pages(bool ok) {
    ended_ = true;
    for (SheetPage* p : pages_) p->sheet_ending(ok);
    StopPanePreview();
    // A test whose end the sheet did not see yet leaves the store as it found it all the same.
    UndoFullScreenTest();
}

void ConfigSheet::accept() {
    for (int i = 0; i < page_count(); ++i) {
        // The first page that objects is brought to the front and the sheet stays open; no page
        // has been ended at that point.
        if (!page(i)->query_ok()) {
            tabs_->setCurrentIndex(i);
            return;
        }
    }
    end_pages(true);
    // Follows end_pages, so options that a page sets while ending are saved too.
    SaveGlobalOptions(engine_.options());
    QDialog::accept();
}

void ConfigSheet::reject() {
    end_pages(false);
    QDialog::reject();
}

}  // namespace mandra
