// The configuration sheet driven through its pages on the offscreen platform, with scripted
// message boxes and counted saver processes.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/choose_display_page.h"
#include "config/config_sheet.h"
#include "config/control_page.h"
#include "config/edit_displays_page.h"
#include "config_fakes.h"
#include "plugins/loader.h"
#include "store/paths.h"
#include "store/saver_key.h"

using namespace mandra;
namespace fs = std::filesystem;

namespace {

// Reads in binary, so the \r\n line ends stay as stored and can be compared. A file that can't be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string DisplayFile(const std::string& name) { return DefaultDisplaysFolder() + "/" + name + ".MDR"; }

// Writes a display straight into the displays folder, past the sheet. The folder is made first
// because ofstream creates no directories, and the sections passed in must bring their own \r\n.
// The header always sets ClearFirst=1. Call it before open() when the lists should hold the name.
void WriteDisplay(const std::string& name, const std::string& sections) {
    fs::create_directories(DefaultDisplaysFolder());
    std::ofstream(DisplayFile(name), std::ios::binary) << "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n" << sections;
}

std::vector<std::string> Items(const QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    return items;
}

bool Holds(const QComboBox* list, const std::string& name) {
    for (const std::string& item : Items(list)) {
        if (item == name) return true;
    }
    return false;
}

// The texts keep their "&" mnemonic marks, so expected lists must spell them out. Separators are
// left out, which makes neighbouring entries differ by exactly one in indexOf.
QStringList ActionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator()) texts << a->text();
    }
    return texts;
}

// The text must match in full, "&" included. Null comes back both when there is no such entry and
// when the entry opens no submenu.
QMenu* SubMenu(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a->menu();
    }
    return nullptr;
}

}  // namespace

// Each test gets a fresh store from init(), prepares files and options in it, and then calls
// open() to build the sheet over them. What the user would answer is scripted in prompts_, and
// what the sheet starts or stops is counted in processes_.
class TestConfigSheet : public QObject {
    Q_OBJECT

    PrivateHome home_;
    // Declared before the sheet, which keeps a reference to it; cleanup() drops the two in the
    // opposite order.
    std::unique_ptr<ConfigEngine> engine_;
    std::unique_ptr<ConfigSheet> sheet_;
    ScriptedPrompts prompts_;
    CountedProcesses processes_;
    MissingHelp help_;

    // The sheet over the store as the test prepared it (the default displays when none exist).
    void open() {
        // A test that opens a second time calls cleanup() first, because replacing the engine here
        // would take it away from the sheet still standing.
        engine_ = std::make_unique<ConfigEngine>();
        QVERIFY(engine_->open_shared_block(nullptr));
        engine_->load_start_display(SaverKeyExists());
        // The sheet gets the addresses of the fakes, so tests can change answers and read counts
        // while it is open.
        sheet_ = std::make_unique<ConfigSheet>(*engine_, SheetServices{&prompts_, &processes_, &help_});
        sheet_->show();
    }
    // The casts here and in edit() are unchecked and rely on the page order that
    // pagesInOrderWithIcons pins down: 0 is Choose Display, 1 is Edit Displays.
    ChooseDisplayPage* choose() { return static_cast<ChooseDisplayPage*>(sheet_->page(0)); }
    // Getting the page also switches to its tab. That has effects of its own, since leaving the
    // first page stops the quick preview.
    EditDisplaysPage* edit() {
        sheet_->tabs()->setCurrentIndex(1);
        return static_cast<EditDisplaysPage*>(sheet_->page(1));
    }
    // Goes to the store and not to the engine's options, so it belongs before open().
    void store_option(const char* name, int32_t value) { WriteSaverValue(name, kRegNumber, &value, sizeof value); }
    // The head of the list of modules of that type, or null when the display has none; further
    // ones follow through next.
    Module* first_module(int32_t type) { return engine_->display().lists.head[type]; }
    // Opens the module's page on the Edit Displays tab as a click on its node would. The result is
    // null if the page shown is not a control page.
    ControlPage* control_page(Module* m) {
        EditDisplaysPage* page = edit();
        page->ShowChildPage(NodeKind::Module, m);
        return dynamic_cast<ControlPage*>(page->child_page());
    }
    // Looks the slot up by name so that tests don't depend on slot numbers. Undefined slots are
    // skipped, and -1 means the module has no such control.
    int slot_named(const Module& m, const char* name) {
        for (int i = 0; i < kControlSlots; ++i) {
            if (m.controls[i].defined && std::strcmp(m.controls[i].name, name) == 0) return i;
        }
        return -1;
    }

private slots:
    void initTestCase() { home_.start(); }
    void cleanupTestCase() { home_.stop(); }
    void init() {
        // The new home has to be in place before the key and the default displays are written.
        home_.next();
        CreateSaverKey();
        {
            // A user's first run: the default displays (which leave "[R] Saved Sound Settings" active).
            ConfigEngine first;
            // This engine lives only inside the block, so it is gone before the test writes its
            // own active name and options.
            QVERIFY(first.open_shared_block(nullptr));
            first.load_start_display(false);
        }
        // Fresh fakes keep unused answers and old counts from leaking into the next test.
        prompts_ = ScriptedPrompts{};
        processes_ = CountedProcesses{};
        help_ = MissingHelp{};
    }
    void cleanup() {
        // The sheet refers to the engine, so it must go first. Some tests also call this
        // themselves to close one sheet before opening another.
        sheet_.reset();
        engine_.reset();
    }

