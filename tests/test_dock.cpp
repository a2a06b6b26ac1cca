// mandra-dock: the idle watch's rule, its stored idle time, and the program itself under a private
// Xvfb and session bus: found by its title and class, starting the saver once per idle stretch,
// held off by inhibit requests made on the bus, ended by "Quit" and by a close request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "dock/idle_watch.h"
#include "dock_fake_desktop.h"
#include "host_xvfb.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mandra {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One row of the table: the four values NextIdleStep is given, then the two it must return. The
// flag goes in as started and comes back as started_after, so the caller carries it from one step
// to the next.
struct StepCase {
    uint32_t idle, threshold;
    bool inhibited, started;
    bool start_saver, started_after;
};

// Every row is a call of its own with its own started flag, so no row depends on the one before.
// The limit is inclusive: 59999 of 60000 starts nothing, 60000 does.
TEST(DockIdleWatch, OneStartPerIdleStretch) {
    const StepCase cases[] = {
        // idle   threshold inhibited started -> start  started
        {0, 60000, false, false, false, false},
        {59999, 60000, false, false, false, false},
        {60000, 60000, false, false, true, true},      // reached: start
        {90000, 60000, false, true, false, true},      // same stretch: once only
        {1200, 60000, false, true, false, false},      // the user came back: a new stretch
        {70000, 60000, true, false, false, false},     // held off ...
        {80000, 60000, false, false, true, true},      // ... and started when the hold ends
        {70000, 60000, true, true, false, true},       // a hold after the start changes nothing
        {999999, 0, false, false, false, false},       // threshold 0: the watch is off
    };
    for (const StepCase& c : cases) {
        const IdleStep s = NextIdleStep(c.idle, c.threshold, c.inhibited, c.started);
        EXPECT_EQ(s.start_saver, c.start_saver) << c.idle << " " << c.threshold;
        EXPECT_EQ(s.started, c.started_after) << c.idle << " " << c.threshold;
    }
}

// Sends the store to a fresh directory through the test process's own environment, because
// ReadIdleSeconds and WriteIdleSeconds run in this process. DockProgramTest instead hands such
// variables to the programs it spawns.
class DockStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, and
        // home_ may copy it only after the call.
        char pattern[] = "/tmp/mandra-dock-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("MANDRA_HOME", home_.c_str(), 1);
        // The process id in the name keeps two test processes that run at the same time from
        // sharing one store.
        setenv("MANDRA_SHM", ("/mandra-dock-store-" + std::to_string(getpid())).c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home_); }
    std::string home_;
};

// Zero must survive as a value of its own: a reader that took a stored 0 for "nothing stored"
// would give kDefaultIdleSeconds back here.
TEST_F(DockStoreTest, TheIdleTimeIsASaverKeyValue) {
    EXPECT_EQ(ReadIdleSeconds(), kDefaultIdleSeconds) << "nothing stored";
    EXPECT_TRUE(WriteIdleSeconds(90));
    EXPECT_EQ(ReadIdleSeconds(), 90);
    EXPECT_TRUE(WriteIdleSeconds(0));
    EXPECT_EQ(ReadIdleSeconds(), 0);
    // Both ends of the range are tried, one below 0 and one above kLongestIdleSeconds. The 0
    // written before must still be there afterwards.
    EXPECT_FALSE(WriteIdleSeconds(-1));
    EXPECT_FALSE(WriteIdleSeconds(kLongestIdleSeconds + 1));
    EXPECT_EQ(ReadIdleSeconds(), 0) << "a refused value leaves the stored one";
}

