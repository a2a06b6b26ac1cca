// The interactive preview window with the real saver inside it, on a private Xvfb: the picture
// shows the edited display, follows a palette edit, moves when dragged, starts once anew after
// sizing, and hands Esc and F2 to the saver. With MANDRA_SCREENSHOT_DIR the screen is kept there.
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "config/auxiliary_page.h"
#include "config/config_sheet.h"
#include "config/edit_displays_page.h"
#include "config/interactive_preview.h"
#include "config/standard_palette_page.h"
#include "config_fakes.h"
#include "host_xvfb.h"
#include "sound/spectrum_frame.h"
#include "store/saver_key.h"

using namespace mandra;

namespace {

// Runs a program found through PATH and waits for it to end, so consecutive calls take effect in
// order. The strings are copied first because argv needs writable char pointers; the copy must not
// grow once its addresses are taken, and the list has to end with a null. A program that can't be
// started is passed over silently, and the exit status is not looked at.
void Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

// The share of pixels of the picture that are not black.
double LitShare(const QImage& image) {
    // An empty picture counts as dark, which also keeps the division below from dividing by zero.
    if (image.isNull() || image.width() == 0) return 0;
    int64_t lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Nearly black still counts as black: a pixel of 8, 8, 8 sums to 24 and is not lit,
            // one of 9, 8, 8 sums to 25 and is.
            if (qRed(c) + qGreen(c) + qBlue(c) > 24) ++lit;
        }
    }
    return static_cast<double>(lit) / (static_cast<double>(image.width()) * image.height());
}

}  // namespace

// The two tests share one sheet and one preview window and depend on their order: the first opens
// the window and leaves it lit, the second drags and sizes that same window.
class TestPreviewXvfb : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigEngine> engine_;
    // Holds a reference to engine_ and pointers to the fakes declared below, which would be
    // destroyed before it. cleanupTestCase therefore drops the sheet while they are all still
    // alive.
    std::unique_ptr<ConfigSheet> sheet_;
    ScriptedPrompts prompts_;
    std::unique_ptr<ProgramProcesses> processes_;
    MissingHelp help_;

    InteractivePreview* window() { return InteractivePreviewWindow(); }
    // Reads the screen rather than rendering the widget, because the picture is drawn by another
    // process into its own window. Whatever lies over the preview would be captured too, and the
    // preview window must be open.
    QImage picture() {
        InteractivePreview* w = window();
        const QRect r(w->mapToGlobal(w->picture()->pos()), w->picture()->size());
        return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    }
    // Does nothing unless MANDRA_SCREENSHOT_DIR is set. The whole screen is saved, not just the
    // preview.
    void keep(const QString& name) {
        const QByteArray dir = qgetenv("MANDRA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/preview-%2.png").arg(QString(dir), name));
    }
    // Makes the edit through the page's own widgets, so the signals that announce a change to the
    // preview run as they do for a user. Selecting All first makes the value slider act on every
    // channel together.
    void set_brightness(int value) {
        auto* page = static_cast<EditDisplaysPage*>(sheet_->page(1));
        page->ShowChildPage(NodeKind::Standard, nullptr);
        auto* standard = dynamic_cast<StandardPalettePage*>(page->child_page());
        QVERIFY(standard != nullptr);
        standard->channel_button(PaletteChannelChoice::All)->click();
        standard->rows()[kPalScale].value_slider->setValue(value);
    }
    void key(const char* name) {
        const std::string id = std::to_string(window()->winId());
        // xdotool sends the key to the focused window, so focus has to be there first; --sync
        // makes it wait for that.
        Run({"xdotool", "windowfocus", "--sync", id});
        Run({"xdotool", "key", name});
        // Run blocks this thread, so events that reached the test's windows meanwhile are handled
        // only here.
        QTest::qWait(50);
    }