    void captionCarriesThePlayersVersion() {
        // Both numbers are padded to four digits, so 522 reads "0522". The second pair adds its
        // part only when it is given; 0, 0 leaves it out.
        QCOMPARE(SheetCaption(2005, 522, 0, 0), std::string("The Mandrala Screen Saver v2005.0522"));
        QCOMPARE(SheetCaption(2005, 522, 3, 12), std::string("The Mandrala Screen Saver v2005.0522 w/Auralith v0003.0012"));
    }

    void pagesInOrderWithIcons() {
        open();
        // The order matters beyond looks: the tests, and their casts, reach the pages by these
        // positions.
        const QStringList expected = {"Choose Display", "Edit Displays", "Auxiliary Settings", "Sound", "Video Mode"};
        QCOMPARE(sheet_->tabs()->count(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(sheet_->tabs()->tabText(i), expected[i]);
            QVERIFY(!sheet_->tabs()->tabIcon(i).isNull());
        }
        QCOMPARE(sheet_->tabs()->currentIndex(), 0);
    }

    void quickPreviewOffStartsNoProcess() {
        store_option("Preview", 0);
        open();
        QVERIFY(!choose()->quick_preview()->isChecked());
        // The preview does not start at once, so a check without this wait would pass even if a
        // start were on its way.
        QTest::qWait(400);
        QCOMPARE(processes_.pane_starts, 0);
    }

    void quickPreviewRunsOnePaneProcessAtATime() {
        open();
        QVERIFY(choose()->quick_preview()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 1, 2000);
        // The process is handed the window id of the pane it has to draw into.
        QCOMPARE(processes_.last_pane, choose()->pane()->window_id());
        // Choosing displays restarts the preview: the old one is stopped before the next starts.
        choose()->choose_display("[D] Cube");
        choose()->choose_display("[D] Star");
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 2, 2000);
        // The highest number ever running together, so an overlap between the old and the new
        // process would show even if it was brief.
        QCOMPARE(processes_.most_running, 1);
        // Turning it off stops the preview at once; leaving the page too.
        choose()->quick_preview()->click();
        // Checked without waiting, because stopping has to be done by the time the click returns.
        // Starting again below is given time.
        QCOMPARE(processes_.running, 0);
        QCOMPARE(engine_->options().preview, 0);
        choose()->quick_preview()->click();
        QTRY_COMPARE_WITH_TIMEOUT(processes_.running, 1, 2000);
        // Called for its side effect here: switching to the other tab leaves the first page.
        edit();
        QCOMPARE(processes_.running, 0);
    }

