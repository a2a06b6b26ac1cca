// The palette pages and the option pages of the configuration sheet, driven on the offscreen
// platform with scripted message boxes and counted saver processes.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <strings.h>
#include <memory>

#include "config/auxiliary_page.h"
#include "config/config_sheet.h"
#include "config/custom_palette_page.h"
#include "config/edit_displays_page.h"
#include "config/interactive_preview.h"
#include "config/sequencer_page.h"
#include "config/sound_page.h"
#include "config/standard_palette_page.h"
#include "config/video_mode_page.h"
#include "sound/companion_player.h"
#include "sound/spectrum_frame.h"
#include "config_fakes.h"
#include "store/paths.h"
#include "core/play_list.h"
#include "store/display_files.h"
#include "store/saver_key.h"

using namespace mandra;
namespace fs = std::filesystem;

namespace {

// Aiming at the middle keeps a click away from the cell edges, where truncated corners could put
// it in a neighbouring cell.
QPoint CellCentre(const SwatchGrid* grid, int entry) { return SwatchCellRect(grid->size(), entry).center(); }

// Turns the editor's selection flags into an ascending list of entry numbers, which can be
// compared directly with Range().
std::vector<int> SelectedEntries(const CustomPaletteEditor& e) {
    std::vector<int> out;
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        if (e.selected[static_cast<size_t>(i)]) out.push_back(i);
    }
    return out;
}

// Both ends belong to the result: Range(5, 20) has 16 numbers and Range(40, 40) has one. With from
// above to the list is empty.
std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

// Two display devices with their modes, as a test sets them.
class ScriptedVideoModes final : public VideoModeSystem {
public:
    // Set to false before open() to get a page on which modes cannot be changed.
    bool works = true;
    int auto_configures = 0;
    // The fields are bits per pixel, width, height and refresh rate, where a rate of 0 is shown as
    // "default refresh". The modes stand out of order, so a sorted list on the page shows that the
    // page sorted them.
    std::vector<VideoMode> listed = {{32, 1024, 768, 0}, {8, 640, 480, 0}, {16, 800, 600, 75}, {8, 1024, 768, 0}};
    VideoMode now{32, 1024, 768, 0};
    bool available() override { return works; }
    std::vector<DisplayDevice> devices() override {
        return {{"\\\\.\\Display1", "Left monitor", 0}, {"\\\\.\\Display2", "Right monitor", 1}};
    }
    // The device is ignored here and in current(): both monitors offer the same modes, so a
    // difference between them on the page comes from the stored choices.
    std::vector<VideoMode> modes(const DisplayDevice&) override { return listed; }
    std::optional<VideoMode> current(const DisplayDevice&) override { return now; }
    // Besides counting the call it stores a choice for the first device, so the page has to read
    // the choice again to show the right text.
    int32_t auto_configure() override {
        ++auto_configures;
        WriteChosenMode("\\\\.\\Display1", VideoMode{8, 1024, 768, 0});
        return 1;
    }
};

}  // namespace

// Each test gets its own home and fresh fakes from init(), then prepares displays or stored
// values, and then calls open(), which builds the engine and the sheet from what is stored.
// Settings that the engine or a page reads while it is built must therefore be written before
// open(), or before the page is asked for.
class TestConfigPages : public QObject {
    Q_OBJECT

    PrivateHome home_;
    // The sheet is built on *engine_, so the engine is declared first and destroyed last.
    std::unique_ptr<ConfigEngine> engine_;
    std::unique_ptr<ConfigSheet> sheet_;
    // The sheet receives the addresses of these fakes. init() assigns new values to them in place,
    // so the counters start at zero while the addresses stay the same.
    ScriptedPrompts prompts_;
    CountedProcesses processes_;
    MissingHelp help_;
    ScriptedVideoModes video_;

    // "Preview" is stored as zero before the engine loads, so a test that does not ask for the
    // quick preview gets no pane process. The window is shown because later steps depend on
    // visibility and painting.
    void open() {
        int32_t off = 0;
        WriteSaverValue("Preview", kRegNumber, &off, sizeof off);
        engine_ = std::make_unique<ConfigEngine>();
        QVERIFY(engine_->open_shared_block(nullptr));
        engine_->load_start_display(SaverKeyExists());
        sheet_ = std::make_unique<ConfigSheet>(*engine_, SheetServices{&prompts_, &processes_, &help_, &video_});
        sheet_->show();
    }
    // The cast is unchecked, so the edit page has to stay at index 1. The tab is made current
    // first, as a user would have to do before using the page. The helpers for the other tabs
    // follow the same pattern.
    EditDisplaysPage* edit() {
        sheet_->tabs()->setCurrentIndex(1);
        return static_cast<EditDisplaysPage*>(sheet_->page(1));
    }
    // The dynamic_cast gives null when another kind of child page came up. Tests that need the
    // page after asking for it again take the newly returned pointer.
    StandardPalettePage* standard() {
        edit()->ShowChildPage(NodeKind::Standard, nullptr);
        return dynamic_cast<StandardPalettePage*>(edit()->child_page());
    }
    // Waits for the window to be exposed so that the swatch grid can paint before mouse events are
    // sent to it. The result is discarded: the wait alone is no test.
    CustomPalettePage* custom() {
        edit()->ShowChildPage(NodeKind::Custom, nullptr);
        auto* page = dynamic_cast<CustomPalettePage*>(edit()->child_page());
        if (page != nullptr) static_cast<void>(QTest::qWaitForWindowExposed(page->window()));
        return page;
    }
    // The sections are appended unchanged after the header, so the caller supplies their line
    // ends.
    void write_display(const std::string& name, const std::string& sections) {
        fs::create_directories(DefaultDisplaysFolder());
        std::ofstream(DefaultDisplaysFolder() + "/" + name + ".MDR", std::ios::binary)
            << "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n" << sections;
    }
    // A display with a Sequencer playing "[D] Cube" for 20 s, cleared first, as the active one.
    SequencerPage* sequencer(int32_t preview = 0) {
        // The first three displays fill the list of available names: one that may be offered, and
        // two whose Random or Sequencer module keeps them out of it.
        write_display("Plain A", "[Bezier]\r\nUsed=1\r\n");
        write_display("Has Random", "[Random]\r\nUsed=1\r\n");
        write_display("Has Seq", "[Sequencer]\r\nUsed=1\r\n");
        // Item 0 is named by "0" and described by "0A": "20 1" means 20 seconds, cleared first,
        // and appears in the row as "20" and "Y".
        write_display("Seq", "[Sequencer]\r\nUsed=1\r\nSeqItems=1\r\nOrderedPlay=0\r\n0=[D] Cube\r\n0A=20 1\r\n");
        WriteActiveName("Seq");
        open();
        // open() has just stored zero, so the wanted value is written after it, both in the store
        // and in the engine's loaded options, and before the page is created.
        WriteSaverValue("Preview", kRegNumber, &preview, sizeof preview);
        engine_->options().preview = preview;
        Module* m = engine_->display().lists.head[kTypeSequencer];
        // Null tells the caller that the display came up without a sequencer.
        if (m == nullptr) return nullptr;
        edit()->ShowChildPage(NodeKind::Module, m);
        return dynamic_cast<SequencerPage*>(edit()->child_page());
    }
    std::vector<std::string> available_names(const SequencerPage* page) {
        std::vector<std::string> out;
        for (int i = 0; i < page->available()->count(); ++i) out.push_back(page->available()->item(i)->text().toStdString());
        return out;
    }
    // The match is exact, so a name that is part of a longer one cannot be picked by mistake.
    // Making the item current is what the page reacts to, as with a user's choice.
    void choose_available(SequencerPage* page, const std::string& name) {
        const auto found = page->available()->findItems(QString::fromStdString(name), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        page->available()->setCurrentItem(found.first());
    }
    SoundPage* sound() {
        sheet_->tabs()->setCurrentIndex(3);
        return static_cast<SoundPage*>(sheet_->page(3));
    }
    // The player is described in two places: its version under the current user's key, and its
    // program path as the unnamed value of the machine key. Call this before open() so that the
    // Sound page finds both.
    void register_player(uint32_t struct_ver, const std::string& path) {
        QCOMPARE(WriteRegValue(kHiveCurrentUser, kPlayerUserKey, "StructVer", kRegNumber, &struct_ver, 4), 1);
        QCOMPARE(WriteRegString(kHiveLocalMachine, kPlayerMachineKey, "", path), 1);
    }
    AuxiliaryPage* auxiliary() {
        sheet_->tabs()->setCurrentIndex(2);
        return static_cast<AuxiliaryPage*>(sheet_->page(2));
    }
    // Refers to the engine's live settings. Tests use it to prepare values behind the page as well
    // as to read results, and it needs an engine from open().
    PaletteSettings& palette() { return engine_->display().palette; }
    // The midpoint gives the drag an intermediate step before its end: from 20 to 5 the pointer
    // passes entry 12. The direction is kept, so a backward drag really runs backward.
    void drag(CustomPalettePage* page, int from, int to) {
        SwatchGrid* g = page->grid();
        QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, from));
        QTest::mouseMove(g, CellCentre(g, (from + to) / 2));
        QTest::mouseMove(g, CellCentre(g, to));
        QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, to));
    }
    // Loads a separate copy from the store, which lets a test tell what was saved from what the
    // engine merely holds in memory.
    GlobalOptions stored_options() {
        GlobalOptions o;
        LoadGlobalOptions(o, nullptr);
        return o;
    }