// Blocks without running Qt's events. While a test offers a bus object of its own, pause_serving
// or wait_until must be used instead, or calls to that object stay unanswered.
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A file that does not exist reads as an empty string, which lets the tests poll the saver's notes
// before the first start has created them.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts newlines, so a last line without its newline does not count yet: "/s\n/c\n" gives 2,
// "/s\n/c" gives 1.
int CountLines(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A session bus of the test's own.
struct PrivateBus {
    // -1 stands for no process. stop() signals only a pid above 0, which matters because kill with
    // -1 would reach every process the user may signal.
    pid_t pid = -1;
    std::string address;

    // The daemon inherits the pipe's write end and is told its number, so it prints its address
    // there, ended by a newline. Failure is reported only through an address left empty, which
    // SetUp checks.
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> args = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--print-address=" + std::to_string(fds[1])};
        // These pointers lead into the strings of args, so args must stay unchanged until the
        // spawn is done. The closing null ends the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns its error instead of setting errno, and pid is not to be relied on
        // after a failure. Setting it to -1 skips the read loop and makes stop() do nothing.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go before reading. Otherwise a daemon that
        // dies early would bring no end of file, and the loop would sit out its whole timeout.
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        // Waits up to 10 seconds for each byte and stops at the newline, at end of file or on an
        // error. The newline itself is not added to the address.
        while (pid > 0 && poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            address += c;
        }
        close(fds[0]);
    }
    // Waits for the daemon to end, so no zombie is left, then forgets the pid so that a second
    // call does nothing.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

class DockProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps referring to argc and argv after its constructor returns, hence
        // the statics. One instance serves the whole process, and without it wait_until could not
        // deliver bus calls.
        static int argc = 1;
        static char name[] = "test_dock";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        ASSERT_NE(bin, nullptr);
        dock_ = std::string(bin) + "/mandra-dock";
        char pattern[] = "/tmp/mandra-dock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The server and the bus come up before anything is spawned, since environment() passes on
        // their display name and address.
        server_.start("800x600x24");
        ASSERT_FALSE(server_.display.empty()) << "Xvfb could not be started";
        bus_.start();
        ASSERT_FALSE(bus_.address.empty()) << "dbus-daemon could not be started";
        // Qt looks connections up by name within the process, and a name already in use would give
        // the old connection back. The counter sets the tests apart; connect_bus adds a number for
        // each connection within a test.
        connection_name_ = "test-" + std::to_string(getpid()) + "-" + std::to_string(++connections_);
        // The stand-in saver notes each start with its words.
        saver_ = dir_ + "/saver";
        started_ = dir_ + "/started";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it can be run. It appends one line per start, so a start with "/s" adds "/s\n".
        std::ofstream(saver_) << "#!/bin/sh\necho \"$@\" >> '" << started_ << "'\n";
        // Includes the execute permission, without which the launcher could not run the script.
        fs::permissions(saver_, fs::perms::owner_all);
        display_ = XOpenDisplay(server_.display.c_str());
        ASSERT_NE(display_, nullptr);
    }

    // Runs even when SetUp stopped at a failed ASSERT, so the pid and the display are tested
    // before use. The launcher goes first, while its X server and bus are still up.
    void TearDown() override {
        // The tests set dock_pid_ to -1 once they have waited for the end, because the number of a
        // reaped process may be given to another one.
        if (dock_pid_ > 0) {
            kill(dock_pid_, SIGKILL);
            waitpid(dock_pid_, nullptr, 0);
        }
        // Qt holds a named connection open until it is told to drop it; letting the
        // QDBusConnection object go out of scope is not enough.
        for (const std::string& name : bus_names_) QDBusConnection::disconnectFromBus(QString::fromStdString(name));
        // Has to come before the server stops: Xlib's default handler ends the whole process when
        // a connection in use breaks.
        if (display_ != nullptr) XCloseDisplay(display_);
        bus_.stop();
        server_.stop();
        if (const char* keep = std::getenv("MANDRA_SCREENSHOT_DIR")) {
            for (const auto& e : fs::directory_iterator(dir_)) {
                if (e.path().extension() == ".png") {
                    fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing);
                }
            }
        }
        fs::remove_all(dir_);
    }

    // Copies the test's own environment without the variables that would tie a program to the real
    // desktop, then adds the private ones. "MANDRA_" drops every variable that begins so, while
    // "DISPLAY=" with its equals sign drops only that one.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            for (const char* drop : {"DISPLAY=", "MANDRA_", "DBUS_SESSION_BUS_ADDRESS=", "QT_QPA_PLATFORM=", "XDG_CURRENT_DESKTOP="}) {
                // rfind with position 0 matches only at the start of the string. The goto leaves
                // the inner loop and skips the push_back in one go, which a continue here could
                // not do.
                if (v.rfind(drop, 0) == 0) goto skip;
            }
            env.push_back(v);
        skip:;
        }
        env.push_back("DISPLAY=" + server_.display);
        // Every program a test starts gets the same MANDRA_HOME and MANDRA_SHM, so a "--set-idle"
        // run and the launcher work on the same store.
        env.push_back("MANDRA_HOME=" + dir_);
        env.push_back("MANDRA_SHM=/mandra-dock-" + std::to_string(getpid()));
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address);
        env.push_back("QT_QPA_PLATFORM=xcb");
        return env;
    }

    // Returns the child's pid, or -1 if it could not be started. The strings are copied because
    // argv and envp need writable characters; the copies need to last only until posix_spawnp
    // returns. Names without a slash, such as "xdotool", are looked up in PATH.
    pid_t spawn(const std::vector<std::string>& args) {
        std::vector<std::string> a = args, env = environment();
        std::vector<char*> argv, envp;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Error output of every spawned program is appended to one file, which the failure
        // messages of several ASSERTs print.
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/dock.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits without a time limit, so it suits only programs that end by themselves. A program that
    // did not start and one ended by a signal both give -1.
    int run(const std::vector<std::string>& args) {
        const pid_t pid = spawn(args);
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The exit status once the process has ended within the time, else -1.
    static int wait_exit(pid_t pid, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            int status = 0;
            // A process ended by a signal gives 128 plus the signal's number, as a shell reports
            // it: SIGKILL gives 137. An expected 0 therefore accepts only a normal exit.
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            SleepMs(20);
        } while (Clock::now() < end);
        return -1;
    }

    // Waits, serving the test's own bus objects meanwhile.
    static bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            if (condition()) return true;
            // Bus calls to an object the test has registered are answered here, in this thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            SleepMs(20);
        } while (Clock::now() < end);
        // One last look, for a condition that came true during the final sleep.
        return condition();
    }
    // The condition stays false, so this lasts the full time. It is for showing that something
    // does not happen while bus calls still get their answers.
    static void pause_serving(int ms) { wait_until([] { return false; }, ms); }

    // The idle time is stored before the launcher is spawned, so it is already there when the
    // launcher comes up. Returns once the window is viewable and has had time to paint.
    void start_dock(int idle_seconds) {
        ASSERT_EQ(run({dock_, "--set-idle", std::to_string(idle_seconds)}), 0);
        dock_pid_ = spawn({dock_, "--saver", saver_, "--window"});
        ASSERT_GT(dock_pid_, 0);
        ASSERT_TRUE(wait_until([&] { return dock_window() != 0; }, 10000)) << ReadText(dir_ + "/dock.log");
        // Shown, laid out, and its first paint behind it before anything is clicked.
        ASSERT_TRUE(wait_until([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(display_, dock_window(), &a) != 0 && a.map_state == IsViewable && a.height > 100;
        }, 10000));
        SleepMs(300);
    }

    // The launcher's window: a top-level window titled and of class "SS Dock v3.0".
    Window dock_window() {
        // Looks only at the root's direct children. That is enough because the fixture starts no
        // window manager, which could wrap top-level windows in frames of its own. 0 means not
        // found.
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(display_, root, &root, &parent, &children, &n) == 0) return 0;
        for (unsigned int i = 0; i < n && found == 0; ++i) {
            char* title = nullptr;
            XClassHint hint{};
            const bool titled = XFetchName(display_, children[i], &title) != 0 && title != nullptr &&
                                std::string(title) == "SS Dock v3.0";
            if (title != nullptr) XFree(title);
            if (titled && XGetClassHint(display_, children[i], &hint) != 0) {
                // Only the class has to match, not the instance name. Xlib allocates the two
                // strings separately, so each is freed by itself.
                if (hint.res_class != nullptr && std::string(hint.res_class) == "SS Dock v3.0") found = children[i];
                if (hint.res_name != nullptr) XFree(hint.res_name);
                if (hint.res_class != nullptr) XFree(hint.res_class);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // The result of the run is not looked at, so a test that needs the picture must check the
    // file. TearDown copies it out when MANDRA_SCREENSHOT_DIR is set.
    std::string screenshot(const std::string& name) {
        const std::string png = dir_ + "/dock-" + name + ".png";
        run({"import", "-window", "root", png});
        return png;
    }

    // Input as the user gives it: the server's idle time starts again.
    void move_pointer(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }

    QDBusConnection connect_bus() {
        // The number of names so far makes the new one unique. The name is kept for TearDown, and
        // bus_names_.back() is the newest connection.
        const std::string name = connection_name_ + "-" + std::to_string(bus_names_.size());
        bus_names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(bus_.address), QString::fromStdString(name));
    }

    static bool owned_by_someone(QDBusConnection& bus) {
        return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver")).value();
    }

    static inline int connections_ = 0;
    PrivateXServer server_;
    PrivateBus bus_;
    ::Display* display_ = nullptr;
    std::string dock_, dir_, saver_, started_, connection_name_;
    std::vector<std::string> bus_names_;
    pid_t dock_pid_ = -1;
};

