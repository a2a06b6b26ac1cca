// The icon handler: which icons files get, the class server's rules, registration in the store
// and on the desktop, the thumbnail program, and the media-key hook on a private session bus.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auraicon/auraicon.h"
#include "auraicon/desktop_entries.h"
#include "auraicon/icon_files.h"
#include "auraicon/own_icons.h"
#include "auraicon/self_registration.h"
#include "auraicon/shell_hook.h"
#include "sound/companion_player.h"
#include "sound/player_bus.h"
#include "store/saver_key.h"

// POSIX leaves this declaration to the program. RunProgram hands it to the child, which so sees
// the MANDRA_HOME of the running test.
extern char** environ;

using namespace mandra;
namespace fs = std::filesystem;

namespace {

// A fresh home folder and shared memory name for one test, passed to the code under test through
// environment variables. These belong to the whole process, so only one instance may live at a
// time: the destructor of a second one would unset the variables under the first.
class PrivateHome {
public:
    PrivateHome() {
        // The process id keeps test programs that run side by side apart, the counter the tests
        // within one program.
        static int counter = 0;
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(counter++);
        shm_ = "/mandra-auraicon-test-" + id;
        home_ = fs::temp_directory_path() / ("mandra-auraicon-home-" + id);
        fs::create_directories(home_);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", shm_.c_str(), 1);
    }
    ~PrivateHome() {
        // A named shared memory object outlives the process, so it has to be unlinked here. In
        // tests that never made one the call fails, and that result is ignored.
        shm_unlink((shm_ + ".hook").c_str());
        // The overload with an error code does not throw for a file system error, which a
        // destructor must not let out.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
        unsetenv("MANDRA_HOME");
        unsetenv("MANDRA_SHM");
    }
    const fs::path& path() const { return home_; }

private:
    std::string shm_;
    fs::path home_;
};

void SetClassString(const std::string& key, const char* name, const std::string& text) {
    // ASSERT returns from this helper only: a failed write marks the test as failed, but the test
    // itself goes on.
    ASSERT_EQ(WriteRegString(kHiveClassesRoot, key, name, text), 1) << key;
}
// A value that is missing and one that is empty both come back as "".
std::string ClassString(const std::string& key, const char* name = "") {
    char buffer[1024];
    return ReadRegString(kHiveClassesRoot, key, name, buffer, sizeof buffer - 1) == 1 ? std::string(buffer) : "";
}

// Reads in binary, so picture bytes and line ends stay as they are. A file that cannot be opened
// gives "", which makes a search for expected text fail instead of stopping the test.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A single-colour square icon entry of the bitmap kind: 32 bits a pixel with its mask.
std::string BitmapEntry(int side, uint32_t bgra) {
    std::string out;
    // Both writers put the low byte first, as the format wants, whatever the byte order of the
    // machine.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(static_cast<char>(v)); out.push_back(static_cast<char>(v >> 8)); };
    put32(40);
    put32(side);
    // The height field counts the rows of the colours and of the mask together, hence twice the
    // side.
    put32(2 * side);
    put16(1);
    put16(32);
    // Six zero words complete the header: 4 + 4 + 4 + 2 + 2 + 24 = 40 bytes, the size announced in
    // its first field.
    for (int i = 0; i < 6; ++i) put32(0);
    // With the low byte first, 0xFF0000FF is stored as FF 00 00 FF, that is blue, green, red,
    // alpha: an opaque blue.
    for (int i = 0; i < side * side; ++i) put32(bgra);
    // The mask has one bit a pixel, and each row is padded to a multiple of 32 bits. For side 48
    // that is (48 + 31) / 32 = 2 words or 8 bytes a row, 384 bytes in all.
    out.append(static_cast<size_t>(((side + 31) / 32) * 4 * side), '\0');
    return out;
}

// An ".ico" file with one entry per (side, colour).
void WriteIco(const fs::path& path, const std::vector<std::pair<int, uint32_t>>& entries) {
    // The directory and the pictures grow side by side in one pass and are joined at the end, so
    // each directory entry can state the size and place of its picture at once.
    std::string header, images;
    auto put16 = [](std::string& s, uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
    auto put32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
    put16(header, 0);
    put16(header, 1);
    put16(header, static_cast<uint16_t>(entries.size()));
    // The first picture follows the 6 byte header and one 16 byte entry for each icon; with three
    // icons it starts at byte 54. Every round then moves the offset on by the size of the picture
    // just added.
    size_t offset = 6 + 16 * entries.size();
    for (const auto& [side, colour] : entries) {
        const std::string image = BitmapEntry(side, colour);
        // The side has one byte here, so sides up to 255 are stored as they are.
        header.push_back(static_cast<char>(side));
        header.push_back(static_cast<char>(side));
        header.push_back(0);
        header.push_back(0);
        put16(header, 1);
        put16(header, 32);
        put32(header, static_cast<uint32_t>(image.size()));
        put32(header, static_cast<uint32_t>(offset));
        offset += image.size();
        images += image;
    }
    std::ofstream(path, std::ios::binary) << header << images;
}

// The centre pixel as 0xRRGGBBAA.
uint32_t Centre(const IconImage& icon) {
    // Rows follow each other without padding, four bytes a pixel. In a 32 by 32 icon the centre is
    // pixel 16 * 32 + 16 = 528, at byte 2112. The image must not be empty.
    const uint8_t* p = icon.rgba.data() + ((icon.height / 2) * icon.width + icon.width / 2) * 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Icons {
    IconImage large, small;
};

// Through the exports, as the shell and the thumbnailer ask.
Icons ExtractThroughObject(const std::string& file_name, uint32_t size) {
    Icons icons;
    ClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(&kIconHandlerClassId, &kIID_IClassFactory, reinterpret_cast<void**>(&factory)), kS_OK);
    if (factory == nullptr) return icons;
    ExtractIcon* extract = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IExtractIconA, reinterpret_cast<void**>(&extract)), kS_OK);
    // The icon object must live on without its factory, so the factory is released before the
    // object is used.
    factory->Release();
    if (extract == nullptr) return icons;
    PersistFile* file = nullptr;
    // The file name reaches the object only through Load; Extract below gets an empty string. Load
    // therefore has to come first.
    EXPECT_EQ(extract->QueryInterface(kIID_IPersistFile, reinterpret_cast<void**>(&file)), kS_OK);
    EXPECT_EQ(file->Load(file_name.c_str(), 0), kS_OK);
    file->Release();
    EXPECT_EQ(extract->Extract("", 0, &icons.large, &icons.small, size), kS_OK);
    extract->Release();
    return icons;
}