private slots:
    void initTestCase() { home_.start(); }
    void cleanupTestCase() { home_.stop(); }
    void init() {
        // Comes before CreateSaverKey() so that the key belongs to this test's home and not to the
        // previous one.
        home_.next();
        CreateSaverKey();
        {
            // Runs the start path once with false and ends with its scope, so the engine built
            // later by open() does not share its lifetime.
            ConfigEngine first;
            QVERIFY(first.open_shared_block(nullptr));
            first.load_start_display(false);
        }
        prompts_ = ScriptedPrompts{};
        processes_ = CountedProcesses{};
        help_ = MissingHelp{};
        video_ = ScriptedVideoModes{};
    }
    void cleanup() {
        // The sheet refers to the engine, so it goes first.
        sheet_.reset();
        engine_.reset();
    }

    // The standard palette page.

    void allAndCtrlChangeEveryChannel() {
        open();
        StandardPalettePage* page = standard();
        QVERIFY(page != nullptr);
        // The channel choice is kept outside the page and lasts from one test to the next. Tests
        // that change it set it back to All at their end; this check and the shared edits below
        // depend on that.
        QCOMPARE(PaletteChannelSelection(), PaletteChannelChoice::All);
        QVERIFY(page->channel_button(PaletteChannelChoice::All)->isChecked());
        const PaletteRow& brightness = page->rows()[kPalScale];
        QVERIFY(brightness.value_slider->isVisibleTo(page));
        // setValue() emits the same signal as moving the slider by hand, so the page writes the
        // value through its normal path.
        brightness.value_slider->setValue(37);
        for (int ch = 0; ch < 3; ++ch) QCOMPARE(palette().controls[ch][kPalScale].value, 37);
        QCOMPARE(brightness.value_box->text(), QString("37"));
        QVERIFY(sheet_->state().changes_made);

        page->channel_button(PaletteChannelChoice::Red)->click();
        brightness.value_slider->setValue(55);
        QCOMPARE(palette().controls[0][kPalScale].value, 55);
        QCOMPARE(palette().controls[1][kPalScale].value, 37);
        // Ctrl held acts as All.
        QTest::keyPress(page, Qt::Key_Control, Qt::ControlModifier);
        // Red is still the chosen channel, so the 60 reaches green and blue solely because Ctrl
        // counts as held. This makes sure that the simulated key press really changed the
        // application's modifier state.
        QVERIFY(QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
        brightness.value_slider->setValue(60);
        QTest::keyRelease(page, Qt::Key_Control, Qt::NoModifier);
        for (int ch = 0; ch < 3; ++ch) QCOMPARE(palette().controls[ch][kPalScale].value, 60);
        // The effect buttons follow the same rule.
        palette().effect[1] = kEffectFade;
        // Ctrl is up again, so Red applies once more: channel 0 takes the new effect while channel
        // 1 keeps the Fade set just before.
        page->effect_button(kEffectCustom)->click();
        QCOMPARE(palette().effect[0], int32_t(kEffectCustom));
        QCOMPARE(palette().effect[1], int32_t(kEffectFade));
        page->channel_button(PaletteChannelChoice::All)->click();
        page->effect_button(kEffectBlackout)->click();
        for (int ch = 0; ch < 3; ++ch) QCOMPARE(palette().effect[ch], int32_t(kEffectBlackout));
        page->channel_button(PaletteChannelChoice::All)->click();
    }

    void greenShowsTheGreenChannelInDarkGreen() {
        open();
        // These values are written before the page is created, so the page has to pick them up
        // while it is built.
        palette().controls[1][kPalIntensity].value = 150;
        palette().controls[1][kPalIntensity].source = kSourceSet;
        palette().controls[1][kPalDensity].source = kSourceOscillate;
        palette().effect[1] = kEffectSmooth;
        StandardPalettePage* page = standard();
        page->channel_button(PaletteChannelChoice::Green)->click();
        QCOMPARE(PaletteChannelSelection(), PaletteChannelChoice::Green);
        const PaletteRow& intensity = page->rows()[kPalIntensity];
        QCOMPARE(intensity.value_box->text(), QString("150"));
        // The text colour tells which channel is shown: dark green for green, dark blue for blue
        // and black for All. The background stays white.
        QCOMPARE(intensity.value_box->palette().color(QPalette::Text), QColor(0, 128, 0));
        QCOMPARE(intensity.source->palette().color(QPalette::Text), QColor(0, 128, 0));
        QCOMPARE(intensity.value_box->palette().color(QPalette::Base), QColor(Qt::white));
        QVERIFY(page->effect_button(kEffectSmooth)->isChecked());
        // An oscillating source shows the range ends and Sense.
        const PaletteRow& density = page->rows()[kPalDensity];
        QVERIFY(!density.value_slider->isVisibleTo(page));
        QVERIFY(density.low_slider->isVisibleTo(page) && density.high_slider->isVisibleTo(page));
        QVERIFY(density.sense->isVisibleTo(page));
        // Choosing "Set" for green alone shows the single value again.
        density.source->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so
        // the test emits it itself.
        emit density.source->activated(0);
        QCOMPARE(palette().controls[1][kPalDensity].source, int32_t(kSourceSet));
        // Green alone was chosen, so the red channel's source must not have been drawn into the
        // change.
        QCOMPARE(palette().controls[0][kPalDensity].source == kSourceOscillate, false);
        QVERIFY(density.value_slider->isVisibleTo(page));
        // All shows red in black; the choice outlives the page.
        page->channel_button(PaletteChannelChoice::All)->click();
        QCOMPARE(intensity.value_box->palette().color(QPalette::Text), QColor(0, 0, 0));
        page->channel_button(PaletteChannelChoice::Blue)->click();
        // Shows the page anew: Blue must still be chosen although the page was set up again, and
        // its first row must be in dark blue.
        StandardPalettePage* again = standard();
        QVERIFY(again->channel_button(PaletteChannelChoice::Blue)->isChecked());
        QCOMPARE(again->rows()[0].value_box->palette().color(QPalette::Text), QColor(0, 0, 128));
        again->channel_button(PaletteChannelChoice::All)->click();
    }

    void numberBoxSenseAndReset() {
        open();
        StandardPalettePage* page = standard();
        const PaletteRow& event = page->rows()[kPalEvent];
        event.value_box->setText("99999");
        // setText() does not end the editing, so the signal that makes the page take the number is
        // emitted by hand. 99999 is above the control's limit and becomes 3000 in the settings of
        // the three channels and in the box itself.
        emit event.value_box->editingFinished();
        for (int ch = 0; ch < 3; ++ch) QCOMPARE(palette().controls[ch][kPalEvent].value, 3000);
        QCOMPARE(event.value_box->text(), QString("3000"));
        // The source is changed behind the page, so ShowChannel() must be called before the row
        // reflects it. The sense value then goes to the three channels, though red is the one set
        // to oscillate here.
        palette().controls[0][kPalDensity].source = kSourceOscillate;
        page->ShowChannel();
        page->rows()[kPalDensity].sense->setValue(10);
        for (int ch = 0; ch < 3; ++ch) QCOMPARE(palette().controls[ch][kPalDensity].sense, 10);
        // Cleared so that the check after the reset shows that the reset itself marks the changes.
        sheet_->SetChangesMade(false);
        page->reset_button()->click();
        QVERIFY(sheet_->state().changes_made);
        QCOMPARE(palette().controls[2][kPalEvent].value, kPaletteControlDefs[kPalEvent].value);
        QCOMPARE(event.value_box->text(), QString::number(kPaletteControlDefs[kPalEvent].value));
        page->test_button()->click();
        QCOMPARE(processes_.test_starts, 1);
    }

    // The custom palette page.

    void swatchGeometry() {
        const QSize client(405, 260);  // inset: 400 x 255, cells 25 x 17
        QCOMPARE(SwatchCellRect(client, 0), QRect(2, 2, 25, 17));
        // The 236 entries stand 16 to a row in 15 rows, so the inset area gives cells of 400 / 16
        // = 25 by 255 / 15 = 17. Entry 17 is in row 1, column 1, at 2 + 25 = 27 and 2 + 17 = 19.
        QCOMPARE(SwatchCellRect(client, 17), QRect(27, 19, 25, 17));
        // 235 = 14 * 16 + 11, so the last entry is in row 14, column 11.
        QCOMPARE(SwatchCellRect(client, 235), QRect(2 + 11 * 25, 2 + 14 * 17, 25, 17));
        QCOMPARE(SwatchEntryAt(client, QPoint(3, 3)), 0);
        QCOMPARE(SwatchEntryAt(client, QPoint(30, 20)), 17);
        // A point on no cell counts as the last entry: the margins and the empty end of the last row.
        QCOMPARE(SwatchEntryAt(client, QPoint(0, 0)), 235);
        QCOMPARE(SwatchEntryAt(client, QPoint(404, 100)), 235);
        // Column 13 of row 14 would be entry 14 * 16 + 13 = 237, which does not exist, so the
        // answer is 235.
        QCOMPARE(SwatchEntryAt(client, QPoint(2 + 13 * 25 + 5, 2 + 14 * 17 + 5)), 235);
        // Truncated corners: a width that does not divide by 16.
        const QSize odd(102, 50);  // 97 wide: cells 6.0625
        // Edges are computed from the exact width and then truncated. Cell 1 starts at 6.0625, cut
        // to 6. Cell 15 ends at 16 * 6.0625 = 97, and QRect::right() names the last pixel inside,
        // 96. Adding a truncated cell width of 6 again and again would fall short of the edge.
        QCOMPARE(SwatchCellRect(odd, 1).left(), 2 + 6);
        QCOMPARE(SwatchCellRect(odd, 15).right(), 2 + 96);
    }

    void dragSelectsEitherWayAndSetsTheSpanButtons() {
        open();
        CustomPalettePage* page = custom();
        QVERIFY(page != nullptr);
        // Dragging backward gives the same ascending span as dragging forward, 5 to 20 with both
        // ends included.
        drag(page, 20, 5);
        QCOMPARE(SelectedEntries(page->editor()), Range(5, 20));
        QVERIFY(!page->dragging());
        // Gradient and Reverse work on a span; after the single click below they are disabled
        // again.
        QVERIFY(page->button("&Gradient")->isEnabled());
        QVERIFY(page->button("&Reverse")->isEnabled());
        // A span sets the sliders to 128 each.
        for (int c = 0; c < 3; ++c) QCOMPARE(page->slider(c)->value(), 128);
        SwatchGrid* g = page->grid();
        // A plain click replaces the earlier span with the one entry. The sliders then leave 128
        // and show the colour of that entry.
        QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 40));
        QCOMPARE(SelectedEntries(page->editor()), Range(40, 40));
        QVERIFY(!page->button("&Gradient")->isEnabled());
        QVERIFY(!page->button("&Reverse")->isEnabled());
        const Rgb c = palette().custom[40];
        QCOMPARE(page->slider(0)->value(), int(c.r));
        QCOMPARE(page->slider(2)->value(), int(c.b));
        QVERIFY(page->last_paint_us > 0);
        // The time a drag's repaint takes (reported, not judged: speed belongs to benchmarks).
        QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 0));
        // The press was on entry 0, so the loop makes 235 moves, and the average below divides by
        // that number. last_paint_us holds the time of the latest repaint and is added up after
        // each move.
        int64_t total = 0;
        for (int e = 1; e < kAnimatedIndexCount; ++e) {
            QTest::mouseMove(g, CellCentre(g, e));
            total += page->last_paint_us;
        }
        QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 235));
        qInfo("swatch grid %dx%d: %.0f us per drag repaint", g->width(), g->height(),
              static_cast<double>(total) / (kAnimatedIndexCount - 1));
        QCOMPARE(SelectedEntries(page->editor()), Range(0, 235));
    }

    void slidersEditOneEntryAndTheGridFollows() {
        open();
        CustomPalettePage* page = custom();
        SwatchGrid* g = page->grid();
        QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 7));
        // The click before this should not count, so the flag is cleared and the later check
        // speaks for the sliders alone.
        sheet_->SetChangesMade(false);
        page->slider(0)->setValue(11);
        page->slider(1)->setValue(22);
        page->slider(2)->setValue(33);
        QCOMPARE(int(palette().custom[7].r), 11);
        QCOMPARE(int(palette().custom[7].g), 22);
        QCOMPARE(int(palette().custom[7].b), 33);
        // The page keeps its own palette of packed colours for drawing, which must follow the
        // display's custom entry.
        QCOMPARE(page->page_palette()[7], qRgb(11, 22, 33));
        QVERIFY(sheet_->state().changes_made);
        // The grid shows the new colour at once.
        const QImage shot = g->grab().toImage();
        // The mask removes the alpha byte, so the comparison is about the colour alone.
        QCOMPARE(shot.pixel(CellCentre(g, 7)) & 0xffffff, qRgb(11, 22, 33) & 0xffffff);
    }

    void redMaskKeepsTheRedBytes() {
        open();
        CustomPalettePage* page = custom();
        drag(page, 0, 235);
        // The click masks red: its slider is disabled, and the operations below may change green
        // and blue while the red bytes stay put.
        page->mask_box(0)->click();
        QVERIFY(!page->slider(0)->isEnabled());
        QVERIFY(page->slider(1)->isEnabled());
        // A copy of the red bytes taken before the operations. Comparing at the end shows that
        // none of them, nor the green slider, changed red in any of the 236 entries.
        std::array<uint8_t, kAnimatedIndexCount> red{};
        for (int i = 0; i < kAnimatedIndexCount; ++i) red[static_cast<size_t>(i)] = palette().custom[i].r;
        // Buttons are looked up by their label with the '&' in it, so a changed shortcut letter
        // means a change here too.
        for (const char* op : {"R&andom", "R&andom", "R&andom", "R&andom", "&Gradient", "&Smooth", "S&hift", "R&ough",
                               "&Negative", "&Reverse"}) {
            page->button(op)->click();
        }
        page->slider(1)->setValue(200);
        for (int i = 0; i < kAnimatedIndexCount; ++i) QCOMPARE(palette().custom[i].r, red[static_cast<size_t>(i)]);
        page->mask_box(0)->click();
        QVERIFY(page->slider(0)->isEnabled());
    }

    void copyToFillsTheDestinationOnRelease() {
        open();
        CustomPalettePage* page = custom();
        // Red equals the entry number, so a copied entry shows where it came from. Green runs the
        // other way and blue is constant.
        for (int i = 0; i < kAnimatedIndexCount; ++i) palette().custom[i] = Rgb{uint8_t(i), uint8_t(255 - i), 7};
        // The entries were written directly into the display, so the page must be told to take
        // them over.
        page->ApplyPalette();
        drag(page, 0, 9);
        // Copy To keeps the selection 0 to 9 as the source and makes the next drag choose the
        // destination.
        page->button("&Copy To")->click();
        QVERIFY(sheet_->state().changes_made);
        SwatchGrid* g = page->grid();
        QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 100));
        QTest::mouseMove(g, CellCentre(g, 119));
        // Nothing is copied while the button is still down.
        QCOMPARE(int(palette().custom[119].r), 119);
        QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 119));
        // Ten source entries are stretched over the twenty entries 100 to 119, so each fills two
        // of them: k = 0 and 1 show entry 0, k = 18 and 19 show entry 9.
        for (int k = 0; k < 20; ++k) QCOMPARE(int(palette().custom[100 + k].r), k / 2);
        // Entry 119 got the colour of entry 9: red 9, green 255 - 9 = 246, blue 7.
        QCOMPARE(page->page_palette()[119], qRgb(9, 246, 7));
        // Undo puts the destination back; pressed again it redoes.
        page->button("&Undo")->click();
        // The red value equals the entry number again, which shows that the old destination came
        // back.
        QCOMPARE(int(palette().custom[119].r), 119);
        page->button("&Undo")->click();
        QCOMPARE(int(palette().custom[119].r), 9);
    }

    void stencilIsMarkedAndProtects() {
        open();
        CustomPalettePage* page = custom();
        SwatchGrid* g = page->grid();
        QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, CellCentre(g, 3));
        page->button("S&tencil")->click();
        QVERIFY(page->editor().stencil[3]);
        const QImage shot = g->grab().toImage();
        // The centre of a stencilled cell is drawn white whatever its colour is, so the mark is
        // looked for at that point.
        QCOMPARE(QColor(shot.pixel(CellCentre(g, 3))), QColor(Qt::white));
        const Rgb before = palette().custom[3];
        // Entry 3 is still selected, so Negative would change it if the stencil did not hold it
        // back.
        page->button("&Negative")->click();
        QCOMPARE(int(palette().custom[3].r), int(before.r));
        page->button("Un-Stenci&l")->click();
        QVERIFY(!page->editor().stencil[3]);
    }

    void importAndExportPaletteFiles() {
        open();
        CustomPalettePage* page = custom();
        // std::string cannot take the null that getenv() gives for an unset variable, so
        // MANDRA_HOME has to be set by now.
        const std::string dir = std::getenv("MANDRA_HOME");
        // The scripted prompt answers the file chooser with this path and records the name that
        // the page proposed.
        prompts_.palette_export = dir + "/Out.PAL";
        sheet_->SetChangesMade(false);
        page->button("&Export")->click();
        QCOMPARE(prompts_.palette_export_default, std::string("Scratch.PAL"));
        QCOMPARE(fs::file_size(prompts_.palette_export), uintmax_t(952));
        // Writing a palette file leaves the display as it was, so exporting must not mark it as
        // changed.
        QVERIFY(!sheet_->state().changes_made);

        // A raw 768-byte palette of zeros: 236 black entries, without changes made.
        const std::string raw = dir + "/Zero.PAL";
        // The count constructor is needed, because a zero byte would end an ordinary string
        // literal.
        std::ofstream(raw, std::ios::binary) << std::string(768, '\0');
        prompts_.palette_import = raw;
        page->button("&Import")->click();
        // Both values are unsigned, so their sum is zero only when red and green are both zero.
        // Blue is checked at entry 100 through the page's palette.
        for (int i = 0; i < kAnimatedIndexCount; ++i) QCOMPARE(int(palette().custom[i].r + palette().custom[i].g), 0);
        QCOMPARE(page->page_palette()[100], qRgb(0, 0, 0));
        QVERIFY(!sheet_->state().changes_made);
        QCOMPARE(processes_.beeps, 0);

        // The exported file reads back; a damaged one beeps and changes nothing.
        prompts_.palette_import = prompts_.palette_export;
        page->button("&Import")->click();
        // Entry 100 was black after the zero palette, so a sum above zero shows that the exported
        // colours came back.
        QVERIFY(palette().custom[100].r + palette().custom[100].g + palette().custom[100].b > 0);
        const Rgb kept = palette().custom[100];
        const std::string bad = dir + "/Bad.PAL";
        std::ofstream(bad, std::ios::binary) << "not a palette";
        prompts_.palette_import = bad;
        page->button("&Import")->click();
        // The damaged file is reported by one beep, and the palette read just before stays in
        // place.
        QCOMPARE(processes_.beeps, 1);
        QCOMPARE(int(palette().custom[100].g), int(kept.g));
        // Cancelled choosers do nothing.
        prompts_.palette_import.clear();
        // An empty path is how the scripted prompts say that the chooser was cancelled. That is no
        // error, so the beep count stays at one.
        prompts_.palette_export.clear();
        page->button("&Import")->click();
        page->button("&Export")->click();
        QCOMPARE(processes_.beeps, 1);
    }

    // The Auxiliary Settings page.

    void blankTimeoutAtTheRightEndIsNever() {
        open();
        AuxiliaryPage* page = auxiliary();
        // The page's sliders and boxes are looked up by the member of GlobalOptions that they
        // edit, so no widget names are needed.
        QSlider* blank = page->slider(&GlobalOptions::blank_timeout);
        // The right end is position 241, which is stored as it is and shown as "N/A" instead of a
        // number.
        blank->setValue(blank->maximum());
        QCOMPARE(page->box(&GlobalOptions::blank_timeout)->text(), QString("N/A"));
        QCOMPARE(engine_->options().blank_timeout, 241);
        blank->setValue(15);
        QCOMPARE(page->box(&GlobalOptions::blank_timeout)->text(), QString("15"));
        blank->setValue(241);
        // Leaving the page stores the options, and a later Cancel keeps them.
        sheet_->tabs()->setCurrentIndex(0);
        QCOMPARE(stored_options().blank_timeout, 241);
        auxiliary()->slider(&GlobalOptions::grace_period)->setValue(30);
        // The grace period was moved without leaving the page, so it exists in memory alone and
        // Cancel drops it. The blank timeout was stored on leaving and survives.
        sheet_->reject();
        QCOMPARE(stored_options().blank_timeout, 241);
        QCOMPARE(stored_options().grace_period, kDefaultGracePeriod);
    }

    void everyControlSetsItsOption() {
        open();
        AuxiliaryPage* page = auxiliary();
        // A row names the option, the slider position and the text expected in its box. A null
        // text means that the slider has no box, as with the speed, and then box() must return
        // null.
        struct Case {
            int32_t GlobalOptions::*field;
            int position;
            const char* box;
        };
        for (const Case& c : {Case{&GlobalOptions::grace_period, 900, "900"}, Case{&GlobalOptions::duration_mod, -100, "-100"},
                              Case{&GlobalOptions::capture_scale, 1, "1"}, Case{&GlobalOptions::brightness, 200, "200"},
                              Case{&GlobalOptions::speed, 30, nullptr}, Case{&GlobalOptions::show_name, 120, "120"}}) {
            page->slider(c.field)->setValue(c.position);
            QCOMPARE(engine_->options().*c.field, c.position);
            if (c.box) QCOMPARE(page->box(c.field)->text(), QString(c.box));
            else QVERIFY(page->box(c.field) == nullptr);
        }
        // Normal is pressed first and Low second, so both buttons are seen to change the priority
        // whichever one was set at the start.
        page->normal_button()->click();
        QCOMPARE(engine_->options().priority, kPriorityNormal);
        page->low_button()->click();
        QCOMPARE(engine_->options().priority, kPriorityLow);
        page->disable_mouse_box()->click();
        page->capture_tile_box()->click();
        QCOMPARE(engine_->options().disable_mouse, 1);
        QCOMPARE(engine_->options().capture_tile, 1);
        page->preview_button()->click();
        QCOMPARE(processes_.test_starts, 1);
        // The page was not left, so finding the values in the store shows that the preview button
        // saves the options before the test starts.
        QCOMPARE(stored_options().show_name, 120);
        QCOMPARE(stored_options().capture_tile, 1);
    }

    void frameRateRow() {
        // The left end stands for an absent rate and the right end for 0, which means unlimited.
        // Positions between them are the rate itself, as 75 and 240 show, and
        // FrameRateFromSlider() reverses the mapping.
        QCOMPARE(FrameRateSliderPosition(kFrameRateAbsent), 0);
        QCOMPARE(FrameRateSliderPosition(0), kFrameRateSliderUnlimited);
        QCOMPARE(FrameRateSliderPosition(75), 75);
        QCOMPARE(FrameRateFromSlider(0), kFrameRateAbsent);
        QCOMPARE(FrameRateFromSlider(240), 240);
        QCOMPARE(FrameRateFromSlider(kFrameRateSliderUnlimited), 0);
        open();
        AuxiliaryPage* page = auxiliary();
        QSlider* rate = page->slider(&GlobalOptions::frame_rate);
        // Without a stored rate the box reads "Screen".
        QCOMPARE(page->box(&GlobalOptions::frame_rate)->text(), QString("Screen"));
        rate->setValue(kFrameRateSliderUnlimited);
        QCOMPARE(page->box(&GlobalOptions::frame_rate)->text(), QString("Unlimited"));
        sheet_->tabs()->setCurrentIndex(0);
        QCOMPARE(stored_options().frame_rate, 0);
        auxiliary()->slider(&GlobalOptions::frame_rate)->setValue(0);
        sheet_->tabs()->setCurrentIndex(0);
        // The left end takes the stored 0 away again: loading the options gives the absent value,
        // not zero.
        QCOMPARE(stored_options().frame_rate, kFrameRateAbsent);
    }

    // The sequencer page.

    void sequencerOpensFromThePlayList() {
        SequencerPage* page = sequencer();
        QVERIFY(page != nullptr);
        const std::vector<std::string> names = available_names(page);
        QVERIFY(std::find(names.begin(), names.end(), "Plain A") != names.end());
        QVERIFY(std::find(names.begin(), names.end(), "[D] Cube") != names.end());
        // Held back are the displays with a Random or Sequencer module, the edited display itself,
        // and the saved sound settings.
        for (const char* held : {"Has Random", "Has Seq", "Seq", "[R] Saved Sound Settings"}) {
            QVERIFY2(std::find(names.begin(), names.end(), held) == names.end(), held);
        }
        // The order ignores case, so the test compares in the same way. std::sort-style checks
        // need a strict comparison, hence "less than zero".
        QVERIFY(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }));
        QCOMPARE(page->rows().size(), size_t(1));
        QCOMPARE(page->rows()[0].name, std::string("[D] Cube"));
        QCOMPARE(page->rows()[0].seconds, std::string("20"));
        QCOMPARE(page->rows()[0].clear, std::string("Y"));
        // The box holds the time for the next entry to be added. It starts at 16 and does not take
        // the 20 of the existing row.
        QCOMPARE(page->seconds_box()->text(), QString("16"));
        QVERIFY(page->clear_box()->isChecked());
        QVERIFY(!page->ordered_box()->isChecked());
        QVERIFY(page->name_box()->text().isEmpty());
        // Nothing is chosen in either list yet, so there is nothing to add, remove or move.
        for (const char* b : {"-->", "<--", "Up", "Down"}) QVERIFY2(!page->button(b)->isEnabled(), b);
        choose_available(page, "Plain A");
        QCOMPARE(page->name_box()->text(), QString("Plain A"));
        QVERIFY(page->button("-->")->isEnabled());
    }

    void addingUsesSecondsAndClearFirst() {
        SequencerPage* page = sequencer();
        choose_available(page, "Plain A");
        page->seconds_box()->setText("30");
        page->clear_box()->setChecked(false);
        page->button("-->")->click();
        QCOMPARE(page->rows().size(), size_t(2));
        QCOMPARE(page->rows()[1].seconds, std::string("30"));
        QCOMPARE(page->rows()[1].clear, std::string("N"));
        QVERIFY(sheet_->state().changes_made);
        // The engine's play list follows the rows at once, without a save.
        const PlayList* list = engine_->display().play_list;
        QVERIFY(list != nullptr);
        QCOMPARE(list->entries.size(), size_t(2));
        QCOMPARE(std::string(list->entries[1].name), std::string("Plain A"));
        QCOMPARE(list->entries[1].seconds, 30);
        QCOMPARE(list->entries[1].clear, 0);
        // "Play in order" reaches the play list; "All -->" appends every name in order.
        page->ordered_box()->click();
        QCOMPARE(engine_->display().play_list->ordered_play, 1);
        page->button("All -->")->click();
        // The names are appended to the two rows already there. "Plain A" is among them a second
        // time, so repeated names are allowed.
        QCOMPARE(page->rows().size(), size_t(2 + page->available()->count()));
        QCOMPARE(page->rows()[2].name, page->available()->item(0)->text().toStdString());
    }

    void upAndDownKeepTheirPlace() {
        SequencerPage* page = sequencer();
        choose_available(page, "Plain A");
        page->button("-->")->click();
        QTreeWidget* rows = page->selected();
        rows->setCurrentItem(rows->topLevelItem(0));
        QVERIFY(page->button("Up")->isEnabled());
        page->button("Up")->click();
        // The first row has nowhere to go, so Up leaves the order unchanged.
        QCOMPARE(page->rows()[0].name, std::string("[D] Cube"));
        page->button("Down")->click();
        QCOMPARE(page->rows()[0].name, std::string("Plain A"));
        QCOMPARE(page->rows()[1].name, std::string("[D] Cube"));
        // The moved row stays the current one, so pressing the button again moves the same entry.
        QCOMPARE(rows->currentItem()->text(0), QString("[D] Cube"));
        page->button("Down")->click();
        // Already at the end, so a second Down changes nothing.
        QCOMPARE(page->rows()[1].name, std::string("[D] Cube"));
        QCOMPARE(std::string(engine_->display().play_list->entries[0].name), std::string("Plain A"));
        // Removing the last row leaves no entry behind.
        page->button("<--")->click();
        // The row removed before was the current one, so the remaining row is chosen explicitly
        // before the next removal.
        rows->setCurrentItem(rows->topLevelItem(0));
        page->button("<--")->click();
        QCOMPARE(engine_->display().play_list->entries.size(), size_t(0));
    }

    void removeAllThenSaveStoresNoEntries() {
        SequencerPage* page = sequencer();
        page->button("<-- All")->click();
        QVERIFY(page->rows().empty());
        QCOMPARE(engine_->display().play_list->entries.size(), size_t(0));
        edit()->save();
        std::ifstream in(DefaultDisplaysFolder() + "/Seq.MDR", std::ios::binary);
        // The extra parentheses around the first iterator keep the compiler from reading this line
        // as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The module itself stays in the file. What disappears is the item count and the entries.
        QVERIFY(text.find("[Sequencer]") != std::string::npos);
        QVERIFY(text.find("SeqItems") == std::string::npos);
        QVERIFY(text.find("[D] Cube") == std::string::npos);
    }

    void quickPreviewPlaysTheChosenName() {
        SequencerPage* page = sequencer(1);
        QVERIFY(page->quick_preview()->isChecked());
        // That nothing starts cannot be polled for, so the test waits a fixed time and then checks
        // the count.
        QTest::qWait(400);
        QCOMPARE(processes_.pane_starts, 0);  // the name box is empty
        choose_available(page, "Plain A");
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 1, 2000);
        // While the chosen name plays in the pane it is stored as the active display. The real
        // one, "Seq", is put back a little later.
        QCOMPARE(ReadActiveName(), std::string("Plain A"));
        // A second choice before "Active" was put back still puts back the first one.
        choose_available(page, "[D] Cube");
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 2, 2000);
        // The earlier pane process was ended before the next one started, so the two never ran
        // together.
        QCOMPARE(processes_.most_running, 1);
        // It must come back as "Seq". Had the second choice remembered the name active at that
        // moment, "Plain A" would be left here.
        QTRY_COMPARE_WITH_TIMEOUT(ReadActiveName(), std::string("Seq"), 3000);
        page->quick_preview()->click();
        QCOMPARE(processes_.running, 0);
        QCOMPARE(engine_->options().preview, 0);
        // With the quick preview off a choice fills the name box but starts no process, so the
        // count stays at two.
        choose_available(page, "Plain A");
        QTest::qWait(400);
        QCOMPARE(processes_.pane_starts, 2);
        page->button("Test Sequencer Settings")->click();
        QCOMPARE(processes_.test_starts, 1);
    }

    void anotherDisplayKeepsItsOwnPlayList() {
        SequencerPage* page = sequencer(1);
        // The second display differs in name, seconds and order from the first, so a list carried
        // over from the old page would be noticed.
        write_display("Seq Two", "[Sequencer]\r\nUsed=1\r\nSeqItems=1\r\nOrderedPlay=1\r\n0=[D] Star\r\n0A=9 0\r\n");
        choose_available(page, "Plain A");
        // Waits until the preview runs, so that the display is changed while another name is
        // stored as active.
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 1, 2000);
        sheet_->LoadChosenDisplay("Seq Two");
        // Destroys at once the objects waiting from deleteLater(), so whatever an outgoing page
        // does while it is destroyed happens before the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
        QCOMPARE(processes_.running, 0);
        // Fetched again after loading: the checks are about the play list of the display that was
        // just loaded.
        const PlayList* list = engine_->display().play_list;
        QVERIFY(list != nullptr);
        QCOMPARE(list->entries.size(), size_t(1));
        QCOMPARE(std::string(list->entries[0].name), std::string("[D] Star"));
        QCOMPARE(list->entries[0].seconds, 9);
        QCOMPARE(list->ordered_play, 1);
        // The outgoing page must not put its remembered "Seq" back over the newly chosen display.
        QCOMPARE(ReadActiveName(), std::string("Seq Two"));
    }

    void leadingSeconds() {
        QCOMPARE(LeadingSeconds("30"), 30);
        // Reading stops at the first character that is no digit. Text without leading digits gives
        // 0, and a number too large for 32 bits gives the largest value instead of wrapping round.
        QCOMPARE(LeadingSeconds("12abc"), 12);
        QCOMPARE(LeadingSeconds("x"), 0);
        QCOMPARE(LeadingSeconds(""), 0);
        QCOMPARE(LeadingSeconds("99999999999"), INT32_MAX);
    }

    // The Video Mode page.

    VideoModePage* video_page() {
        sheet_->tabs()->setCurrentIndex(4);
        return static_cast<VideoModePage*>(sheet_->page(4));
    }
    // The text must match exactly, including the leading blanks that pad the colour count.
    void select_mode(VideoModePage* page, const std::string& text) {
        const auto found = page->mode_list()->findItems(QString::fromStdString(text), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        page->mode_list()->setCurrentItem(found.first());
    }

    void modeListIsSortedAndShowsTheChoice() {
        const std::string d1 = "\\\\.\\Display1", d2 = "\\\\.\\Display2";
        // Stored before open(), so the second device starts with a choice while the first one has
        // none.
        WriteChosenMode(d2, VideoMode{16, 800, 600, 75});
        open();
        VideoModePage* page = video_page();
        QCOMPARE(page->device_list()->count(), 2);
        QCOMPARE(page->device_list()->itemText(0), QString("Left monitor"));
        QStringList texts;
        for (int i = 0; i < page->mode_list()->count(); ++i) texts << page->mode_list()->item(i)->text();
        QStringList sorted = texts;
        // A plain text sort is enough, because the padding puts shorter numbers first: "     256"
        // comes before "   65536".
        sorted.sort();
        QCOMPARE(texts, sorted);
        QVERIFY(texts.first().startsWith("     256 colors at"));
        // The count is two to the power of the bits: 256 for 8 and 65536 for 16. For 32 bits it is
        // shown as 4294967295, one less than the power.
        QCOMPARE(page->default_box()->text(), QString(" 4294967295 colors at 1024x768 (default refresh)"));
        // The screen's present mode is selected when the page opens.
        QCOMPARE(page->mode_list()->currentItem()->text(), page->default_box()->text());
        QCOMPARE(page->run_in_box()->text(), QString("Default"));
        page->device_list()->setCurrentIndex(1);
        // Changing the device shows the choice stored for that device, not the one last seen on
        // the page.
        QCOMPARE(page->run_in_box()->text(), QString("   65536 colors at 800x600 75Hz"));
        // Set, then Clear.
        page->device_list()->setCurrentIndex(0);
        select_mode(page, "     256 colors at 640x480 (default refresh)");
        page->set_button()->click();
        QCOMPARE(page->run_in_box()->text(), QString("     256 colors at 640x480 (default refresh)"));
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QVERIFY(ReadChosenMode(d1) == (VideoMode{8, 640, 480, 0}));
        page->clear_button()->click();
        QCOMPARE(page->run_in_box()->text(), QString("Default"));
        // Clear removes the stored choice altogether, so reading it gives no value, and the box
        // says "Default".
        QVERIFY(!ReadChosenMode(d1));
        page->auto_button()->click();
        QCOMPARE(video_.auto_configures, 1);
        // The scripted call stored 8 bits at 1024x768 for the first device, and the page read it
        // again.
        QCOMPARE(page->run_in_box()->text(), QString("     256 colors at 1024x768 (default refresh)"));
        page->screen_mode_changed(16, 1280, 1024);
        // The notice carries depth and size but no refresh rate, so the text has neither a rate
        // nor the padding of the list.
        QCOMPARE(page->default_box()->text(), QString("65536 colors at 1280x1024"));
    }

    void testedModeIsPutBackOnce() {
        const std::string d1 = "\\\\.\\Display1";
        open();
        VideoModePage* page = video_page();
        // A device without a chosen mode has none again after the test.
        select_mode(page, "     256 colors at 640x480 (default refresh)");
        page->test_button()->click();
        QCOMPARE(processes_.test_starts, 1);
        // For the length of the test the selected mode is stored as the chosen one.
        QVERIFY(ReadChosenMode(d1) == (VideoMode{8, 640, 480, 0}));
        // Coming back to the sheet ends the test and restores what was stored before it, here no
        // choice.
        page->sheet_activated();
        QVERIFY(!ReadChosenMode(d1));
        QVERIFY(!sheet_->state().test_pending);
        // Once only: a mode set after the test stays when the sheet is activated again.
        select_mode(page, "     256 colors at 640x480 (default refresh)");
        page->set_button()->click();
        // No test is pending, so this activation must leave the stored mode alone.
        page->sheet_activated();
        QVERIFY(ReadChosenMode(d1) == (VideoMode{8, 640, 480, 0}));
        // A device with a chosen mode gets it back.
        select_mode(page, "   65536 colors at 800x600 75Hz");
        page->test_button()->click();
        QVERIFY(ReadChosenMode(d1) == (VideoMode{16, 800, 600, 75}));
        sheet_->tabs()->setCurrentIndex(0);
        // Called for its effect of opening the tab again. Leaving the page and returning must also
        // bring the earlier choice back, without the sheet being activated.
        video_page();
        QVERIFY(ReadChosenMode(d1) == (VideoMode{8, 640, 480, 0}));
        QCOMPARE(page->run_in_box()->text(), QString("     256 colors at 640x480 (default refresh)"));
    }

    void withoutModeChangesThePageIsOff() {
        // Set before open(), since the page is built there.
        video_.works = false;
        open();
        VideoModePage* page = video_page();
        QVERIFY(page->note()->text().startsWith(kNoModeChangeNote));
        // A braced list needs one common type, so the different widgets are cast to QWidget.
        for (QWidget* w : {static_cast<QWidget*>(page->set_button()), static_cast<QWidget*>(page->clear_button()),
                           static_cast<QWidget*>(page->test_button()), static_cast<QWidget*>(page->device_list()),
                           static_cast<QWidget*>(page->mode_list())}) {
            QVERIFY(!w->isEnabled());
        }
        QVERIFY(page->note()->text().startsWith(kNoModeChangeNote));
    }

    // The interactive preview window.

    void placementRecordRoundTrip() {
        // The fields are the flags, the show state, two points left at -1, and then left, top,
        // right and bottom of the normal rectangle.
        const WindowPlacement p{0, kShowMaximized, -1, -1, -1, -1, 40, 50, 440, 350};
        const PlacementRecord r = EncodePlacement(p);
        // Eleven values of four bytes: the record's own length followed by the ten fields.
        QCOMPARE(r.size(), size_t(44));
        QCOMPARE(int(r[0]), 44);
        QCOMPARE(int(r[8]), 3);
        QCOMPARE(int(r[28]), 40);
        // The low byte comes first: 440 is 184 + 1 * 256.
        QCOMPARE(int(r[36]) | int(r[37]) << 8, 440);
        QCOMPARE(int(r[12]), 0xff);  // -1
        QVERIFY(DecodePlacement(r.data(), r.size()) == p);
        // Wrong sizes, lengths and empty rectangles are no placement.
        QVERIFY(!DecodePlacement(r.data(), 43));
        PlacementRecord bad = r;
        // The length stored in the record must agree with its real size, so 40 makes it invalid
        // although 44 bytes are passed.
        bad[0] = 40;
        QVERIFY(!DecodePlacement(bad.data(), bad.size()));
        // Left and right are both 10, so the rectangle has no width.
        const PlacementRecord empty = EncodePlacement(WindowPlacement{0, kShowNormal, 0, 0, 0, 0, 10, 10, 10, 20});
        QVERIFY(!DecodePlacement(empty.data(), empty.size()));
        QVERIFY(WritePreviewPlacement(p));
        QVERIFY(ReadPreviewPlacement() == p);
    }

    void previewHitTest() {
        const QSize s(300, 200);
        struct Case {
            QPoint p;
            PreviewHit hit;
        };
        // The frame is 16 pixels wide: x = 15 is still the left edge and 16 is the caption. On the
        // right it begins at 300 - 16 = 284, at the bottom at 200 - 16 = 184. A point within 16 of
        // two edges is a corner.
        for (const Case& c : {Case{{150, 100}, PreviewHit::Caption}, Case{{16, 16}, PreviewHit::Caption},
                              Case{{15, 100}, PreviewHit::Left}, Case{{284, 100}, PreviewHit::Right},
                              Case{{150, 0}, PreviewHit::Top}, Case{{150, 199}, PreviewHit::Bottom},
                              Case{{3, 3}, PreviewHit::TopLeft}, Case{{299, 0}, PreviewHit::TopRight},
                              Case{{0, 190}, PreviewHit::BottomLeft}, Case{{290, 190}, PreviewHit::BottomRight}}) {
            QCOMPARE(int(HitTestPreview(s, c.p, true)), int(c.hit));
        }
        // With the last argument false the frame is not counted, so even a corner point is
        // caption.
        QCOMPARE(int(HitTestPreview(s, {2, 2}, false)), int(PreviewHit::Caption));
        // The bevel rises to its peak in the middle of the frame and falls again.
        QCOMPARE(FrameBevelShade(0), 0);
        QVERIFY(FrameBevelShade(8) >= 254);
        QVERIFY(FrameBevelShade(4) < FrameBevelShade(7));
        const QImage frame = PaintPreviewFrame(QSize(100, 80));
        // The middle of the image is transparent and leaves room for the picture. The frame itself
        // is opaque, and its outermost pixels are black.
        QCOMPARE(qAlpha(frame.pixel(50, 40)), 0);
        QCOMPARE(qAlpha(frame.pixel(8, 40)), 255);
        QCOMPARE(frame.pixel(0, 40) & 0xffffff, 0u);
    }

    void previewWindowOpensRestartsOnceAndKeepsItsPlace() {
        open();
        EditDisplaysPage* page = edit();
        QVERIFY(InteractivePreviewWindow() == nullptr);
        page->interactive_button()->click();
        InteractivePreview* w = InteractivePreviewWindow();
        QVERIFY(w != nullptr);
        QVERIFY(sheet_->state().interactive_preview_open);
        // Opening the window saves the edited display under the name "Preview" for the preview
        // process to show.
        QVERIFY(fs::exists(DefaultDisplaysFolder() + "/Preview.MDR"));
        QCOMPARE(w->windowTitle(), QString("Preview Window"));
        // There is no stored placement in a new home, so the window has its first size. The
        // picture lies inside the 16 pixel frame: 300 - 2 * 16 = 268.
        QCOMPARE(w->geometry(), QRect(0, 0, 300, 300));
        QCOMPARE(w->picture()->geometry(), QRect(16, 16, 268, 268));
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 1, 2000);
        QCOMPARE(processes_.last_pane, w->picture_window());
        // Sizing in steps: the picture closes at once and starts once, 200 ms after the last step.
        for (int step = 0; step < 5; ++step) {
            // The steps come 50 ms apart, shorter than the 200 ms delay, so each one starts the
            // waiting again. The width ends at 380.
            w->resize(300 + 20 * step, 320);
            QTest::qWait(50);
        }
        QCOMPARE(processes_.closes, 1);
        QCOMPARE(processes_.pane_starts, 1);
        QTRY_COMPARE_WITH_TIMEOUT(processes_.pane_starts, 2, 1000);
        // Waits longer than another delay to rule out a second start from one of the earlier
        // steps.
        QTest::qWait(300);
        QCOMPARE(processes_.pane_starts, 2);
        QCOMPARE(processes_.most_running, 1);
        // An edit reaches the preview: "Preview" is saved again and the reload asked for.
        engine_->block()->request_reload_preview.store(0);
        sheet_->SetChangesMade(true);
        // The request flag was cleared first, so a non-zero value can come only from the change
        // just marked.
        QTRY_VERIFY_WITH_TIMEOUT(engine_->block()->request_reload_preview.load() != 0, 1000);

        // The menu.
        std::unique_ptr<QMenu> menu(w->BuildMenu(nullptr));
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(texts, (QStringList{"Maximize", "Restore", "-", "Always on Top", "Frame Rate", "-", "Close"}));
        // Action 3 is "Always on Top", counting the separator at 2. The menu is built again after
        // the toggle because its check mark is set when it is built.
        QVERIFY(!menu->actions()[3]->isChecked());
        w->ToggleAlwaysOnTop();
        std::unique_ptr<QMenu> again(w->BuildMenu(nullptr));
        QVERIFY(again->actions()[3]->isChecked());

        // Moved by its picture, then maximized: Esc's release restores it.
        w->move(40, 60);
        // The normal place is remembered before maximizing, since it is what restoring and the
        // stored record must give back.
        const QRect normal = w->geometry();
        w->Maximize();
        QVERIFY(w->maximized());
        QTest::keyRelease(w, Qt::Key_Escape);
        QVERIFY(!w->maximized());
        QCOMPARE(w->geometry(), normal);
        // Closed maximized, it reopens maximized over the same normal place.
        w->Maximize();
        // The same button closes the window when it is open. Its place is stored on closing, and
        // the pane process ends with it.
        page->interactive_button()->click();
        QVERIFY(InteractivePreviewWindow() == nullptr);
        QVERIFY(!sheet_->state().interactive_preview_open);
        QCOMPARE(processes_.running, 0);
        const std::optional<WindowPlacement> stored = ReadPreviewPlacement();
        QVERIFY(stored.has_value());
        QCOMPARE(stored->show, kShowMaximized);
        // The record holds edges, not sizes, so width and height come from subtraction. Even after
        // closing maximized it keeps the normal rectangle.
        QCOMPARE(QRect(stored->left, stored->top, stored->right - stored->left, stored->bottom - stored->top), normal);
        page->interactive_button()->click();
        w = InteractivePreviewWindow();
        QVERIFY(w->maximized());
        w->Restore();
        QCOMPARE(w->geometry(), normal);
        // The always-on-top choice belongs to one window and is not carried over to the reopened
        // one.
        QVERIFY(!w->always_on_top());
        // Cancelling the sheet also closes the preview window.
        sheet_->reject();
        QVERIFY(InteractivePreviewWindow() == nullptr);
    }

    // The Sound page.

    void statusTexts_data() {
        // The column names and types must match the QFETCH lines of statusTexts(), which runs once
        // for each row added here.
        QTest::addColumn<uint>("struct_ver");
        QTest::addColumn<bool>("winamp");
        QTest::addColumn<bool>("arriving");
        QTest::addColumn<QString>("text");
        QTest::newRow("no player") << 0u << false << false << QString(kNoPlayerText);
        QTest::newRow("no player, WinAmp") << 0u << true << false << QString(kWinAmpOnlyText);
        QTest::newRow("14, silent") << 14u << false << false << QString(kPlayerNotRunningText);
        QTest::newRow("14 in the low bits, arriving")
            << 0x3000Eu << false << true
            << QString("The present versions of The Mandrala Screen Saver and Auralith will function together to provide "
                       "sound synchronization.");
        // The sound is arriving in this row too, yet the text about the unsuitable version takes
        // precedence.
        QTest::newRow("13") << 13u << false << true
                            << QString("A version of Auralith is installed that is not compatible with this version of "
                                       "The Mandrala Screen Saver. A version that works with it can be downloaded from "
                                       "https://x.example/d.");
    }
    void statusTexts() {
        QFETCH(uint, struct_ver);
        QFETCH(bool, winamp);
        QFETCH(bool, arriving);
        QFETCH(QString, text);
        // The address is passed in by the caller and placed in the text for an incompatible
        // player. The other rows do not show it.
        QCOMPARE(QString::fromStdString(SoundStatusText(PlayerState{struct_ver, winamp, arriving}, "https://x.example/d")),
                 text);
    }

    void noPlayerHidesTheLaunchButton() {
        open();
        SoundPage* page = sound();
        QCOMPARE(page->status()->text(), QString(kNoPlayerText));
        // Without a player the launch controls are hidden, while the sound options stay visible
        // but disabled.
        QVERIFY(!page->launch_button()->isVisibleTo(page));
        QVERIFY(!page->auto_run_box()->isVisibleTo(page));
        QVERIFY(!page->show_info_box()->isEnabled());
        QVERIFY(!page->auto_gain_box()->isEnabled());
        QVERIFY(!page->homing_slider()->isEnabled());
    }

    void playerStatusFollowsTheSoundAndLaunchListens() {
        // Written before open() so that the player is known when the page is set up.
        register_player(14, "/opt/listen/bin/mandra-listen");
        open();
        SoundPage* page = sound();
        QVERIFY(page->launch_button()->isVisibleTo(page));
        QVERIFY(page->auto_run_box()->isVisibleTo(page));
        QCOMPARE(page->status()->text(), QString(kPlayerNotRunningText));
        engine_->block()->sound_arriving.store(1);
        // The page looks at the arriving flag when it is told that the sheet was activated, so
        // changing the flag must be followed by this call.
        page->sheet_activated();
        QVERIFY(page->status()->text().startsWith("The present versions of The Mandrala Screen Saver and Auralith"));
        engine_->block()->sound_arriving.store(0);
        page->launch_button()->click();
        QCOMPARE(processes_.programs.size(), size_t(1));
        // The program and its switch arrive as separate words, ready to be started without a
        // shell.
        QCOMPARE(processes_.programs[0], (std::vector<std::string>{"/opt/listen/bin/mandra-listen", "/PPLAY"}));
        // Leaving the page takes the controls into the options; "SlowCPU" stays as it was.
        const int32_t slow_cpu = engine_->options().slow_cpu;
        page->auto_run_box()->setChecked(true);
        page->auto_gain_box()->setChecked(false);
        page->homing_slider()->setValue(640);
        sheet_->tabs()->setCurrentIndex(0);
        QCOMPARE(engine_->options().auto_run, 1);
        QCOMPARE(engine_->options().auto_gain, 0);
        // Auto gain is also copied into the shared block, so it reaches code that reads the block
        // and not the options.
        QCOMPARE(engine_->block()->auto_gain.load(), 0);
        QCOMPARE(engine_->options().homing_rate, 640);
        QCOMPARE(engine_->options().slow_cpu, slow_cpu);
        // "Test All Settings" takes them too, then tests.
        sound()->show_info_box()->setChecked(false);
        sound()->test_button()->click();
        // The page was not left between the change and the button, so the button itself must have
        // taken the controls into the options.
        QCOMPARE(engine_->options().show_info, 0);
        QCOMPARE(processes_.test_starts, 1);
    }
};

QTEST_MAIN(TestConfigPages)
#include "test_config_pages.moc"