TEST_F(DockProgramTest, StartsTheSaverOncePerIdleStretchAndQuits) {
    start_dock(1);
    ASSERT_TRUE(wait_until([&] { return CountLines(started_) >= 1; }, 8000)) << ReadText(dir_ + "/dock.log");
    EXPECT_EQ(ReadText(started_), "/s\n");
    // Twice the idle time with no input, so a watch that forgot its first start would have started
    // the saver again by now.
    SleepMs(2000);
    EXPECT_EQ(CountLines(started_), 1) << "a second start within the same idle stretch";
    move_pointer(400, 300);
    ASSERT_TRUE(wait_until([&] { return CountLines(started_) >= 2; }, 8000)) << "no start after the user came back";

    const Window w = dock_window();
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(display_, w, &a), 0);
    EXPECT_GT(a.width, 100);
    EXPECT_EQ(a.map_state, IsViewable);
    const std::string png = screenshot("window");
    EXPECT_TRUE(fs::exists(png));

    // "Quit" is the window's last button.
    int x = 0, y = 0;
    Window child = 0;
    // xdotool wants screen coordinates, so the window's corner is translated to the root first.
    // For a window at (100, 50) sized 200 x 160 the click then lands at (200, 188).
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    run({"xdotool", "mousemove", std::to_string(x + a.width / 2), std::to_string(y + a.height - 22), "click", "1"});
    EXPECT_EQ(wait_exit(dock_pid_, 5000), 0) << "\"Quit\" did not end the launcher";
    dock_pid_ = -1;
}

