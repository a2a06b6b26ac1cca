/*
 * Puts a picture on the desktop in up to two attempts. SetWallpaper works out the desktop
 * environment and hands the picture to its tools, through the argument lists of WallpaperCommands
 * or through SetXfceWallpaper, with RunProgram starting each tool. If that fails or no environment
 * is recognised, SetRootWindowBackground decodes the bitmap and paints it into an X pixmap that
 * outlives its connection. The registry values are read before anything changes, so that a call
 * without keep can write them back.
 */
#include "host/wallpaper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/capture.h"
#include "platform/registry_store.h"
#include "store/saver_key.h"

// Passed to the started programs, which need the session's variables, such as the message bus
// address, to reach the user's desktop.
extern char** environ;

namespace mandra {

namespace {

constexpr uint32_t kTileValueBytes = 2;      // at most 1 character
constexpr uint32_t kWallpaperValueBytes = 260;  // at most 259 characters
constexpr int kXfceStyleTiled = 2, kXfceStyleZoomed = 5;

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> Gsettings(const char* schema, const char* key, const std::string& value) {
    return {"gsettings", "set", schema, key, value};
}

// XFCE keeps one "last-image" per monitor and workspace; each gets the picture.
bool SetXfceWallpaper(const std::string& path, bool tiled) {
    std::string listing;
    // Without a listing the result is false, and SetWallpaper then turns to the root window.
    if (!RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-l"}, &listing)) return false;
    std::vector<std::string> images;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(start, end - start);
        if (EndsWith(line, "/last-image")) images.push_back(line);
        start = end + 1;
    }
    // With no such property listed yet, one default path is used; the -n option below lets
    // xfconf-query create it, and -t gives the type that creation needs.
    if (images.empty()) images.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
    bool any = false;
    const std::string style = std::to_string(tiled ? kXfceStyleTiled : kXfceStyleZoomed);
    for (const std::string& image : images) {
        if (RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-p", image, "-n", "-t", "string", "-s", path})) {
            any = true;
            // The style is a sibling property: ".../workspace0/last-image" becomes
            // ".../workspace0/image-style". Its result is not counted, since the picture is
            // already set by then.
            const std::string style_property =
                image.substr(0, image.size() - std::strlen("last-image")) + "image-style";
            RunProgram({"xfconf-query", "-c", "xfce4-desktop", "-p", style_property, "-n", "-t", "int", "-s", style});
        }
    }
    return any;
}

// The pixel of a TrueColor visual for 0x00RRGGBB.
unsigned long VisualPixel(const Visual* v, uint32_t rgb) {
    // Finds the position and width of the channel from its mask, which must be one unbroken run of
    // bits, and scales the 8-bit value to it. For the red mask 0xF800, shift is 11 and bits is 5,
    // so 0x80 becomes 0x80 >> 3 = 16 and lands at 0x8000. A 10-bit channel shifts left by 2
    // instead.
    auto place = [](unsigned long mask, uint32_t value8) -> unsigned long {
        // An empty mask has no set bit, so the search for the lowest one would never end.
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        int bits = 0;
        while (((mask >> (shift + bits)) & 1) != 0) ++bits;
        const unsigned long v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return (v << shift) & mask;
    };
    return place(v->red_mask, (rgb >> 16) & 0xFF) | place(v->green_mask, (rgb >> 8) & 0xFF) |
           place(v->blue_mask, rgb & 0xFF);
}

}  // namespace

WallpaperDesktop DetectDesktop(const char* current_desktop) {
    if (current_desktop == nullptr) return WallpaperDesktop::RootWindow;
    const std::string all = current_desktop;
    size_t start = 0;
    // The test includes the end of the text, so an empty text is looked at once as an empty name,
    // matches nothing and gives RootWindow. "ubuntu:GNOME" stops at its first entry.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string name = all.substr(start, end - start);
        auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
        if (is("GNOME") || is("Unity") || is("ubuntu") || is("Budgie") || is("Pantheon"))
            return WallpaperDesktop::Gnome;
        if (is("X-Cinnamon") || is("Cinnamon")) return WallpaperDesktop::Cinnamon;
        if (is("MATE")) return WallpaperDesktop::Mate;
        if (is("KDE")) return WallpaperDesktop::Plasma;
        if (is("XFCE")) return WallpaperDesktop::Xfce;
        start = end + 1;
    }
    return WallpaperDesktop::RootWindow;
}

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string ScriptString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::vector<std::vector<std::string>> WallpaperCommands(WallpaperDesktop desktop, const std::string& path, bool tiled) {
    const std::string uri = FileUri(path);
    const std::string options = tiled ? "wallpaper" : "zoom";
    switch (desktop) {
        case WallpaperDesktop::Gnome:
            // The order matters, because SetWallpaper judges success by the first command. The
            // dark variant comes last since a GNOME without that key refuses it, and that refusal
            // must not count as a failure.
            return {Gsettings("org.gnome.desktop.background", "picture-uri", uri),
                    Gsettings("org.gnome.desktop.background", "picture-options", options),
                    Gsettings("org.gnome.desktop.background", "picture-uri-dark", uri)};
        case WallpaperDesktop::Cinnamon:
            return {Gsettings("org.cinnamon.desktop.background", "picture-uri", uri),
                    Gsettings("org.cinnamon.desktop.background", "picture-options", options)};
        case WallpaperDesktop::Mate:
            // MATE's key takes a plain file name, not a URI.
            return {Gsettings("org.mate.background", "picture-filename", path),
                    Gsettings("org.mate.background", "picture-options", options)};
        case WallpaperDesktop::Plasma: {
            // FillMode 6 tiles, 2 crops to fill.
            const std::string script =
                "for (const d of desktops()) { d.wallpaperPlugin = 'org.kde.image'; "
                "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General']; "
                "d.writeConfig('Image', " + ScriptString(uri) + "); d.writeConfig('FillMode', " +
                std::string(tiled ? "6" : "2") + "); }";
            // These are alternatives, not steps: SetWallpaper stops at the first that succeeds, so
            // the shell script runs when the dedicated tool is absent or fails.
            return {{"plasma-apply-wallpaperimage", path},
                    {"qdbus", "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell.evaluateScript", script}};
        }
        case WallpaperDesktop::Xfce:
        case WallpaperDesktop::RootWindow:
            return {};
    }
    return {};
}