    void panePreviewThatDoesNotCloseIsKilledAfterABeep() {
        open();
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 1, 2000);
        // From here on the fake refuses a polite close, which forces the second way: one beep, one
        // kill, and the process id set back to -1 so that nothing is stopped twice.
        processes_.close_succeeds = false;
        sheet_->StopPanePreview();
        QCOMPARE(processes_.beeps, 1);
        QCOMPARE(processes_.kills, 1);
        QCOMPARE(sheet_->state().pane_process, -1);
    }

    void noToTheDiscardQuestionKeepsTheListsAndLoadsNothing() {
        // Gives the lists a known selection that the refused choice has to return to.
        WriteActiveName("[D] Bezier");
        store_option("Preview", 0);
        open();
        sheet_->SetChangesMade(true);
        // One scripted No. Once it is used up the fake answers Yes, which is what lets the second
        // choose_display below go through.
        prompts_.answers = {false};
        choose()->choose_display("[D] Cube");
        QCOMPARE(prompts_.asked.size(), size_t(1));
        QCOMPARE(prompts_.asked[0].caption, std::string("Discard changes?"));
        QCOMPARE(prompts_.asked[0].text, std::string(kDiscardText));
        QVERIFY(prompts_.asked[0].icon == PromptIcon::Warning);
        // Choosing has already moved the selection by the time the question is asked, so a No has
        // to put both lists back to the display that is still loaded.
        QCOMPARE(choose()->display_list()->currentText(), QString("[D] Bezier"));
        QCOMPARE(edit()->display_list()->currentText(), QString("[D] Bezier"));
        // The lists alone would not prove it: the modules in memory must also be the old ones.
        QVERIFY(first_module(kTypeBezier) != nullptr);
        QVERIFY(first_module(kTypeCube) == nullptr);
        QCOMPARE(ReadActiveName(), std::string("[D] Bezier"));
        QVERIFY(sheet_->state().changes_made);
        // Yes loads the chosen display and clears changes made.
        choose()->choose_display("[D] Cube");
        QVERIFY(first_module(kTypeCube) != nullptr);
        QCOMPARE(ReadActiveName(), std::string("[D] Cube"));
        QVERIFY(!sheet_->state().changes_made);
        // Loading leaves nothing to save, so the button goes off together with the flag.
        QVERIFY(!edit()->save_button()->isEnabled());
    }

    void fullScreenTestLeavesActiveAsItWas() {
        WriteActiveName("[D] Whip");
        open();
        // The test writes the edited display to a file of its own, makes that the active one and
        // starts the saver on it. The real active name has to be kept aside meanwhile.
        choose()->full_screen_button()->click();
        QCOMPARE(processes_.test_starts, 1);
        QVERIFY(fs::exists(DisplayFile(kTestingDisplayName)));
        QCOMPARE(ReadActiveName(), std::string(kTestingDisplayName));
        QVERIFY(sheet_->state().test_pending);
        // A second test before the first one was undone keeps the first "Active".
        choose()->full_screen_preview();
        // Coming back to the sheet undoes the test: the file is deleted, the active name restored,
        // and the temporary name must not turn up in either list.
        choose()->sheet_activated();
        QVERIFY(!fs::exists(DisplayFile(kTestingDisplayName)));
        QCOMPARE(ReadActiveName(), std::string("[D] Whip"));
        QVERIFY(!Holds(choose()->display_list(), kTestingDisplayName));
        QVERIFY(!Holds(edit()->display_list(), kTestingDisplayName));
        QCOMPARE(choose()->display_list()->currentText(), QString("[D] Whip"));
    }

    void randomPlayButtonFollowsTheActiveDisplay() {
        WriteActiveName(kSoundSettingsDisplayName);
        store_option("Preview", 0);
        open();
        // The button leads to the display that is already active here, so it has nothing to do and
        // is off.
        QVERIFY(!choose()->random_play_button()->isEnabled());
        choose()->choose_display("[D] Ray");
        QVERIFY(choose()->random_play_button()->isEnabled());
        // A missing "[R] Saved Sound Settings" is made anew.
        fs::remove(DisplayFile(kSoundSettingsDisplayName));
        sheet_->RemoveFromLists(kSoundSettingsDisplayName);
        choose()->random_play_button()->click();
        QVERIFY(fs::exists(DisplayFile(kSoundSettingsDisplayName)));
        QCOMPARE(ReadActiveName(), std::string(kSoundSettingsDisplayName));
        QVERIFY(Holds(choose()->display_list(), kSoundSettingsDisplayName));
        // Although pressed on the first page, the button moves the selection of the second page as
        // well; both pages show the one display that is loaded.
        QCOMPARE(edit()->display_list()->currentText(), QString(kSoundSettingsDisplayName));
        QVERIFY(!choose()->random_play_button()->isEnabled());
        QVERIFY(first_module(kTypeRandom) != nullptr);
        QCOMPARE(choose()->sound_text()->text(), QString(kSoundSynchronized));
    }

    void soundStatusFollowsTheDisplaysSources() {
        WriteDisplay("Quiet", "[Bezier]\r\nUsed=1\r\n");
        // The first number of a control line is its source and the second its value, so Speed here
        // has source 3. "Quiet" has no such line and keeps the definitions, none of which follows
        // sound.
        WriteDisplay("Loud", "[Bezier]\r\nUsed=1\r\nSpeed=3 4 5 12 10\r\n");
        WriteActiveName("Quiet");
        store_option("Preview", 0);
        open();
        QCOMPARE(choose()->sound_text()->text(), QString(kNotSoundSynchronized));
        choose()->choose_display("Loud");
        QCOMPARE(choose()->sound_text()->text(), QString(kSoundSynchronized));
        // In the dialog the sound source stays as stored.
        QCOMPARE(first_module(kTypeBezier)->controls[slot_named(*first_module(kTypeBezier), "Speed")].source, 3);
    }

    void aWideNameWidensTheDropDown() {
        const std::string wide = "A display with a name far wider than any drop-down list would be by itself";
        WriteDisplay(wide, "[Bezier]\r\nUsed=1\r\n");
        open();
        for (QComboBox* list : {choose()->display_list(), edit()->display_list()}) {
            const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
            // The popup needs room for the longest name plus the scroll bar beside it, which is
            // taken from the style because its width differs between styles, and 8 pixels to
            // spare.
            QVERIFY(list->view()->minimumWidth() >=
                    list->fontMetrics().horizontalAdvance(QString::fromStdString(wide)) + scroll_bar + 8);
        }
    }

    void okWritesTheOptionsAndCancelWritesNone() {
        store_option("Preview", 0);
        open();
        // Changed in the engine's options only. Cancel has to leave the store as it was, whether
        // that is no entry at all or the value 1.
        engine_->options().show_info = 0;
        sheet_->reject();
        int32_t show_info = -1;
        QVERIFY(!ReadSaverInt("ShowInfo", &show_info) || show_info == 1);
        // Closes the first sheet so that a second one can be opened over the same store; the
        // option is then set once more because the new engine starts from the stored values.
        cleanup();
        open();
        engine_->options().show_info = 0;
        sheet_->accept();
        QVERIFY(ReadSaverInt("ShowInfo", &show_info));
        QCOMPARE(show_info, 0);
    }

    void okWithChangesAsksAndStaysOpenOnNo() {
        store_option("Preview", 0);
        open();
        sheet_->SetChangesMade(true);
        prompts_.answers = {false};
        sheet_->accept();
        // Rejected is also the result of a dialog that was never finished, so the check for
        // visibility on the next line is what shows that accept() was held back.
        QCOMPARE(sheet_->result(), int(QDialog::Rejected));
        QVERIFY(sheet_->isVisible());
        // After a No the Edit Displays page comes up, where the changes can be saved.
        QCOMPARE(sheet_->tabs()->currentIndex(), 1);
        QCOMPARE(prompts_.asked.back().caption, std::string("Discard changes?"));
    }

    void previewUpdatesCoalesceAndKeepActive() {
        WriteActiveName("[D] Line");
        store_option("Preview", 0);
        open();
        SpectrumFrame* block = engine_->block();
        // Cleared so that the 1 awaited below can only come from the edits in this test.
        block->request_reload_preview.store(0);
        sheet_->SetChangesMade(true);
        QVERIFY(!sheet_->preview_update_pending());  // no preview follows the edits yet
        // Stands in for a running interactive preview. Only while this flag is set do edits lead
        // to a preview file and a reload request.
        block->external_preview.store(1);
        // Edits 30 ms apart each put the update off again, so after the third one, some 90 ms in,
        // no file has been written yet.
        for (int i = 0; i < 3; ++i) {
            sheet_->SetChangesMade(true);
            QTest::qWait(30);
        }
        QVERIFY(!fs::exists(DisplayFile(kPreviewDisplayName)));
        QTRY_COMPARE_WITH_TIMEOUT(block->request_reload_preview.load(), 1, 1000);
        QVERIFY(fs::exists(DisplayFile(kPreviewDisplayName)));
        // The preview reads a file of its own, so the active name must not be touched by an
        // update.
        QCOMPARE(ReadActiveName(), std::string("[D] Line"));
        QVERIFY(ReadFile(DisplayFile(kPreviewDisplayName)).find("[Line]") != std::string::npos);
        block->external_preview.store(0);
    }

    void treeMirrorsTheDisplay() {
        // Two modules of one type: the second is told apart by the number in its section name, and
        // the tree shows these names.
        WriteDisplay("Two", "[Bezier]\r\nUsed=1\r\n[Bezier1]\r\nUsed=1\r\n[Cube]\r\nUsed=1\r\n");
        WriteActiveName("Two");
        store_option("Preview", 0);
        open();
        QTreeWidget* tree = edit()->tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QString("Two"));
        QCOMPARE(root->child(0)->text(0), QString("Palette"));
        QCOMPARE(root->child(0)->child(0)->text(0), QString("Standard"));
        QCOMPARE(root->child(0)->child(1)->text(0), QString("Custom"));
        QTreeWidgetItem* modules = root->child(1);
        QCOMPARE(modules->text(0), QString("Modules"));
        QCOMPARE(modules->childCount(), 3);
        QCOMPARE(modules->child(0)->text(0), QString("Bezier"));
        QCOMPARE(modules->child(1)->text(0), QString("Bezier1"));
        QCOMPARE(modules->child(2)->text(0), QString("Cube"));
        // Both levels are open from the start, so the modules are seen without a click.
        QVERIFY(root->isExpanded() && modules->isExpanded());
        QCOMPARE(edit()->clear_box()->isChecked(), true);
        // Delete on a module node removes it; the last of a type clears its active flag.
        tree->setCurrentItem(modules->child(2));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Delete);
        QVERIFY(first_module(kTypeCube) == nullptr);
        // The active flag belongs to the type and not to the module, so it falls with the last
        // module of that type. Deleting one of the two Beziers would have to leave theirs set.
        QCOMPARE(engine_->display().lists.active[kTypeCube], 0);
        QVERIFY(sheet_->state().changes_made);
        QVERIFY(edit()->save_button()->isEnabled());
        // Looked up from the root again, so the check holds whether the deletion removed one item
        // or rebuilt the tree.
        QCOMPARE(tree->topLevelItem(0)->child(1)->childCount(), 2);
    }

    void addModuleMenuLeavesOutWhatIsThere() {
        WriteActiveName(kSoundSettingsDisplayName);
        store_option("Preview", 0);
        open();
        // Emptied after open(), which is when the page has its list; the menu is built from this
        // member on each call.
        edit()->plugin_files.clear();  // a plug-in folder without files
        // The caller owns the menu, and the submenus go with it.
        std::unique_ptr<QMenu> menu(edit()->BuildContextMenu(nullptr));
        QCOMPARE(ActionTexts(menu.get()),
                 QStringList({"&Import *.MDR File(s)...", "&Delete current display", "&Add Module"}));
        QMenu* add = SubMenu(menu.get(), "&Add Module");
        QVERIFY(add != nullptr);
        const QStringList types = ActionTexts(add);
        // The loaded display already has its Random module, so that type is not offered a second
        // time.
        QVERIFY(!types.contains("Random"));
        QVERIFY(types.contains("Sequencer"));
        QVERIFY(!types.contains("Plug-Ins"));  // no plug-in files
        QCOMPARE(types.first(), QString("Bezier"));
        // The entries are not purely alphabetical: Bitmap comes right after Effect, and Plug-Ins,
        // when there are files, right after Bitmap.
        QCOMPARE(types.indexOf("Bitmap"), types.indexOf("Effect") + 1);
        // Adding a module extends the tree in type order and marks its type active.
        for (QAction* a : add->actions()) {
            if (a->text() == "Cube") a->trigger();
        }
        QVERIFY(first_module(kTypeCube) != nullptr);
        QCOMPARE(engine_->display().lists.active[kTypeCube], 1);
        QTreeWidgetItem* modules = edit()->tree()->topLevelItem(0)->child(1);
        // Added last but listed first, since the tree goes by type and not by the order of adding.
        QCOMPARE(modules->child(0)->text(0), QString("Cube"));
        QCOMPARE(modules->child(1)->text(0), QString("Random"));
        QVERIFY(sheet_->state().changes_made);
    }

    void plugInSubmenuOffersAtMostThirtyFiles() {
        store_option("Preview", 0);
        open();
        // The names need no files behind them, because building the menu only reads this list.
        // Five more than the limit show that the rest is cut off.
        for (int i = 0; i < 35; ++i) edit()->plugin_files.push_back("plug" + std::to_string(i) + ".so");
        std::unique_ptr<QMenu> menu(edit()->BuildContextMenu(nullptr));
        QMenu* add = SubMenu(menu.get(), "&Add Module");
        QMenu* plugins = SubMenu(add, "Plug-Ins");
        QVERIFY(plugins != nullptr);
        QCOMPARE(ActionTexts(plugins).size(), 30);
        QCOMPARE(ActionTexts(add).indexOf("Plug-Ins"), ActionTexts(add).indexOf("Bitmap") + 1);
    }

    void saveWithoutANameSavesScratch() {
        store_option("Preview", 0);
        open();
        EditDisplaysPage* page = edit();
        // Index -1 leaves the page without a name, as happens after the first display of the list
        // has been deleted.
        page->display_list()->setCurrentIndex(-1);
        page->save_button()->setEnabled(true);
        page->save();
        // The scratch name is used without a question. The result is a real display: it has a
        // file, becomes the active one and appears on the other page too.
        QVERIFY(prompts_.asked.empty());
        QVERIFY(fs::exists(DisplayFile(kScratchDisplayName)));
        QCOMPARE(ReadActiveName(), std::string(kScratchDisplayName));
        QVERIFY(Holds(choose()->display_list(), kScratchDisplayName));
        QCOMPARE(choose()->display_list()->currentText(), QString(kScratchDisplayName));
    }

    void savingAnExistingNameAsksFirst() {
        WriteActiveName("[D] Star");
        store_option("Preview", 0);
        open();
        EditDisplaysPage* page = edit();
        const std::string before = ReadFile(DisplayFile("[D] Star"));
        // The box is flipped from whatever the display had, so the saved file must differ from
        // before in a line that can be searched for.
        const bool was_clear = page->clear_box()->isChecked();
        page->clear_box()->click();
        prompts_.answers = {false};
        page->save_button()->click();
        QCOMPARE(prompts_.asked.size(), size_t(1));
        QCOMPARE(prompts_.asked[0].caption, std::string("Replace Existing Settings?"));
        QCOMPARE(prompts_.asked[0].text, std::string("Are you sure you want to overwrite the existing settings for [D] Star?"));
        QVERIFY(prompts_.asked[0].icon == PromptIcon::Question);
        // After a No the file is the same to the last byte, and the changes still count as
        // unsaved.
        QCOMPARE(ReadFile(DisplayFile("[D] Star")), before);
        QVERIFY(sheet_->state().changes_made);
        // The scripted No has been used, so this click is answered with Yes: the file is replaced,
        // and only now do the flag and the button go off.
        page->save_button()->click();
        QVERIFY(ReadFile(DisplayFile("[D] Star")).find(was_clear ? "ClearFirst=0" : "ClearFirst=1") != std::string::npos);
        QVERIFY(!sheet_->state().changes_made);
        QVERIFY(!page->save_button()->isEnabled());
    }

    void saveAsExportsAndListsWhatLandsInTheFolder() {
        store_option("Preview", 0);
        open();
        EditDisplaysPage* page = edit();
        const std::string outside = fs::path(std::getenv("MANDRA_HOME")) / "elsewhere";
        fs::create_directories(outside);
        // The extension is not taken as typed: Copy.txt is saved as Copy.MDR. Being outside the
        // displays folder, it is an export and must not enter the lists.
        prompts_.export_file = outside + "/Copy.txt";
        page->save_as();
        QVERIFY(fs::exists(outside + "/Copy.MDR"));
        QVERIFY(!Holds(page->display_list(), "Copy"));
        // The same command into the displays folder makes a display like the others, so it joins
        // both lists and becomes the selected one.
        prompts_.export_file = DefaultDisplaysFolder() + "/Kept.MDR";
        page->save_as();
        QVERIFY(Holds(page->display_list(), "Kept"));
        QVERIFY(Holds(choose()->display_list(), "Kept"));
        QCOMPARE(page->display_list()->currentText(), QString("Kept"));
    }

    void deletingDisplaysSelectsThePreviousOne() {
        // "!" sorts before "[", which puts these two at the head of the list, ahead of the
        // defaults: !Alpha first and !Beta second.
        WriteDisplay("!Alpha", "[Bezier]\r\nUsed=1\r\n");
        WriteDisplay("!Beta", "[Cube]\r\nUsed=1\r\n");
        WriteActiveName("!Beta");
        store_option("Preview", 0);
        open();
        EditDisplaysPage* page = edit();
        page->delete_current_display();
        QVERIFY(!fs::exists(DisplayFile("!Beta")));
        QVERIFY(!Holds(choose()->display_list(), "!Beta"));
        // The neighbour above is not merely selected but loaded: its Bezier module is in memory
        // and its name is the active one.
        QCOMPARE(page->display_list()->currentText(), QString("!Alpha"));
        QCOMPARE(ReadActiveName(), std::string("!Alpha"));
        QVERIFY(first_module(kTypeBezier) != nullptr);
        // The first name has no previous one: the lists are left without a selection.
        page->delete_current_display();
        QCOMPARE(page->display_list()->currentIndex(), -1);
        QCOMPARE(choose()->display_list()->currentIndex(), -1);
    }

    void importAddsTheDisplayAndAsksBeforeReplacing() {
        store_option("Preview", 0);
        open();
        // Lies beside the displays folder and not in it, so the name is unknown to the lists until
        // the import.
        const std::string source = fs::path(std::getenv("MANDRA_HOME")) / "Shared.MDR";
        std::ofstream(source, std::ios::binary) << "[Header]\r\nMagic=1107313153\r\n[Wave]\r\nUsed=1\r\n";
        prompts_.import_files = {source};
        edit()->import_displays();
        QVERIFY(Holds(choose()->display_list(), "Shared"));
        QCOMPARE(edit()->display_list()->currentText(), QString("Shared"));
        QVERIFY(first_module(kTypeWave) != nullptr);
        QCOMPARE(ReadActiveName(), std::string("Shared"));
        QVERIFY(prompts_.asked.empty());
        prompts_.answers = {false};
        // The file imported above is now in the way of its own name, so this second import has to
        // ask. The first one had no reason to.
        edit()->import_displays();
        QCOMPARE(prompts_.asked.back().caption, std::string("Settings by this name already exist!"));
    }

    void pagerAppearsFromSlotTen() {
        store_option("Preview", 0);
        open();
        EditDisplaysPage* page = edit();
        // Slots 0 to 9 fill the first page exactly, so 9 as the highest slot needs no pager and 10
        // is the first that does.
        for (int highest : {9, 10}) {
            // Makes a new module for each round and puts it into the display directly, without the
            // menu.
            Module* m = AppendModule(engine_->context(), engine_->io().env, engine_->display().lists, kTypeBezier);
            QVERIFY(m != nullptr);
            // Drops the type's own controls, so that the highest defined slot is the one the loop
            // sets and nothing else.
            for (Control& c : m->controls) c.defined = 0;
            for (int slot = 0; slot <= highest; ++slot) {
                DefineControl(*m, slot, slot, ("C" + std::to_string(slot)).c_str(), 0, 100, 0, 100, 50, 0, 10, 1);
            }
            page->ShowChildPage(NodeKind::Module, m);
            auto* cp = dynamic_cast<ControlPage*>(page->child_page());
            QVERIFY(cp != nullptr);
            // Visibility is asked of the widget itself, which says yes only when the page and the
            // sheet around it are shown too.
            QCOMPARE(cp->pager_label()->isVisible(), highest == 10);
            if (highest == 10) {
                QCOMPARE(cp->pager_label()->text(), QString("Page 1 of 2"));
                QVERIFY(cp->row_of_slot(0)->label->isVisible());
                QVERIFY(!cp->row_of_slot(10)->label->isVisible());
                cp->pager_right()->click();
                QCOMPARE(cp->pager_label()->text(), QString("Page 2 of 2"));
                QVERIFY(cp->row_of_slot(10)->label->isVisible());
                // Rows of different pages lie in the same places, so each row of the first page
                // must be hidden or it would cover one of the second.
                for (int slot = 0; slot < 10; ++slot) QVERIFY(!cp->row_of_slot(slot)->label->isVisible());
                cp->pager_right()->click();  // no third page
                QCOMPARE(cp->current_page(), 1);
                cp->pager_left()->click();
                QCOMPARE(cp->current_page(), 0);
            }
        }
    }

    void numberBoxesClampAndRestore() {
        WriteActiveName("[D] Bezier");
        store_option("Preview", 0);
        open();
        Module* bezier = first_module(kTypeBezier);
        QVERIFY(bezier != nullptr);
        const int speed = slot_named(*bezier, "Speed");
        QVERIFY(speed >= 0);
        // These limits are what the typed 500 below is held to; if the definition of Speed
        // changes, the expected 320 changes with it.
        QCOMPARE(bezier->controls[speed].limit_lo, 1);
        QCOMPARE(bezier->controls[speed].limit_hi, 320);
        ControlPage* cp = control_page(bezier);
        ControlRow* row = cp->row_of_slot(speed);
        row->value_box->setText("500");
        // setText does not raise editingFinished, so the signal that leaving the box would give is
        // sent by hand.
        emit row->value_box->editingFinished();
        QCOMPARE(bezier->controls[speed].value, 320);
        QCOMPARE(row->value_box->text(), QString("320"));
        QCOMPARE(row->value_slider->value(), 320);
        QVERIFY(edit()->save_button()->isEnabled());
        // Clears the mark left by the first edit, so the check below shows that an entry which is
        // no number changes nothing.
        sheet_->SetChangesMade(false);
        row->value_box->setText("fast");
        emit row->value_box->editingFinished();
        QCOMPARE(bezier->controls[speed].value, 320);
        // The box does not keep the rejected word but goes back to the stored value.
        QCOMPARE(row->value_box->text(), QString("320"));
        QVERIFY(!edit()->save_button()->isEnabled());
        // A slider move shows its position in the box and stores every slider's value.
        row->value_slider->setValue(17);
        // No signal is needed by hand here, as setValue announces a new position itself. Box and
        // control both follow it.
        QCOMPARE(row->value_box->text(), QString("17"));
        QCOMPARE(bezier->controls[speed].value, 17);
        QVERIFY(sheet_->state().changes_made);
    }

    void sourceChoiceChangesTheRow() {
        WriteActiveName("[D] Bezier");
        store_option("Preview", 0);
        open();
        Module* bezier = first_module(kTypeBezier);
        const int speed = slot_named(*bezier, "Speed");
        ControlPage* cp = control_page(bezier);
        ControlRow* row = cp->row_of_slot(speed);
        QVERIFY(row->value_slider->isVisible() && row->value_box->isVisible());
        QVERIFY(!row->low_slider->isVisible() && !row->sense->isVisible());
        QCOMPARE(row->source->count(), 32);
        QCOMPARE(row->source->itemText(2), QString("Oscillate"));
        QCOMPARE(row->source->itemData(2).toInt(), 2);
        QCOMPARE(row->source->itemText(3), QString("Fast Oscillate"));
        // The list position is not the source: position 3 carries 22. Code that reads the choice
        // has to take the item's data and not its index.
        QCOMPARE(row->source->itemData(3).toInt(), 22);
        QCOMPARE(row->source->itemText(16), QString("150Hz"));
        QCOMPARE(row->source->itemText(31), QString("18KHz"));
        row->source->setCurrentIndex(2);
        // activated stands for a choice made by the user and is not raised by setCurrentIndex, so
        // it is sent by hand each time.
        emit row->source->activated(2);
        QCOMPARE(bezier->controls[speed].source, 2);
        // The row swaps its widgets: one value for source 0, a low and a high end for the others,
        // and sense only where the source uses it, which Random does not.
        QVERIFY(!row->value_slider->isVisible() && !row->value_box->isVisible());
        QVERIFY(row->low_slider->isVisible() && row->high_slider->isVisible() && row->high_box->isVisible());
        QVERIFY(row->sense->isVisible());
        row->source->setCurrentIndex(1);
        emit row->source->activated(1);
        QCOMPARE(bezier->controls[speed].source, 1);
        QVERIFY(row->low_slider->isVisible() && !row->sense->isVisible());
        // Sense steps stay within 1..10.
        row->source->setCurrentIndex(2);
        emit row->source->activated(2);
        row->sense->setValue(10);
        // Already at 10, the upper end, so the step must leave both the box and the stored sense
        // as they are.
        row->sense->stepUp();
        QCOMPARE(bezier->controls[speed].sense, 10);
        row->sense->setValue(3);
        QCOMPARE(bezier->controls[speed].sense, 3);
        // A control that cannot be animated offers "Set" and "Random" only.
        int fixed = -1;
        for (int i = 0; i < kControlSlots; ++i) {
            if (bezier->controls[i].defined && !bezier->controls[i].animatable) fixed = i;
        }
        if (fixed >= 0) QCOMPARE(cp->row_of_slot(fixed)->source->count(), 2);
        // Reset puts every control back to its definition.
        cp->reset_button()->click();
        // Back to source 0, so the row shows its single value again without the page being opened
        // anew.
        QCOMPARE(bezier->controls[speed].source, 0);
        QVERIFY(row->value_slider->isVisible());
    }

    void moduleTestRunsTheModuleAloneUnderItsTypeName() {
        WriteDisplay("Two", "[Bezier]\r\nUsed=1\r\n[Bezier1]\r\nUsed=1\r\n[Cube]\r\nUsed=1\r\n");
        WriteActiveName("Two");
        store_option("Preview", 0);
        open();
        // The second Bezier is chosen on purpose: its name differs from the name of its type,
        // which is what the test file is checked for.
        Module* second = first_module(kTypeBezier)->next;
        QVERIFY(second != nullptr);
        ControlPage* cp = control_page(second);
        QCOMPARE(cp->test_module_button()->text(), QString("Test Bezier1 Settings"));
        QCOMPARE(cp->reset_button()->text(), QString("Reset Bezier1 Controls"));
        QCOMPARE(cp->group()->title(), QString(" Current settings for the Bezier1 module: "));
        const int speed = slot_named(*second, "Speed");
        ControlRow* row = cp->row_of_slot(speed);
        // An unsaved edit that has to appear in the test file, which shows that the module is
        // written from memory and not copied from the stored display.
        row->value_box->setText("77");
        emit row->value_box->editingFinished();
        cp->test_module_button()->click();
        QCOMPARE(processes_.test_starts, 1);
        const std::string test = ReadFile(DisplayFile(kTestingDisplayName));
        // Alone in its file the module is the first of its type, so its section is [Bezier]
        // without the number.
        QVERIFY(test.find("[Bezier]") != std::string::npos);
        QVERIFY(test.find("[Bezier1]") == std::string::npos);
        QVERIFY(test.find("[Cube]") == std::string::npos);
        // Source 0 and then the value 77 that was typed above.
        QVERIFY(test.find("Speed=0 77") != std::string::npos);
        // The display being edited is as it was.
        QCOMPARE(std::string(first_module(kTypeBezier)->next->name), std::string("Bezier1"));
        QVERIFY(first_module(kTypeCube) != nullptr);
        QCOMPARE(engine_->display().lists.active[kTypeCube], 1);
        // Writes the whole display over the same testing file, so the sections left out before are
        // there now.
        cp->test_all_button()->click();
        const std::string all = ReadFile(DisplayFile(kTestingDisplayName));
        QVERIFY(all.find("[Bezier1]") != std::string::npos && all.find("[Cube]") != std::string::npos);
        // One activation undoes both tests and brings back the name that was active before the
        // first.
        choose()->sheet_activated();
        QCOMPARE(ReadActiveName(), std::string("Two"));
    }

    void reloadingOnTheFirstPageClosesTheModulesPage() {
        WriteActiveName("[D] Bezier");
        store_option("Preview", 0);
        open();
        ControlPage* cp = control_page(first_module(kTypeBezier));
        QVERIFY(cp != nullptr);
        sheet_->tabs()->setCurrentIndex(0);
        // Reloading replaces the modules while the control page of an old one may still exist on
        // the hidden tab. A page that kept its reference would then point at a module that is
        // gone.
        choose()->choose_display("[D] Bezier");  // the same name: its modules are made anew
        EditDisplaysPage* page = edit();
        // Either outcome will do: no control page at all, or one that belongs to the new module.
        if (auto* now = dynamic_cast<ControlPage*>(page->child_page())) {
            QCOMPARE(&now->module(), first_module(kTypeBezier));
        }
        QCOMPARE(page->tree()->topLevelItem(0)->child(1)->child(0)->text(0), QString("Bezier"));
    }

    void plugInFilesAreOfferedAndAddedAsNodes() {
        store_option("Preview", 0);
        const std::string folder = PlugInFolder();
        fs::create_directories(folder);
        // Written before open(), because the page already has its list of files when the sheet is
        // up. The content is plain text, so the file can be offered but never loaded as a library.
        std::ofstream(folder + "/not-a-library.so") << "text";
        open();
        EditDisplaysPage* page = edit();
        QVERIFY(std::find(page->plugin_files.begin(), page->plugin_files.end(), "not-a-library.so") != page->plugin_files.end());
        std::unique_ptr<QMenu> menu(page->BuildContextMenu(nullptr));
        QMenu* plugins = SubMenu(SubMenu(menu.get(), "&Add Module"), "Plug-Ins");
        QVERIFY(plugins != nullptr);
        for (QAction* a : plugins->actions()) {
            if (a->text() == "not-a-library.so") a->trigger();
        }
        Module* m = first_module(kTypePlugIn);
        QVERIFY(m != nullptr);
        // Only the file name is kept in the module, without the folder.
        QCOMPARE(std::string(m->plugin_path), std::string("not-a-library.so"));
        QVERIFY(sheet_->state().changes_made);
        // It cannot be bound, and stays a node all the same.
        QTreeWidgetItem* modules = page->tree()->topLevelItem(0)->child(1);
        bool listed = false;
        // The node carries the type's name, while the title of its page, checked below, names the
        // file.
        for (int i = 0; i < modules->childCount(); ++i) listed = listed || modules->child(i)->text(0) == "PlugIn";
        QVERIFY(listed);
        ControlPage* cp = control_page(m);
        QCOMPARE(cp->group()->title(), QString(" Current settings for the not-a-library.so PlugIn: "));
    }

    void bitmapPageListsFiltersAndTakesThePath() {
        // The path is a pattern and not a single file; it has to reach the page unaltered.
        WriteDisplay("Pictures", "[Bitmap]\r\nUsed=1\r\nPath=/pictures/*.BMP\r\n");
        WriteActiveName("Pictures");
        store_option("Preview", 0);
        open();
        Module* bitmap = first_module(kTypeBitmap);
        QVERIFY(bitmap != nullptr);
        ControlPage* cp = control_page(bitmap);
        QVERIFY(cp->formats_box() != nullptr);
        QVERIFY(cp->formats_box()->text().startsWith("*.rle *.dib"));
        // The list of formats is there to be read, unlike the file name box, which takes typing.
        QVERIFY(cp->formats_box()->isReadOnly());
        QCOMPARE(cp->file_name_box()->text(), QString("/pictures/*.BMP"));
        // Leaving a number box takes the typed path along.
        cp->file_name_box()->setText("/elsewhere/*.png");
        // rows() hands the rows out as const, while leave_box needs one it can change.
        ControlRow& row = const_cast<ControlRow&>(cp->rows().front());
        // Called directly in place of the signal. The number itself is unchanged, so the mark for
        // changes made comes from the path.
        cp->leave_box(row, row.value_box);
        QCOMPARE(std::string(bitmap->path), std::string("/elsewhere/*.png"));
        QVERIFY(sheet_->state().changes_made);
        // "Browse": Cancel changes nothing; a chosen file becomes the path.
        sheet_->SetChangesMade(false);
        // With no image scripted the chooser returns as if cancelled. The flag was cleared just
        // before, so it would show a change.
        cp->browse();
        QVERIFY(!sheet_->state().changes_made);
        prompts_.chosen_image = "/pictures/sunset.png";
        cp->browse();
        QCOMPARE(std::string(bitmap->path), std::string("/pictures/sunset.png"));
        QCOMPARE(cp->file_name_box()->text(), QString("/pictures/sunset.png"));
        QVERIFY(sheet_->state().changes_made);
    }

    void keyboardWalksThePagesAndEndsTheSheet() {
        store_option("Preview", 0);
        open();
        // Keyboard focus can only be relied on once the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
        // Tab walks the first page in its order.
        choose()->display_list()->setFocus();
        QWidget* order[] = {choose()->random_play_button(), choose()->quick_preview()};
        for (QWidget* next : order) {
            // Each press goes to the widget that has the focus at that moment, so the walk follows
            // the real order and stops at the first wrong step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // The mnemonics of the Edit Displays page.
        EditDisplaysPage* page = edit();
        QCOMPARE(page->save_button()->text(), QString("&Save"));
        QCOMPARE(page->save_as_button()->text(), QString("Save &As..."));
        // Esc is Cancel; Enter is OK.
        QTest::keyClick(sheet_.get(), Qt::Key_Escape);
        QCOMPARE(sheet_->result(), int(QDialog::Rejected));
        QVERIFY(!sheet_->isVisible());
        cleanup();
        open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
        // A value that differs from the stored state; finding it in the store afterwards proves
        // that Enter went the whole way of OK and did not merely close the sheet.
        engine_->options().show_info = 0;
        // The focus is put on a check box, which does not use Enter itself, so the key has to
        // reach the sheet's OK button.
        choose()->quick_preview()->setFocus();
        QTest::keyClick(choose()->quick_preview(), Qt::Key_Return);
        QCOMPARE(sheet_->result(), int(QDialog::Accepted));
        int32_t show_info = -1;
        QVERIFY(ReadSaverInt("ShowInfo", &show_info));
        QCOMPARE(show_info, 0);
    }

    void missingHelpAsksAndWritesTheShortcut() {
        store_option("Preview", 0);
        open();
        // No to the first question: the page is asked for, but no shortcut is written. The second
        // request finds the script used up and gets Yes.
        prompts_.answers = {false};
        sheet_->ShowHelp(HelpTopic::ChooseDisplay);
        QCOMPARE(help_.pages.back(), HelpFolder() + "/Mandra/Configuration Dialog/Choose Display.htm");
        QCOMPARE(prompts_.asked.back().caption, std::string("HTML Help not installed!"));
        QVERIFY(help_.shortcuts.empty());
        sheet_->ShowHelp(HelpTopic::Modules);
        QCOMPARE(help_.pages.back(), HelpFolder() + "/Mandra/Configuration Dialog/Edit Displays/Modules/Modules.htm");
        QCOMPARE(help_.shortcuts.size(), size_t(1));
        // The file has to match exactly: \r\n after the section name and no line end after the
        // address.
        QCOMPARE(ReadFile(help_.shortcuts[0]), "[InternetShortcut]\r\nURL=" + HelpInfoUrl());
    }
};

// Supplies main(): it creates the QApplication that the widgets need before the test object, then
// runs the private slots in the order they are declared, with init() and cleanup() around each
// test.
QTEST_MAIN(TestConfigSheet)
#include "test_config_sheet.moc"