// Compares every byte, so a scaled or redrawn picture that merely looks alike does not pass.
bool SameIcon(const IconImage& a, const IconImage& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

TEST(AuraIconExtract, TypeComesFromTheLowerCasedNameInItsTestOrder) {
    PrivateHome home;
    struct Case { const char* name; int32_t icon; };
    // None of these files is created: the name alone decides. Upper case must not matter,
    // "mix.mp3.wav" holds two known endings and must come out as the wave type, and an empty name
    // gets the icon for other files.
    const Case cases[] = {
        {"SONG.MP3", kIconMp3},          {"/music/a.wav", kIconWav},   {"Radio.Pls", kIconPls},
        {"list.m3u", kIconM3u},          {"notes.txt", kIconOther},    {"mix.mp3.wav", kIconWav},
        {"", kIconOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size packs two numbers: the low 16 bits ask for the large icon, the high 16 bits for
        // the small one, here 48 and 24.
        const Icons icons = ExtractThroughObject(c.name, 48 | (24u << 16));
        EXPECT_TRUE(SameIcon(icons.large, DrawOwnIcon(c.icon, 48)));
        EXPECT_TRUE(SameIcon(icons.small, DrawOwnIcon(c.icon, 24)));
    }
}

TEST(AuraIconExtract, IconConfigurationOfTheType) {
    PrivateHome home;
    const fs::path ico = home.path() / "Player Icons.ICO";
    WriteIco(ico, {{16, 0xFF0000FF}, {32, 0xFF00FF00}, {48, 0xFFFF0000}});  // 16 blue, 32 green, 48 red
    const fs::path damaged = home.path() / "damaged.ico";
    // The first 8 bytes announce one 32 by 32 icon, and the 30 bytes of 0xFF are long enough to
    // complete its entry. The directory can thus be read, but its size and offset fields point far
    // outside the 38 byte file. The explicit length 8 is needed because the text contains zero
    // bytes.
    std::ofstream(damaged, std::ios::binary) << std::string("\0\0\1\0\1\0\x20\x20", 8) << std::string(30, '\xff');
    const fs::path folder = home.path() / "icons";
    fs::create_directories(folder / "32x32");
    IconImage yellow;
    yellow.width = yellow.height = 8;
    yellow.rgba.assign(8 * 8 * 4, 0xFF);
    // All bytes start at 0xFF, so clearing each third byte, the blue one, leaves opaque yellow.
    // Cyan is made from it by clearing red and setting blue again.
    for (size_t i = 2; i < yellow.rgba.size(); i += 4) yellow.rgba[i] = 0;
    IconImage cyan = yellow;
    for (size_t i = 0; i < cyan.rgba.size(); i += 4) cyan.rgba[i] = 0, cyan.rgba[i + 2] = 0xFF;
    std::string error;
    // Two ways to find a picture in a folder: by number below a folder named for the size, and by
    // name directly in it. Both pictures are 8 by 8, so the widths of 32 and 16 expected below
    // also show that they are scaled.
    ASSERT_TRUE(WritePngFile((folder / "32x32" / "7.png").string(), yellow, &error)) << error;
    ASSERT_TRUE(WritePngFile((folder / "song.png").string(), cyan, &error)) << error;

    struct Case {
        const char* title;
        std::string file, resource_string;
        uint32_t resource_id;
        uint32_t large, small;  // centre pixels; 0 = the own ".mp3" icon
    };
    // In the fourth case the number 7 wins over the name: there is no 16 pixel "7.png", and the
    // small icon becomes the own one although "song.png" is there. The sixth case leads back to
    // that same "song.png", yet must be refused because its name steps out of the folder.
    const Case cases[] = {
        {"an .ICO file: its 32 and 16 pixel icons", ico.string(), "", 0, 0x00FF00FF, 0x0000FFFF},
        {"an empty File: the own icon", "", "", 0, 0, 0},
        {"a damaged .ico: the own icon", damaged.string(), "", 0, 0, 0},
        {"a folder, by number, sized; the small one missing", folder.string(), "song", 7, 0xFFFF00FF, 0},
        {"a folder, by name", folder.string(), "song", 0, 0x00FFFFFF, 0x00FFFFFF},
        {"a name that leaves the folder", folder.string(), "../icons/song", 0, 0, 0},
        {"a missing folder", (home.path() / "none").string(), "song", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Removes what the case before left, so each case sees only its own three values.
        DeleteKeyTree(kHiveClassesRoot, ".mp3");
        SetClassString(".mp3\\Auralith.Icon", "File", c.file);
        SetClassString(".mp3\\Auralith.Icon", "ResourceString", c.resource_string);
        ASSERT_EQ(WriteRegValue(kHiveClassesRoot, ".mp3\\Auralith.Icon", "ResourceID", kRegNumber, &c.resource_id, 4), 1);
        // Asks for 64 and 20 on purpose: configured icons still come back as 32 and 16, and only
        // the own icons follow the sizes asked for.
        const Icons icons = ExtractThroughObject("/music/Track One.mp3", 64 | (20u << 16));
        if (c.large != 0) {
            EXPECT_EQ(icons.large.width, 32);
            EXPECT_EQ(Centre(icons.large), c.large);
        } else {
            EXPECT_TRUE(SameIcon(icons.large, DrawOwnIcon(kIconMp3, 64)));
        }
        if (c.small != 0) {
            EXPECT_EQ(icons.small.width, 16);
            EXPECT_EQ(Centre(icons.small), c.small);
        } else {
            EXPECT_TRUE(SameIcon(icons.small, DrawOwnIcon(kIconMp3, 20)));
        }
    }
}

TEST(AuraIconIcoFile, PicksTheNearestEntryAndRefusesDamage) {
    PrivateHome home;
    const fs::path ico = home.path() / "sizes.ico";
    WriteIco(ico, {{16, 0xFF0000FF}, {48, 0xFFFF0000}});
    IconImage icon;
    std::string error;
    ASSERT_TRUE(ReadIcoFile(ico.string(), 32, &icon, &error)) << error;
    EXPECT_EQ(Centre(icon), 0xFF0000FFu);  // the larger red 48 scaled down, not the blue 16 scaled up
    // No entry reaches 64, so the largest one, the red 48, has to serve.
    ASSERT_TRUE(ReadIcoFile(ico.string(), 64, &icon, &error)) << error;
    EXPECT_EQ(Centre(icon), 0xFF0000FFu);
    ASSERT_TRUE(ReadIcoFile(ico.string(), 16, &icon, &error)) << error;
    EXPECT_EQ(Centre(icon), 0x0000FFFFu);

    // An entry kept as a PNG picture.
    IconImage green;
    green.width = green.height = 24;
    green.rgba.assign(24 * 24 * 4, 0xFF);
    // Clears red and blue in each pixel, which leaves opaque green.
    for (size_t i = 0; i < green.rgba.size(); i += 4) green.rgba[i] = 0, green.rgba[i + 2] = 0;
    std::string error_png;
    const fs::path png = home.path() / "entry.png";
    ASSERT_TRUE(WritePngFile(png.string(), green, &error_png)) << error_png;
    const std::string png_bytes = ReadText(png);
    // The 6 byte header and the first 8 bytes of its single entry: 24 by 24 (0x18), one plane, 32
    // bits. The loop adds the two fields still missing, the length of the picture and its offset,
    // 22 = 6 + 16.
    std::string with_png("\0\0\1\0\1\0\x18\x18\0\0\1\0\x20\0", 14);
    for (uint32_t v : {static_cast<uint32_t>(png_bytes.size()), 22u}) {
        for (int i = 0; i < 4; ++i) with_png.push_back(static_cast<char>(v >> (8 * i)));
    }
    with_png += png_bytes;
    ASSERT_TRUE(ReadIcoBytes(std::vector<uint8_t>(with_png.begin(), with_png.end()), 24, &icon, &error)) << error;
    EXPECT_EQ(Centre(icon), 0x00FF00FFu);

    std::string bytes = ReadText(ico);
    // The intact file has two entries, so its directory ends at byte 38. A cut at 20 falls inside
    // the directory; a cut at 48 keeps all of it but only 10 bytes of the first picture. In the
    // last case just the six header bytes are replaced.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"empty", ""},
        {"truncated directory", bytes.substr(0, 20)},
        {"entries outside the file", bytes.substr(0, 6 + 32 + 10)},
        {"not an icon", "GIF89a" + bytes.substr(6)},
    };
    for (const auto& [title, data] : damaged) {
        SCOPED_TRACE(title);
        EXPECT_FALSE(ReadIcoBytes(std::vector<uint8_t>(data.begin(), data.end()), 32, &icon, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(AuraIconServer, FactoryAndObjectRules) {
    PrivateHome home;
    // Starts from a pointer that is not null, so the check below shows that a failed request
    // clears it.
    void* object = reinterpret_cast<void*>(1);
    // Differs from the handler's own id in the last byte only, 2D in place of 2C, so a comparison
    // that stops early would be noticed.
    const Guid other = {0xBC77B1C7, 0xBE85, 0x11D1, {0x93, 0xF8, 0x00, 0xC0, 0x4F, 0xB9, 0xD9, 0x2D}};
    EXPECT_EQ(DllGetClassObject(&other, &kIID_IClassFactory, &object), kCLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // Nothing made by the library is alive yet. A reference that an earlier test in this process
    // failed to release would show up here.
    EXPECT_EQ(DllCanUnloadNow(), kS_OK);

    ClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(&kIconHandlerClassId, &kIID_IUnknown, reinterpret_cast<void**>(&factory)), kS_OK);
    // The class is known, but a factory does not itself offer the icon interface; that belongs to
    // the objects it creates.
    EXPECT_EQ(DllGetClassObject(&kIconHandlerClassId, &kIID_IExtractIconA, &object), kE_NOINTERFACE);
    // The factory held by this test is enough to keep the library loaded.
    EXPECT_EQ(DllCanUnloadNow(), kS_FALSE);
    EXPECT_EQ(factory->LockServer(true), kE_NOTIMPL);
    // Any outer object that is not null asks for aggregation and must be refused; the factory
    // merely serves as one at hand.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<Unknown*>(factory), kIID_IUnknown, &object),
              kCLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IClassFactory, &object), kE_NOINTERFACE);

    PersistFile* file = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IPersistFile, reinterpret_cast<void**>(&file)), kS_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), kS_FALSE);  // the icon object is still alive
    Guid class_id{};
    EXPECT_EQ(file->GetClassID(&class_id), kS_OK);
    EXPECT_EQ(class_id, kIconHandlerClassId);
    EXPECT_EQ(file->IsDirty(), kE_NOTIMPL);
    EXPECT_EQ(file->Save("x", true), kE_NOTIMPL);
    EXPECT_EQ(file->SaveCompleted("x"), kE_NOTIMPL);
    EXPECT_EQ(file->GetCurFile(nullptr), kE_NOTIMPL);
    ExtractIcon* extract = nullptr;
    // Both interfaces belong to one object with one lifetime: it has to survive the release of the
    // first pointer as long as the second is held.
    ASSERT_EQ(file->QueryInterface(kIID_IExtractIconA, reinterpret_cast<void**>(&extract)), kS_OK);
    file->Release();
    // The outputs start with values other than the expected ones, so each check proves that the
    // call wrote its result.
    char location[8] = "x";
    int32_t index = 5;
    uint32_t flags = 0;
    EXPECT_EQ(extract->GetIconLocation(0, location, sizeof location, &index, &flags), kS_OK);
    EXPECT_STREQ(location, "");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(flags, 26u);
    extract->Release();
    // The last reference is gone, so the library may be unloaded again.
    EXPECT_EQ(DllCanUnloadNow(), kS_OK);
    EXPECT_EQ(GuidText(kIconHandlerClassId), "{BC77B1C7-BE85-11D1-93F8-00C04FB9D92C}");
}

namespace {

struct AuraIconRegistration : ::testing::Test {
    // Members are built in this order, so home must stay first: it sets the environment before
    // CurrentDesktopFolders runs, and player is built from its path.
    PrivateHome home;
    std::string clsid = GuidText(kIconHandlerClassId);
    DesktopFolders desktop = CurrentDesktopFolders();
    fs::path player = home.path() / "bin" / "mandra-listen";

    void SetUp() override {
        fs::create_directories(player.parent_path());
        std::ofstream(player) << "#!/bin/sh\n";
        fs::permissions(player, fs::perms::owner_all);
        // Records the player in the store before each test; the application entry checked below
        // must name this very path in its Exec line.
        ASSERT_EQ(WriteRegString(kHiveLocalMachine, kPlayerMachineKey, "", player.string()), 1);
    }
};

}  // namespace

TEST_F(AuraIconRegistration, RegistersOwnedTypesAndLeavesOthersAlone) {
    // Four starting points: two types that belong to the player, one that belongs to another
    // program, and ".m3u", which has no extension key but a leftover class key.
    SetClassString(".mp3", "", "Auralith.mp3");
    SetClassString(".wav", "", "OtherRecorder.wav");
    SetClassString(".pls", "", "Auralith.pls");
    SetClassString("Auralith.m3u\\DefaultIcon", "", "Auralith.m3u,1");  // left by an older player
    ASSERT_EQ(DllRegisterServer(), kS_OK);

    EXPECT_EQ(ClassString("CLSID\\" + clsid), "Auralith Icon Handler Extension");
    EXPECT_EQ(ClassString("CLSID\\" + clsid + "\\InprocServer32"), LibraryPath());
    EXPECT_NE(LibraryPath().find("libauraicon.so"), std::string::npos);
    EXPECT_EQ(ClassString("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    for (const char* owned : {"mp3", "pls"}) {
        const std::string cls = std::string("Auralith.") + owned;
        EXPECT_EQ(ClassString(std::string(".") + owned), cls);
        EXPECT_EQ(ClassString(cls + "\\ShellEx\\IconHandler"), clsid);
        EXPECT_EQ(ClassString(cls + "\\DefaultIcon"), "%1");
    }
    EXPECT_EQ(ClassString(".wav"), "OtherRecorder.wav");
    // For a type that another program owns, not even an unused class key may be made.
    EXPECT_FALSE(KeyExists(kHiveClassesRoot, "Auralith.wav"));
    EXPECT_FALSE(KeyExists(kHiveClassesRoot, "Auralith.m3u\\DefaultIcon"));  // removal rule: "Auralith" in it
    char approval[128];
    EXPECT_EQ(ReadRegString(kHiveLocalMachine, kApprovalKey, clsid.c_str(), approval, sizeof approval - 1), 1);
    // This text differs from the class description checked above: "Context Menu" here, "Icon
    // Handler" there.
    EXPECT_STREQ(approval, "Auralith Context Menu Extension");

    // The desktop: thumbnails and the default application for the two owned types.
    const std::string thumbnailer = ReadText(ThumbnailerEntryPath(desktop));
    // Searching from the key name to the line end pins the whole list: a third type or another
    // order would fail.
    EXPECT_NE(thumbnailer.find("MimeType=audio/mpeg;audio/x-scpls;\n"), std::string::npos) << thumbnailer;
    EXPECT_NE(thumbnailer.find("mandra-thumbnail -s %s %i %o"), std::string::npos) << thumbnailer;
    const std::string defaults = ReadText(MimeAppsListPath(desktop));
    EXPECT_NE(defaults.find("audio/mpeg=mandra-listen.desktop;"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("audio/x-scpls=mandra-listen.desktop;"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("audio/x-wav"), std::string::npos) << defaults;
    EXPECT_NE(ReadText(PlayerEntryPath(desktop)).find("Exec=" + player.string() + " %F"), std::string::npos);
    EXPECT_TRUE(fs::exists(MimePackagePath(desktop)));
}

TEST_F(AuraIconRegistration, UnregisteringGivesTheTypesBack) {
    for (const char* ext : {".mp3", ".wav", ".pls", ".m3u"}) SetClassString(ext, "", std::string("Auralith") + ext);
    // A file stream does not create folders, so the list's folder has to be there first.
    fs::create_directories(desktop.config_home);
    // The list already holds an entry for another program, and for wave files the player ahead of
    // a second program. Only the player's own name may vanish from it.
    std::ofstream(MimeAppsListPath(desktop)) << "[Default Applications]\ntext/plain=editor.desktop;\n"
                                                "audio/x-wav=mandra-listen.desktop;recorder.desktop;\n";
    ASSERT_EQ(DllRegisterServer(), kS_OK);
    ASSERT_TRUE(fs::exists(ThumbnailerEntryPath(desktop)));
    ASSERT_EQ(DllUnregisterServer(), kS_OK);

    // Wave files go to "soundrec", while the other three types lose their extension keys
    // altogether.
    EXPECT_EQ(ClassString(".wav"), "soundrec");
    EXPECT_FALSE(KeyExists(kHiveClassesRoot, ".wav\\Auralith.Icon"));
    for (const char* ext : {".mp3", ".pls", ".m3u"}) EXPECT_FALSE(KeyExists(kHiveClassesRoot, ext)) << ext;
    EXPECT_TRUE(KeyExists(kHiveClassesRoot, "CLSID\\" + clsid));  // the class keys stay
    EXPECT_FALSE(fs::exists(ThumbnailerEntryPath(desktop)));
    EXPECT_FALSE(fs::exists(PlayerEntryPath(desktop)));
    // The whole file is compared, so lines that registering added for the other types must be gone
    // too, and the foreign entries must be left as they were.
    EXPECT_EQ(ReadText(MimeAppsListPath(desktop)),
              "[Default Applications]\ntext/plain=editor.desktop;\naudio/x-wav=recorder.desktop;\n");
}

TEST_F(AuraIconRegistration, AStoreThatCannotBeWrittenFailsWithTheClassError) {
    // SetUp has already written this file. A folder with something in it takes its place, and a
    // file cannot be renamed over such a folder, not even by root.
    const fs::path store = home.path() / "registry.reg";
    fs::remove(store);
    fs::create_directories(store / "in the way");  // the file cannot be replaced
    EXPECT_EQ(DllRegisterServer(), kSELFREG_E_CLASS);
    // When the class keys cannot be written, no thumbnailer entry may be left on the desktop
    // either.
    EXPECT_FALSE(fs::exists(ThumbnailerEntryPath(desktop)));
    fs::remove_all(store);
}

TEST(AuraIconDesktop, ExecWordsReadBackUnchanged) {
    // The words hold characters with a meaning in one of the three layers a launcher undoes: the
    // key file, the field codes and the shell quoting. The test undoes them in that order, so an
    // escape missing in any layer changes the word.
    for (const std::string word : {"/usr/bin/mandra-listen", "/home/a b/bin/mandra-listen", "/x/\"q\"/$HOME/`p`",
                                   "/x/back\\slash/100%/p;q#r"}) {
        SCOPED_TRACE(word);
        const std::string text = "[Desktop Entry]\nExec=" + ExecWord(word) + " %F\n";
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr));
        // Reading the string undoes the escapes of the key file, such as doubled backslashes.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(exec, nullptr);
        std::string line = exec;
        g_free(exec);
        g_key_file_free(file);
        std::string expanded;  // the field codes: %% is a percent sign, %F the files (none here)
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%' && i + 1 < line.size()) {
                // Steps over the letter after the percent sign in either case: "100%%" becomes
                // "100%", and "%F" leaves nothing.
                if (line[++i] == '%') expanded += '%';
            } else {
                expanded += line[i];
            }
        }
        gchar** argv = nullptr;
        gint argc = 0;
        ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) << expanded;
        // The word must stay one argument in spite of its spaces; the blank left in front of the
        // removed "%F" adds none.
        EXPECT_EQ(argc, 1);
        EXPECT_EQ(std::string(argv[0]), word);
        g_strfreev(argv);
    }
    // A word with a line break gets no quoted form at all, but an empty result.
    EXPECT_EQ(ExecWord("/bin/a\nb"), "");
}

