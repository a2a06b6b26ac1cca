/*
 * Keeps the program's options, single named values and the legacy displays in the registry store
 * that UserStore picks. Reads run in a callback on a RegistryTree; writes run in an Update
 * callback that returns whether its change succeeded. Longer loads copy the tree first and then
 * work from the copy. MigrateRegistryDisplays ties the legacy part together: it loads each saved
 * display with LoadRegistryDisplay, hands it to SaveDisplayFile and then deletes the subtree.
 */
#include "store/saver_key.h"

#include <vector>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/context.h"
#include "core/play_list.h"
#include "store/display_files.h"
#include "store/load_common.h"
#include "store/paths.h"
#include "store/profile.h"

namespace mandra {

// Returns one store per path for the life of the process. The newest store is tried first, then
// the older ones by path, and a new one is made only for a path not seen before. Going from path A
// to B and back to A returns the first store again and leaves two in the list.
RegistryStore& UserStore() {
    // Never destroyed: a render thread that outlives its stop may still write to the store while
    // the process exits, and a store replaced after $MANDRA_HOME changed may still be in use.
    static std::mutex& mutex = *new std::mutex;
    // Holds pointers, so references handed out earlier stay valid when the vector grows.
    static auto& stores = *new std::vector<std::unique_ptr<RegistryStore>>;
    // Guards only the choice of the store; the lock is released before the caller uses the result.
    std::lock_guard<std::mutex> guard(mutex);
    const std::string path = StoreFilePath();
    if (stores.empty() || stores.back()->path() != path) {
        RegistryStore* known = nullptr;
        for (const auto& s : stores) {
            if (s->path() == path) known = s.get();
        }
        if (known != nullptr) return *known;
        stores.push_back(std::make_unique<RegistryStore>(path));
    }
    return *stores.back();
}

namespace {

// Reads a value into a zero-filled buffer of size bytes; false when absent or larger.
bool ReadInto(const RegistryTree& t, RegHive hive, const std::string& path, const std::string& name, void* buffer,
              uint32_t size) {
    // Clearing first means a value shorter than the buffer leaves zeros behind it, and a failed
    // read leaves the whole buffer zero.
    std::memset(buffer, 0, size);
    RegValue v;
    // The stored type is not looked at, so numbers written as kRegBytes and as kRegNumber read
    // alike.
    if (t.QueryValue(hive, path, name, &v) != kRegOk || v.data.size() > size) return false;
    if (!v.data.empty()) std::memcpy(buffer, v.data.data(), v.data.size());
    return true;
}

// Leaves *out alone when the value is absent or longer than 4 bytes. The loaders below rely on
// this: they set a default first and then read over it.
bool ReadInt(const RegistryTree& t, const std::string& path, const std::string& name, int32_t* out) {
    int32_t n = 0;
    if (!ReadInto(t, kHiveCurrentUser, path, name, &n, 4)) return false;
    *out = n;
    return true;
}

// A stored text: what precedes the first zero byte, at most size - 1 bytes.
bool ReadText(const RegistryTree& t, const std::string& path, const std::string& name, uint32_t size,
              std::string* out) {
    std::string buffer(size, '\0');
    if (!ReadInto(t, kHiveCurrentUser, path, name, buffer.data(), size)) return false;
    // The string's own terminator stops strlen even when the value fills the buffer. With size 4,
    // a stored "abcd" without a zero byte becomes "abc".
    buffer.resize(std::min<size_t>(std::strlen(buffer.c_str()), size > 0 ? size - 1 : 0));
    *out = buffer;
    return true;
}

// The result of SetValue is dropped, so a caller cannot tell whether the number was stored.
void SetInt(RegistryTree& t, RegHive hive, const std::string& path, const char* name, uint32_t type, int32_t v) {
    t.SetValue(hive, path, name, type, &v, 4);
}

}  // namespace

int32_t ReadSaverValue(const char* name, void* buffer, uint32_t size) {
    bool ok = false;
    UserStore().Read([&](const RegistryTree& t) { ok = ReadInto(t, kHiveCurrentUser, kSaverKeyPath, name, buffer, size); });
    return ok ? 1 : 0;
}

// Two results count: r is that of the change to the tree, w that of the store's update. Success
// needs both.
int32_t WriteSaverValue(const char* name, uint32_t type, const void* data, uint32_t size) {
    int32_t r = kRegOk;
    const int32_t w = UserStore().Update([&](RegistryTree& t) {
        // The key must have been made beforehand, as by CreateSaverKey; without it nothing is
        // written and the result is 0.
        if (!t.KeyExists(kHiveCurrentUser, kSaverKeyPath)) {
            r = kRegNotFound;
            return false;
        }
        r = size == 0 ? t.DeleteValue(kHiveCurrentUser, kSaverKeyPath, name)
                      : t.SetValue(kHiveCurrentUser, kSaverKeyPath, name, type, data, size);
        return r == kRegOk;
    });
    return (r == kRegOk && w == kRegOk) ? 1 : 0;
}

bool SaverKeyExists() { return UserStore().KeyExists(kHiveCurrentUser, kSaverKeyPath); }

int32_t CreateSaverKey() { return UserStore().CreateKey(kHiveCurrentUser, kSaverKeyPath); }

bool ReadSaverString(const char* name, std::string* out, uint32_t buffer_size) {
    bool ok = false;
    UserStore().Read([&](const RegistryTree& t) { ok = ReadText(t, kSaverKeyPath, name, buffer_size, out); });
    return ok;
}

// The size includes the terminating zero, so an empty text has size 1 and is stored, not taken as
// a request to delete.
int32_t WriteSaverString(const char* name, const std::string& text) {
    return WriteSaverValue(name, kRegString, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

bool ReadSaverInt(const char* name, int32_t* out) {
    int32_t n = 0;
    if (!ReadSaverValue(name, &n, 4)) return false;
    *out = n;
    return true;
}

bool KeyExists(RegHive root, const std::string& path) { return UserStore().KeyExists(root, path); }

int32_t CreateKey(RegHive root, const std::string& path) { return UserStore().CreateKey(root, path); }

int32_t DeleteKeyTree(RegHive root, const std::string& path) {
    if (path.empty()) return kRegBadKey;
    int32_t r = kRegOk;
    const int32_t w = UserStore().Update([&](RegistryTree& t) {
        r = t.DeleteTree(root, path);
        return r == kRegOk;
    });
    // An error from the tree itself takes precedence over the update's result. The return is a
    // registry code, unlike the 1 or 0 of the write helpers.
    return r != kRegOk ? r : w;
}

int32_t WriteRegString(RegHive root, const std::string& path, const char* name, const std::string& text) {
    return WriteRegValue(root, path, name, kRegString, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// The bytes arrive as stored: a value that fills all of buffer without a zero byte at its end
// leaves the buffer unterminated.
int32_t ReadRegString(RegHive root, const std::string& path, const char* name, char* buffer, uint32_t size) {
    bool ok = false;
    UserStore().Read([&](const RegistryTree& t) { ok = ReadInto(t, root, path, name, buffer, size); });
    return ok ? 1 : 0;
}

// Unlike WriteSaverValue, this creates the key and passes size 0 on to SetValue instead of
// deleting the value. Key and value are set in one update.
int32_t WriteRegValue(RegHive root, const std::string& path, const char* name, uint32_t type, const void* data,
                      uint32_t size) {
    int32_t r = kRegOk;
    const int32_t w = UserStore().Update([&](RegistryTree& t) {
        r = t.CreateKey(root, path);
        if (r == kRegOk) r = t.SetValue(root, path, name, type, data, size);
        return r == kRegOk;
    });
    return (r == kRegOk && w == kRegOk) ? 1 : 0;
}

// ---- options -------------------------------------------------------------------------------

int32_t ReadFrameRateOption() {
    int32_t frame_rate = kFrameRateAbsent;
    if (!ReadSaverInt("FrameRate", &frame_rate)) frame_rate = kFrameRateAbsent;
    return frame_rate;
}

void LoadGlobalOptions(GlobalOptions& o, EngineContext* ctx, int32_t (*default_speed)()) {
    RegistryTree t;
    // Works from a copy of the tree, so the options all come from one state of the store even if
    // another thread writes meanwhile.
    UserStore().Read([&](const RegistryTree& current) { t = current; });
    const std::string key = kSaverKeyPath;
    // Without the saver key these options keep what the caller put in them; grace period, speed
    // and frame rate are still set further down.
    if (t.KeyExists(kHiveCurrentUser, key)) {
        // These defaults must precede the reads, since ReadInt changes nothing for an absent
        // value. Options read below without a default here, such as priority or blank_timeout,
        // keep the caller's value.
        o.slow_cpu = 1;
        o.auto_gain = 1;
        o.show_info = 1;
        o.brightness = 100;
        o.show_name = 0;
        o.auto_run = 0;
        o.homing_rate = 10;
        if (ctx && ctx->frame) {
            ctx->frame->sound_enabled_palette.store(1);
            ctx->frame->sound_enabled_modules.store(1);
        }
        ReadInt(t, key, "Priority", &o.priority);
        // Changes only the loaded option; the stored value stays until SaveGlobalOptions next
        // writes it.
        if (o.priority == 0x80) o.priority = 0x20;
        ReadInt(t, key, "Preview", &o.preview);
        ReadInt(t, key, "SlowCPU", &o.slow_cpu);
        ReadInt(t, key, "ShowInfo", &o.show_info);
        ReadInt(t, key, "ShowName", &o.show_name);
        ReadInt(t, key, "Brightness", &o.brightness);
        ReadInt(t, key, "AutoRun", &o.auto_run);
        ReadInt(t, key, "AutoGain", &o.auto_gain);
        ReadInt(t, key, "BlankTimeout", &o.blank_timeout);
        ReadInt(t, key, "CaptureScale", &o.capture_scale);
        ReadInt(t, key, "CaptureTile", &o.capture_tile);
        ReadInt(t, key, "HomingRate", &o.homing_rate);
        ReadInt(t, key, "DurationMod", &o.duration_mod);
        ReadInt(t, key, "DisableMouse", &o.disable_mouse);
    }
    // Stands outside the key check, so the shared block receives the caller's values when the key
    // is absent.
    if (ctx && ctx->frame) {
        ctx->frame->slow_cpu.store(o.slow_cpu);
        ctx->frame->auto_gain.store(o.auto_gain);
    }

    o.grace_period = kDefaultGracePeriod;
    char grace[32];
    // The grace period is stored as text in the machine hive. A value over 32 bytes fails to read,
    // and the default set above stands.
    if (ReadInto(t, kHiveLocalMachine, kWinlogonKeyPath, kGracePeriodValue, grace, sizeof grace)) {
        // A value of exactly 32 bytes may have no terminating zero, and ParseIntegers needs one
        // here.
        grace[sizeof grace - 1] = 0;
        int32_t n = 0;
        ParseIntegers(grace, &n, 1);  // text without digits leaves 0
        o.grace_period = n;
    }

    // default_speed is called only when no speed is stored.
    if (!ReadInt(t, key, "Speed", &o.speed)) o.speed = default_speed ? default_speed() : 0;
    if (!ReadInt(t, key, "FrameRate", &o.frame_rate)) o.frame_rate = kFrameRateAbsent;
}

void SaveGlobalOptions(const GlobalOptions& o) {
    // Everything is written in one update, whose callback returns true whatever the single writes
    // gave.
    UserStore().Update([&](RegistryTree& t) {
        const std::string key = kSaverKeyPath;
        t.CreateKey(kHiveCurrentUser, key);
        const std::pair<const char*, int32_t> values[] = {
            {"SlowCPU", o.slow_cpu},         {"Priority", o.priority},       {"ShowInfo", o.show_info},
            {"ShowName", o.show_name},       {"Brightness", o.brightness},   {"Preview", o.preview},
            {"AutoRun", o.auto_run},         {"AutoGain", o.auto_gain},      {"BlankTimeout", o.blank_timeout},
            {"CaptureScale", o.capture_scale}, {"CaptureTile", o.capture_tile}, {"HomingRate", o.homing_rate},
            {"DurationMod", o.duration_mod}, {"DisableMouse", o.disable_mouse},
        };
        // Each number goes in as 4 raw bytes, while "Speed" below is a kRegNumber; ReadInt takes
        // both forms.
        for (const auto& [name, v] : values) SetInt(t, kHiveCurrentUser, key, name, kRegBytes, v);
        // Absent stays absent (the screen's own pace); a stored 0 (no pace) is kept as 0.
        if (o.frame_rate == kFrameRateAbsent) {
            t.DeleteValue(kHiveCurrentUser, key, "FrameRate");
        } else {
            SetInt(t, kHiveCurrentUser, key, "FrameRate", kRegBytes, o.frame_rate);
        }
        t.CreateKey(kHiveLocalMachine, kWinlogonKeyPath);
        // Written as decimal text with its zero byte, the form LoadGlobalOptions parses: 5 becomes
        // "5" and takes 2 bytes.
        const std::string grace = std::to_string(o.grace_period);
        t.SetValue(kHiveLocalMachine, kWinlogonKeyPath, kGracePeriodValue, kRegString, grace.c_str(), grace.size() + 1);
        SetInt(t, kHiveCurrentUser, key, "Speed", kRegNumber, o.speed);
        return true;
    });
}

// ---- legacy displays -----------------------------------------------------------------------

std::string LegacyDisplayKeyPath(const std::string& name) { return std::string(kSaverKeyPath) + "\\Saved\\" + name; }

namespace {

void ReadLegacyPlayList(DisplayIo& io, const RegistryTree& t, const std::string& key) {
    int32_t n = 0;
    if (!ReadInt(t, key, "SeqItems", &n) || n <= 0) return;  // refused (the beep of old)
    // Cut before ResetPlayList receives the count, so the list and the loop below use the same n.
    if (n > kMaxPlayListEntries) n = kMaxPlayListEntries;
    int32_t ordered = 0;
    ReadInt(t, key, "OrderedPlay", &ordered);
    PlayList& list = ResetPlayList(*io.display, n);
    list.ordered_play = ordered;
    for (int32_t i = 0; i < n; ++i) {
        PlayListEntry& e = list.entries[static_cast<size_t>(i)];
        // Entry 3 is spread over the values "3" (name), "T3" (seconds) and "C3" (clear). Any that
        // are absent leave what ResetPlayList put there.
        const std::string number = std::to_string(i);
        std::string name;
        if (ReadText(t, key, number, kPlayListNameBytes, &name)) SetPlayListName(e, name.c_str());
        ReadInt(t, key, "T" + number, &e.seconds);
        ReadInt(t, key, "C" + number, &e.clear);
    }
}

void ReadLegacyControls(Module& m, const RegistryTree& t, const std::string& key) {
    for (Control& c : m.controls) {
        // A store number of -1 marks a control without stored values.
        if (!c.defined || c.store_number == -1) continue;
        // The number is written as unsigned, so a store number of -2 would look for
        // "Control4294967294".
        const std::string n = std::to_string(static_cast<uint32_t>(c.store_number));
        ReadInt(t, key, "Control" + n, &c.value);
        // An absent range end falls back to the control's limit, whereas value, source and sense
        // keep what they held.
        if (!ReadInt(t, key, "RangeLo" + n, &c.range_lo)) c.range_lo = c.limit_lo;
        if (!ReadInt(t, key, "RangeHi" + n, &c.range_hi)) c.range_hi = c.limit_hi;
        ReadInt(t, key, "Check" + n, &c.source);
        ReadInt(t, key, "Sense" + n, &c.sense);
    }
    // Comes last because the stored values and ranges are taken over unchecked above.
    ClampControls(m);
}

void ReadLegacyPalette(DisplayIo& io, const RegistryTree& t, const std::string& key) {
    PaletteSettings& p = io.display->palette;
    // The all-channels effect has no field of its own; the red channel's stands in for it.
    int32_t all = p.effect[0];
    ReadInt(t, key, "AllEffect", &all);
    // Sets all three channels first; a channel's own effect value, read further down, then
    // overrides it.
    p.effect[2] = p.effect[1] = p.effect[0] = all;

    uint8_t custom[kAnimatedIndexCount * 3];
    std::memset(custom, 0, sizeof custom);
    // An absent or oversized value leaves the custom colours alone, while a short one fills the
    // remaining entries with zeros.
    const bool custom_read = ReadInto(t, kHiveCurrentUser, key, "Custom", custom, sizeof custom);
    if (custom_read) {
        for (int i = 0; i < kAnimatedIndexCount; ++i) p.custom[i] = Rgb{custom[3 * i], custom[3 * i + 1], custom[3 * i + 2]};
    }

    static const char* const kEffectNames[kPaletteChannels] = {"RedEffect", "GreenEffect", "BlueEffect"};
    for (int ch = 0; ch < kPaletteChannels; ++ch) {
        for (int k = 0; k < kPaletteControls; ++k) {
            Control& c = p.controls[ch][k];
            // The cycle rate is stored once, without a channel name, so all the channels read the
            // same values for it.
            const std::string base = (k == kPalCycleRate ? std::string() : std::string(kChannelNames[ch])) +
                                     kPaletteControlDefs[k].stored_name;
            ReadInt(t, key, base, &c.value);
            ReadInt(t, key, base + "RangeLo", &c.range_lo);
            ReadInt(t, key, base + "RangeHi", &c.range_hi);
            ReadInt(t, key, base + "Sense", &c.sense);
            ReadInt(t, key, base + "Source", &c.source);
        }
        ReadInt(t, key, kEffectNames[ch], &p.effect[ch]);
    }

    int32_t shifted = 0;
    // Only a palette that has a "Shifted" value goes through the conversion below; for others the
    // fields read so far are final.
    if (!ReadInt(t, key, "Shifted", &shifted)) return;
    for (int ch = 0; ch < kPaletteChannels; ++ch) {
        Control* c = p.controls[ch];
        const std::string colour = kChannelNames[ch];
        if (shifted != 0) {
            // The first draw picks the sign and the second a size from 1 to 3: draws of 7 and 5
            // give -1 * (1 + 2) = -3. Without a context both count as 0, which gives 1.
            const int32_t r1 = io.ctx ? io.ctx->rand() : 0;
            const int32_t r2 = io.ctx ? io.ctx->rand() : 0;
            const int32_t s = (r1 % 2 == 0) ? 1 : -1;
            c[kPalDirection].range_lo = s * (1 + r2 % 3);
        }
        // In this form the density's source field holds the lower end of its range: a stored 5
        // becomes the range 5 to 9. It must be copied before source is overwritten two lines on.
        c[kPalDensity].range_lo = c[kPalDensity].source;
        c[kPalDensity].range_hi = c[kPalDensity].range_lo + 4;
        c[kPalDensity].source = kSourceRandom;
        // An absent channel source counts as 0: no oldest-form scale to convert.
        int32_t source = 0;
        ReadInt(t, key, colour + "Source", &source);
        // From 2 upwards the scale is taken from values named by the channel alone, such as its
        // name plus "ScaleLo", replacing what was read above.
        if (source >= 2) {
            Control& scale = c[kPalScale];
            ReadInt(t, key, colour + "Source", &scale.source);
            ReadInt(t, key, colour + "Scale", &scale.value);
            ReadInt(t, key, colour + "ScaleLo", &scale.range_lo);
            ReadInt(t, key, colour + "ScaleHi", &scale.range_hi);
            ReadInt(t, key, colour + "Sense", &scale.sense);
        }
        c[kPalRampDecay].range_lo *= 3;
        int32_t together = 0;
        ReadInt(t, key, "Together", &together);
        // With "Together" set, the shared effect wins over the channel's own one read earlier; if
        // "AllEffect" is absent, the channel keeps its own.
        if (together != 0) ReadInt(t, key, "AllEffect", &p.effect[ch]);
    }
}

}  // namespace

int32_t LoadRegistryDisplay(DisplayIo& io, const char* name) {
    BeginDisplayLoad(io, name);
    RegistryTree t;
    // One copy serves the whole load, so modules and palette come from the same state of the
    // store.
    UserStore().Read([&](const RegistryTree& current) { t = current; });
    Display& d = *io.display;
    const std::string base = LegacyDisplayKeyPath(name);
    bool found = false;
    for (int32_t type = 0; type < kModuleTypeCount; ++type) {
        const std::string key = base + "\\Modules\\" + kModuleTypeNames[type];
        if (!t.KeyExists(kHiveCurrentUser, key)) {
            d.lists.active[type] = 0;
            continue;
        }
        // Runs at the first module key found, before anything is appended, so it cannot drop
        // modules this loop has loaded. A name without module keys never gets here.
        if (!found) FreeAllModules(d.lists);
        found = true;
        // io.ctx must be set once a module key exists, although ReadLegacyPalette can do without
        // it.
        Module* m = AppendModule(*io.ctx, io.env, d.lists, type);
        if (type == kTypeSequencer) {
            ReadLegacyPlayList(io, t, key);
            // A play list does not share the display with other modules, so those appended before
            // it are freed again.
            for (int32_t other = 0; other < kModuleTypeCount; ++other) {
                if (other != kTypeSequencer) FreeType(d.lists, other);
            }
            continue;
        }
        // No module was made for this type, so its values are skipped, but the display still
        // counts as found.
        if (m == nullptr) continue;
        std::string text;
        if (ReadText(t, key, "Path", kPathBytes, &text)) SetModuleText(m->path, text.data(), text.size());
        if (ReadText(t, key, "PluginPath", kPathBytes, &text)) SetModuleText(m->plugin_path, text.data(), text.size());
        if (type == kTypePlugIn && !BindPlugin(io, *d.lists.head[kTypePlugIn])) {
            // Ends the load begun at the top on this early way out too. The palette steps are not
            // reached.
            EndDisplayLoad(io);
            return 0;
        }
        ReadLegacyControls(*m, t, key);
    }

    // Must precede the palette read, which overwrites only fields that have a stored value; this
    // is also what a display without a palette key gets.
    ResetLoadedPalette(io);
    const std::string palette_key = base + "\\Palette";
    if (t.KeyExists(kHiveCurrentUser, palette_key)) ReadLegacyPalette(io, t, palette_key);
    if (t.KeyExists(kHiveCurrentUser, base)) ReadInt(t, base, "ClearFirst", &d.clear_first);

    ApplyDisplaySoundFallback(io);
    EndDisplayLoad(io);
    return found ? 1 : 0;
}

int32_t DeleteRegistryDisplay(const char* name) {
    return DeleteKeyTree(kHiveCurrentUser, LegacyDisplayKeyPath(name)) == kRegOk ? 1 : 0;
}

void MigrateRegistryDisplays(DisplayIo& io, void (*progress)(void*, int32_t, const char*), void* progress_user) {
    std::string active;
    // Noted before the loop and written back at the end, so the loads and saves in between cannot
    // change which display is active.
    const bool had_active = ReadSaverString("Active", &active, kPathBytes);
    const std::string saved = std::string(kSaverKeyPath) + "\\Saved";
    // The subtree is deleted at the end, so a later call returns here unless new legacy displays
    // have appeared.
    if (!KeyExists(kHiveCurrentUser, saved)) return;
    const std::string folder = SavedDisplaysFolder();
    MakeFolders(folder);
    for (uint32_t index = 0; index < 1000; ++index) {
        std::string name;
        // Keys are enumerated by position, so the subtree must stay whole during the loop;
        // deleting each display as it is saved would shift the rest and skip some.
        if (UserStore().EnumKey(kHiveCurrentUser, saved, index, &name) != kRegOk) break;
        if (name.size() > 127) name.resize(127);
        LoadRegistryDisplay(io, name.c_str());
        // A separate copy goes to SaveDisplayFile, so the progress text below keeps the name the
        // display was loaded under.
        std::string file_name = name;
        SaveDisplayFile(io, file_name, folder);
        if (progress) {
            const std::string text = "Updating: " + name;
            progress(progress_user, 85, text.c_str());
        }
    }
    DeleteKeyTree(kHiveCurrentUser, saved);
    if (had_active) WriteSaverString("Active", active);
}

}  // namespace mandra