// Blocks until the program ends. Output is appended to *out, which is not cleared first, and may
// hold text even when the result is false.
bool RunProgram(const std::vector<std::string>& args, std::string* out) {
    if (args.empty()) return false;
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn;
    // posix_spawnp does not write through them.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (out != nullptr && pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input keeps a tool from waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out != nullptr) {
        // The parent's write end has to go before reading starts. While it is open, read would
        // never report the end of the output and the loop would hang.
        close(pipe_fds[1]);
        if (spawned == 0) {
            // The output is drained before waitpid: a program that fills the pipe blocks until
            // someone reads, so waiting first could block both sides.
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    out->append(buffer, static_cast<size_t>(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
        }
        close(pipe_fds[0]);
    }
    if (spawned != 0) return false;
    int status = 0;
    // Collects the program so that no zombie remains, and retries when a signal interrupts. The
    // process must not ignore SIGCHLD, or the exit status is lost and the result is false.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A program ended by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SetRootWindowBackground(const std::string& bitmap_path, bool tiled, std::string* error) {
    std::ifstream file(bitmap_path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, and DecodeBitmapFile decides on that.
    // The error pointer must be valid, as the failures below write to it unchecked.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CapturePicture picture;
    if (!DecodeBitmapFile(bytes, &picture, error)) return false;
    // A connection of its own is needed, because the permanent close-down mode set at the end
    // covers everything the connection created.
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        *error = "no display server";
        return false;
    }
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    // VisualPixel builds pixels from the colour masks, which palette visuals do not have.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        XCloseDisplay(dpy);
        *error = "the root window's visual is not a true-colour one";
        return false;
    }
    // A tiled pixmap has the picture's size and the X server repeats it; otherwise it covers the
    // whole screen. A 640 x 480 picture on 1920 x 1080 starts at (640, 300). One 2560 wide gets ox
    // = -320, so its middle part shows.
    const int pw = tiled ? picture.width : DisplayWidth(dpy, screen);
    const int ph = tiled ? picture.height : DisplayHeight(dpy, screen);
    const int ox = tiled ? 0 : (pw - picture.width) / 2, oy = tiled ? 0 : (ph - picture.height) / 2;
    XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(pw), static_cast<unsigned>(ph), 32, 0);
    if (image == nullptr) {
        XCloseDisplay(dpy);
        *error = "cannot make the picture";
        return false;
    }
    // Allocated after XCreateImage, which works out the padded row length, and from the C heap,
    // because XDestroyImage releases the data with free.
    image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(ph)));
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const int sx = x - ox, sy = y - oy;
            uint32_t rgb = 0;
            if (sx >= 0 && sy >= 0 && sx < picture.width && sy < picture.height) {
                const size_t at = static_cast<size_t>(sy) * picture.width + sx;
                // 8-bit pictures store palette indices, the others store colours directly. Pixels
                // outside the picture keep 0, black.
                rgb = picture.bits == 8 ? picture.table[picture.entries[at]] : picture.rgb[at];
            }
            XPutPixel(image, x, y, VisualPixel(visual, rgb));
        }
    }
    // The background stays after this connection closes: the pixmap is kept for good, and the
    // one an earlier setter kept that way is let go.
    XGrabServer(dpy);
    // The server is grabbed until XUngrabServer, so no other client can replace the properties
    // between reading the old pixmap and storing the new one.
    const Atom root_pmap = XInternAtom(dpy, "_XROOTPMAP_ID", False);
    const Atom esetroot_pmap = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
    auto read_pixmap = [&](Atom property) -> Pixmap {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Pixmap p = None;
        if (XGetWindowProperty(dpy, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_PIXMAP && format == 32 && count == 1 && data != nullptr) {
            // Xlib delivers format-32 data as an array of longs, the size of a Pixmap, so the
            // value can be read in place.
            p = *reinterpret_cast<Pixmap*>(data);
        }
        if (data != nullptr) XFree(data);
        return p;
    };
    const Pixmap old_root = read_pixmap(root_pmap);
    const Pixmap old_eset = read_pixmap(esetroot_pmap);
    // Killing the client that owns the pixmap frees what a finished setter left behind. Both
    // properties must name the same pixmap; a lone or differing one could belong to a program
    // still running, which this would disconnect.
    if (old_root != None && old_root == old_eset) XKillClient(dpy, old_root);
    const Pixmap pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(pw), static_cast<unsigned>(ph),
                                        static_cast<unsigned>(depth));
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(pw), static_cast<unsigned>(ph));
    XFreeGC(dpy, gc);
    // The server has its own copy in the pixmap, so the image and its buffer can go.
    XDestroyImage(image);
    XChangeProperty(dpy, root, root_pmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XChangeProperty(dpy, root, esetroot_pmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    // Setting the background does not repaint; clearing the window makes it visible.
    XClearWindow(dpy, root);
    XUngrabServer(dpy);
    // Must come before the close, which would otherwise free the pixmap and leave both properties
    // naming a dead one.
    XSetCloseDownMode(dpy, RetainPermanent);
    XCloseDisplay(dpy);
    return true;
}

bool SetWallpaper(const std::string& path, bool keep, bool tiled) {
    char old_tile[kTileValueBytes] = {};
    char old_wallpaper[kWallpaperValueBytes] = {};
    const bool had_tile =
        ReadRegString(kHiveCurrentUser, kDesktopKeyPath, "TileWallpaper", old_tile, sizeof old_tile) != 0;
    const bool had_wallpaper =
        ReadRegString(kHiveCurrentUser, kDesktopKeyPath, "Wallpaper", old_wallpaper, sizeof old_wallpaper) != 0;
    WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "TileWallpaper", tiled ? "1" : "0");

    const WallpaperDesktop desktop = DetectDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    bool done = false;
    if (desktop == WallpaperDesktop::Xfce) {
        done = SetXfceWallpaper(path, tiled);
    } else if (desktop == WallpaperDesktop::Plasma) {
        for (const auto& command : WallpaperCommands(desktop, path, tiled)) {
            // The assignment is meant: done keeps the result of the last command tried.
            if ((done = RunProgram(command))) break;
        }
    } else if (desktop != WallpaperDesktop::RootWindow) {
        const auto commands = WallpaperCommands(desktop, path, tiled);
        // The list is never empty here, because XFCE and the root window, which get empty ones,
        // are excluded above. Later commands refine the setting, and their results are ignored.
        done = RunProgram(commands.front());
        for (size_t i = 1; done && i < commands.size(); ++i) RunProgram(commands[i]);
    }
    // Reached with an unknown desktop and also when a known one's tools failed. The error text is
    // dropped; the caller gets just the result.
    if (!done) {
        std::string error;
        done = SetRootWindowBackground(path, tiled, &error);
    }
    // As the system's own setting does, the profile names the picture.
    if (done) WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "Wallpaper", path);
    // This puts back the stored values, not the picture on the desktop. A value that could not be
    // read is not written, as its buffer holds nothing from the store.
    if (!keep) {
        if (had_tile) WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "TileWallpaper", old_tile);
        if (had_wallpaper) WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "Wallpaper", old_wallpaper);
    }
    return done;
}

}  // namespace mandra