TEST_F(DockProgramTest, ItsButtonsStartTheSaverAndTheSettingsAndACloseRequestEndsIt) {
    // With idle time 0 the watch is off, so each line in the notes comes from a click.
    start_dock(0);
    const Window w = dock_window();
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(display_, w, &a), 0);
    // The buttons from the bottom: "Quit", "Idle time...", "Configure", "Start saver now".
    auto click_button = [&](int from_bottom) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        // The buttons are taken to be 28 pixels apart, the lowest 22 above the edge: 3 from the
        // bottom clicks 22 + 84 = 106 pixels up, 2 clicks 78 up.
        run({"xdotool", "mousemove", std::to_string(x + a.width / 2), std::to_string(y + a.height - 22 - 28 * from_bottom),
             "click", "1"});
    };
    click_button(3);
    ASSERT_TRUE(wait_until([&] { return CountLines(started_) == 1; }, 5000));
    click_button(2);
    ASSERT_TRUE(wait_until([&] { return CountLines(started_) == 2; }, 5000));
    EXPECT_EQ(ReadText(started_), "/s\n/c\n");

    XEvent e{};
    // The close request a window manager would send: a WM_PROTOCOLS message with WM_DELETE_WINDOW
    // as its first value. Format 32 is what makes data.l the part that is sent.
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    // XSendEvent only queues the message. Nothing after it talks to the X server on this
    // connection, so without the flush wait_exit would wait for nothing.
    XFlush(display_);
    EXPECT_EQ(wait_exit(dock_pid_, 5000), 0);
    dock_pid_ = -1;
    EXPECT_EQ(CountLines(started_), 2) << "idle time 0 starts nothing by itself";
}