private slots:
    void initTestCase() {
        const std::string bin = qEnvironmentVariable("MANDRA_TEST_BIN").toStdString();
        processes_ = std::make_unique<ProgramProcesses>(bin + "/mandra");
        CreateSaverKey();
        {
            // Writes the default displays, among them the "[D] Plasma" chosen below. The block
            // ends this engine before the sheet's own engine opens the shared block.
            ConfigEngine first;
            QVERIFY(first.open_shared_block(nullptr));
            first.load_start_display(false);
        }
        WriteActiveName("[D] Plasma");
        // The first page's quick preview is turned off before the sheet exists, so that the
        // interactive preview is the one saver running.
        int32_t off = 0;
        WriteSaverValue("Preview", kRegNumber, &off, sizeof off);
        engine_ = std::make_unique<ConfigEngine>();
        QVERIFY(engine_->open_shared_block(nullptr));
        engine_->load_start_display(true);
        sheet_ = std::make_unique<ConfigSheet>(*engine_, SheetServices{&prompts_, processes_.get(), &help_});
        // Keeps the left 340 pixels of the screen clear of the sheet, since picture() would count
        // a sheet lying over the preview.
        sheet_->move(340, 0);
        sheet_->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
        sheet_->tabs()->setCurrentIndex(1);
    }
    // The preview goes first, then the sheet, and last the engine that the sheet refers to.
    void cleanupTestCase() {
        CloseInteractivePreview();
        sheet_.reset();
        engine_.reset();
    }

    void showsTheEditedDisplayAndFollowsEdits() {
        auto* page = static_cast<EditDisplaysPage*>(sheet_->page(1));
        page->interactive_button()->click();
        QVERIFY(window() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // A nonzero id means the saver process has started and made its window. Only then is it
        // worth looking for pixels.
        QTRY_VERIFY_WITH_TIMEOUT(window()->child_window() != 0, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) > 0.2, 5000);
        keep("shown");

        // Every colour dark: the picture follows within moments.
        QElapsedTimer timer;
        set_brightness(0);
        // Polls every 5 ms and gives up after 3 seconds. The loop runs well past the 500 ms
        // allowed below so that a late picture is reported with its real delay, such as "took 620
        // ms".
        timer.start();
        while (LitShare(picture()) > 0.01 && timer.elapsed() < 3000) QTest::qWait(5);
        const qint64 followed = timer.elapsed();
        qInfo("the preview followed a palette edit after %lld ms", static_cast<long long>(followed));
        keep("dark");
        QVERIFY2(followed < 500, qPrintable(QString("took %1 ms").arg(followed)));

        // F2 reaches it too: the shared block's re-initialization request goes up.
        std::atomic<bool> seen{false}, stop{false};
        SpectrumFrame* block = engine_->block();
        // A second thread samples the flag every 200 microseconds because key() blocks this one
        // while xdotool runs, and a request raised and cleared in that time would be missed.
        std::thread watch([&] {
            while (!stop.load()) {
                if (block->request_reinit.load() != 0) seen.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        key("F2");
        QTRY_VERIFY_WITH_TIMEOUT(seen.load(), 3000);
        stop.store(true);
        watch.join();

        // Esc reaches the saver: its frame-rate box shows over the dark picture.
        key("Escape");
        // The picture is still dark from set_brightness(0), so a small box is enough to pass
        // 0.003, which in a picture of 300 by 300 would be 270 pixels.
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) > 0.003, 3000);
        keep("frame-rate");
        key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) < 0.003, 3000);

        // The palette has to be bright again before the option is tried, or the darkness could not
        // be put down to the option.
        set_brightness(100);
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) > 0.2, 3000);

        // An option of the Auxiliary Settings page reaches the preview as well.
        sheet_->tabs()->setCurrentIndex(2);
        auto* auxiliary = static_cast<AuxiliaryPage*>(sheet_->page(2));
        auxiliary->slider(&GlobalOptions::brightness)->setValue(0);
        timer.restart();
        while (LitShare(picture()) > 0.01 && timer.elapsed() < 3000) QTest::qWait(5);
        qInfo("the preview followed an option after %lld ms", static_cast<long long>(timer.elapsed()));
        QVERIFY(timer.elapsed() < 500);
        // Restored because the next test waits for more than a fifth of the picture to be lit.
        auxiliary->slider(&GlobalOptions::brightness)->setValue(100);
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) > 0.2, 3000);
        sheet_->tabs()->setCurrentIndex(1);
    }

    void movesWhenThePictureIsDraggedAndRestartsOnceAfterSizing() {
        InteractivePreview* w = window();
        QVERIFY(w != nullptr);
        const QPoint before = w->pos();
        // A point well inside the window, so that the press grips the picture and not a sizing
        // edge.
        const QPoint grip = w->mapToGlobal(QPoint(150, 150));
        Run({"xdotool", "mousemove", std::to_string(grip.x()), std::to_string(grip.y()), "mousedown", "1"});
        // The pauses between the xdotool calls let the event loop handle the press and each move;
        // the last move brings the total to 80 by 40.
        QTest::qWait(50);
        Run({"xdotool", "mousemove", std::to_string(grip.x() + 40), std::to_string(grip.y() + 20)});
        QTest::qWait(50);
        Run({"xdotool", "mousemove", std::to_string(grip.x() + 80), std::to_string(grip.y() + 40), "mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), before + QPoint(80, 40), 2000);
        keep("moved");

        // Sizing by the bottom-right corner: one new picture, 200 ms after the last step.
        const int starts = w->child_starts();
        const pid_t first = w->child_process();
        const QPoint corner = w->mapToGlobal(QPoint(w->width() - 4, w->height() - 4));
        Run({"xdotool", "mousemove", std::to_string(corner.x()), std::to_string(corner.y()), "mousedown", "1"});
        // Four steps of 15 by 10 add 60 by 40, which takes a window of 300 by 300 to the 360 by
        // 340 expected below.
        for (int step = 1; step <= 4; ++step) {
            QTest::qWait(40);
            Run({"xdotool", "mousemove", std::to_string(corner.x() + 15 * step), std::to_string(corner.y() + 10 * step)});
        }
        Run({"xdotool", "mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(360, 340), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(w->child_starts(), starts + 1, 2000);
        // Three times the 200 ms delay: a second restart caused by one of the earlier steps would
        // have shown by now.
        QTest::qWait(600);
        QCOMPARE(w->child_starts(), starts + 1);
        QVERIFY(w->child_process() != first);
        QTRY_VERIFY_WITH_TIMEOUT(w->child_window() != 0, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(LitShare(picture()) > 0.2, 8000);
        keep("resized");

        // Closed and opened again, it is where it was.
        const QRect place = w->geometry();
        auto* page = static_cast<EditDisplaysPage*>(sheet_->page(1));
        // The button is a toggle: this click closes the window and the next one opens a new one.
        page->interactive_button()->click();
        QVERIFY(window() == nullptr);
        page->interactive_button()->click();
        QVERIFY(window() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(window()->geometry(), place);
    }
};

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mandra-preview-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array.
    const std::string root = mkdtemp(pattern);
    setenv("MANDRA_HOME", (root + "/home").c_str(), 1);
    // The process id keeps the shared memory of runs going on at the same time apart.
    setenv("MANDRA_SHM", ("/mandra-preview-test-" + std::to_string(getpid())).c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    PrivateXServer x;
    x.start("1024x768x24");
    // Without a private X server the run ends with 0, so a machine that lacks Xvfb does not count
    // as a failure.
    if (x.display.empty()) {
        std::fprintf(stderr, "no Xvfb: skipped\n");
        return 0;
    }
    // All of this has to be set before QApplication is constructed, which picks its platform and
    // connects to the display at that moment. Removing WAYLAND_DISPLAY keeps programs started from
    // here on the private server as well.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    int result = 0;
    {
        // The inner block ends the test object and then the application while the X server is
        // still up; stopping the server first would cut the connection under them.
        QApplication app(argc, argv);
        TestPreviewXvfb test;
        result = QTest::qExec(&test, argc, argv);
    }
    x.stop();
    shm_unlink(std::getenv("MANDRA_SHM"));
    std::filesystem::remove_all(root);
    return result;
}

#include "test_config_preview_xvfb.moc"