namespace {

// Runs a program to its end and returns its exit code, or -1 if it could not be started or was
// ended by a signal. The first argument must be a path, since posix_spawn does not search PATH.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into args, which lives until the child has been waited for. The cast is
    // needed only because the argument type is not const.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes the folder of the built programs from MANDRA_TEST_BIN, or the current folder if that is
// not set.
std::string ThumbnailProgram() {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/mandra-thumbnail";
}

}  // namespace

TEST(AuraIconThumbnailer, WritesTheIconOfEachTypeAtTheAskedSize) {
    PrivateHome home;
    struct Case { const char* name; int32_t icon; };
    const Case cases[] = {{"Song.MP3", kIconMp3}, {"take.wav", kIconWav}, {"radio.pls", kIconPls},
                          {"mix.m3u", kIconM3u},  {"cover.jpg", kIconOther}};
    for (const Case& c : cases) {
        for (const int size : {128, 256}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            const fs::path out = home.path() / (std::string(c.name) + "." + std::to_string(size) + ".png");
            // The input files do not exist, so the type has to come from the name alone, as with
            // the icon object.
            ASSERT_EQ(RunProgram({ThumbnailProgram(), "-s", std::to_string(size), (home.path() / c.name).string(),
                                  out.string()}),
                      0);
            IconImage picture;
            std::string error;
            ASSERT_TRUE(ReadPngFile(out.string(), &picture, &error)) << error;
            EXPECT_TRUE(SameIcon(picture, DrawOwnIcon(c.icon, size)));
        }
    }
    // Exit code 2 stands for a wrong call, here a size of zero or no output name. Code 1 means the
    // call was well formed but the picture could not be written, here because its folder is
    // missing.
    EXPECT_EQ(RunProgram({ThumbnailProgram(), "-s", "0", "a.mp3", "b.png"}), 2);
    EXPECT_EQ(RunProgram({ThumbnailProgram(), "a.mp3"}), 2);
    EXPECT_EQ(RunProgram({ThumbnailProgram(), "a.mp3", (home.path() / "no" / "such" / "b.png").string()}), 1);
}