// With a tray the window stays hidden, yet setup and the uninstaller still find it and close it.
TEST_F(DockProgramTest, InTheTrayItsHiddenWindowIsFoundAndClosed) {
    // For a program looking for one, a tray is whoever owns the selection "_NET_SYSTEM_TRAY_S0",
    // the S0 being screen 0. An unmapped 1 x 1 window is enough to hold it.
    const Window tray = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
    // Waits until the server has handled the selection, so the launcher cannot look for a tray
    // before there is one.
    XSync(display_, False);
    ASSERT_EQ(run({dock_, "--set-idle", "0"}), 0);
    // Spawned directly, without "--window": start_dock would wait for a viewable window, and here
    // it must stay unmapped. XQueryTree lists unmapped windows too, so dock_window still finds it.
    dock_pid_ = spawn({dock_, "--saver", saver_});
    ASSERT_GT(dock_pid_, 0);
    ASSERT_TRUE(wait_until([&] { return dock_window() != 0; }, 10000)) << ReadText(dir_ + "/dock.log");
    const Window w = dock_window();
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(display_, w, &a), 0);
    EXPECT_NE(a.map_state, IsViewable) << "the window shows although a tray is there";
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
    EXPECT_EQ(wait_exit(dock_pid_, 5000), 0) << ReadText(dir_ + "/dock.log");
    dock_pid_ = -1;
    XDestroyWindow(display_, tray);
}

TEST_F(DockProgramTest, InhibitRequestsOnTheBusHoldTheSaverOff) {
    QDBusConnection player = connect_bus();
    ASSERT_TRUE(player.isConnected());
    start_dock(0);  // the watch starts only once the player holds it off
    ASSERT_TRUE(wait_until([&] { return owned_by_someone(player); }, 8000)) << "the launcher offers no screen-saver service";
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), player);
    const QDBusReply<uint> cookie = saver.call(QStringLiteral("Inhibit"), QStringLiteral("test player"), QStringLiteral("a film"));
    ASSERT_TRUE(cookie.isValid()) << cookie.error().message().toStdString();
    // Switches the watch to one second while the launcher is running and the hold is in place. The
    // pointer move then begins a new stretch, and 3 seconds are well past the limit.
    ASSERT_EQ(run({dock_, "--set-idle", "1"}), 0);
    move_pointer(10, 10);
    SleepMs(3000);
    EXPECT_EQ(CountLines(started_), 0) << "started while a program held it off";
    screenshot("held-off");

    // Another program cannot take the player's request back.
    QDBusConnection other = connect_bus();
    // The same cookie, sent from another connection: knowing the number must not be enough to end
    // the hold. The idle time is already past the limit, so a lost hold would show as a start
    // within the next 1.5 seconds.
    QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                   QStringLiteral("org.freedesktop.ScreenSaver"), other)
        .call(QStringLiteral("UnInhibit"), cookie.value());
    SleepMs(1500);
    EXPECT_EQ(CountLines(started_), 0);

    saver.call(QStringLiteral("UnInhibit"), cookie.value());
    EXPECT_TRUE(wait_until([&] { return CountLines(started_) == 1; }, 5000)) << "the end of the hold started nothing";

    // A program that leaves the bus leaves no hold behind.
    {
        // This request goes to the shorter path "/ScreenSaver", so both paths are exercised. When
        // the object leaves the scope, Qt keeps the named connection, and with it the hold, until
        // disconnectFromBus.
        QDBusConnection leaving = connect_bus();
        const QDBusReply<uint> second =
            QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), leaving)
                .call(QStringLiteral("Inhibit"), QStringLiteral("browser"), QStringLiteral("video"));
        ASSERT_TRUE(second.isValid());
    }
    // The current stretch has already had its start, so a new one is needed before a further start
    // could happen at all.
    move_pointer(20, 20);
    SleepMs(2500);
    EXPECT_EQ(CountLines(started_), 1);
    QDBusConnection::disconnectFromBus(QString::fromStdString(bus_names_.back()));
    EXPECT_TRUE(wait_until([&] { return CountLines(started_) == 2; }, 5000));
}

TEST_F(DockProgramTest, TheDesktopsOwnServiceIsAsked) {
    QDBusConnection desktop = connect_bus();
    FakeDesktopSaver fake;
    // The object is in place before the name is claimed, so whoever sees the name finds something
    // to call.
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    start_dock(1);
    move_pointer(30, 30);
    // Not SleepMs: the launcher's questions reach the fake only while this process runs its
    // events.
    pause_serving(3500);
    EXPECT_EQ(CountLines(started_), 0) << "started while the desktop's saver was active";
    // No input follows, so the start has to come in the same idle stretch, once the desktop's
    // saver reports that it is no longer active.
    fake.active = false;
    EXPECT_TRUE(wait_until([&] { return CountLines(started_) == 1; }, 5000));
}

}  // namespace
}  // namespace mandra