namespace {

// A private session bus, and on it a stand-in player that owns the bus name of `window` and
// records the commands posted to it.
class HookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    static void TearDownTestSuite() {
        // The library keeps its bus connection for the life of the process, so the bus is only
        // stopped: taking it down would wait for that connection to go.
        g_test_dbus_stop(bus_);
    }

    void SetUp() override {
        connection_ = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(connection_, nullptr);
        static const char kXml[] =
            "<node><interface name='org.mandra.Player1'><method name='AppCommand'>"
            "<arg type='u' direction='in'/><arg type='u' direction='in'/></method></interface></node>";
        info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
        // The object is registered before the name is requested: whoever finds the name on the bus
        // then finds the object behind it as well. The fixture goes along as user data, from which
        // OnCall gets back to it.
        object_ = g_dbus_connection_register_object(connection_, kPlayerObjectPath, info_->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", PlayerBusName(window).c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }
    void TearDown() override {
        // Uses the connection, so it must come before the connection is released.
        g_dbus_connection_unregister_object(connection_, object_);
        g_dbus_node_info_unref(info_);
        g_object_unref(connection_);
    }

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer data) {
        // Runs on the test's own thread while NextReceived turns the main context, so received_
        // needs no lock.
        guint32 wparam = 0, lparam = 0;
        g_variant_get(parameters, "(uu)", &wparam, &lparam);
        static_cast<HookTest*>(data)->received_.push_back({wparam, lparam});
        // The method has no results, but the call still has to be answered, which also gives up
        // the invocation.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // The first command that arrives, within two seconds.
    bool NextReceived(std::pair<uint32_t, uint32_t>* command) {
        // The command crosses the bus and is delivered only while the main context runs. The loop
        // turns it without blocking and sleeps a millisecond between turns, so the deadline is
        // noticed even if nothing arrives.
        const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        while (received_.empty() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
        if (received_.empty()) return false;
        *command = received_.front();
        // Takes the command out, so the next case cannot mistake it for its own.
        received_.erase(received_.begin());
        return true;
    }

    static constexpr uint32_t window = 424242;
    // One bus serves all tests of the suite, while the connection, the object and the home are
    // made anew for each.
    static inline GTestDBus* bus_ = nullptr;
    PrivateHome home;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> received_;
};

// The command number sits above the low 16 bits: 14 becomes 0xE0000.
intptr_t CommandParam(uint32_t command) { return static_cast<intptr_t>(command << 16); }

}  // namespace

TEST_F(HookTest, MediaKeysGoToThePlayerAndNoFurther) {
    // A result of 1 swallows the key and 0 passes it on. A command is posted only with a stored
    // window, code 12 and a command that is handled. The two posting cases stand last on purpose:
    // the bus keeps the order of one sender, so a command wrongly posted by an earlier case would
    // arrive ahead of the mute command and fail the comparison there.
    struct Case { const char* title; uint32_t stored_window; int32_t code; uint32_t command; intptr_t result; bool posted; };
    const Case cases[] = {
        {"no window stored: swallowed", 0, 12, 14, 1, false},
        {"browser back passes on", window, 12, 1, 0, false},
        {"command 15 passes on", window, 12, 15, 0, false},
        {"another hook code passes on", window, 4, 8, 0, false},
        {"mute: posted and swallowed", window, 12, 8, 1, true},
        {"play/pause: posted and swallowed", window, 12, 14, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Stores the window anew for each case; the 0 in the first one stands for no window.
        EXPECT_EQ(SetConsoleWindowHandleAndShellHook(c.stored_window, 77), 0);
        const uintptr_t wparam = 0x1234;
        // With play/pause the whole value is 0x100E0000, and the player must receive it unchanged,
        // the extra bit included.
        const intptr_t lparam = CommandParam(c.command) | (1 << 28);  // a key, not the mouse
        EXPECT_EQ(ConsoleShellHookProc(c.code, wparam, lparam), c.result);
        if (c.posted) {
            std::pair<uint32_t, uint32_t> got;
            ASSERT_TRUE(NextReceived(&got));
            // Nothing posted by the cases before reached the player first.
            EXPECT_EQ(got, std::make_pair(uint32_t{0x1234}, static_cast<uint32_t>(lparam)));
        }
    }
    EXPECT_TRUE(received_.empty());
}

TEST_F(HookTest, HookDataIsSharedWithEveryView) {
    SetConsoleWindowHandleAndShellHook(window, 99);
    // A view of another process: the named object, mapped afresh.
    const int fd = shm_open(HookDataName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The shared data is read as two 32 bit numbers, 8 bytes in all: first the window, then the
    // hook.
    void* view = mmap(nullptr, 8, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    uint32_t handles[2];
    // Copies the numbers out before the mapping goes; the checks below must not touch the view any
    // more.
    std::memcpy(handles, view, sizeof handles);
    munmap(view, 8);
    close(fd);
    EXPECT_EQ(handles[0], window);
    EXPECT_EQ(handles[1], 99u);
}
