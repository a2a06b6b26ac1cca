/*
 * Offers a player on the session bus, so that desktop controls and media keys can steer it and
 * read its state. Start registers three interfaces on one object and then requests a bus name.
 * Incoming calls pass through the GDBus callbacks to Impl, which turns them into PlayerControl
 * calls or answers from the last PlayerState. Update replaces that state and announces the
 * differences. Start keeps a pointer to the control object, so Stop has to run before that object
 * goes away.
 */
#include "audiotap/listen/mpris_service.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sound/player_bus.h"

namespace mandra {

namespace {

constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kTrackPathPrefix[] = "/org/mandra/listen/track/";
// The MPRIS path for having no current track; MetadataOf uses it when the track number is
// negative.
constexpr char kNoTrackPath[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// GDBus checks incoming calls against this description before the handlers run, so they can unpack
// arguments without testing types. Start registers the three interfaces by position and uses the
// parsed result directly: the text must stay well-formed, and another interface needs a larger
// objects array and loop. A name added here also needs its branch in Property, Call or
// SetProperty.
const char kIntrospection[] =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/><method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
    "  <property name='DesktopEntry' type='s' access='read'/>"
    "  <property name='SupportedUriSchemes' type='as' access='read'/>"
    "  <property name='SupportedMimeTypes' type='as' access='read'/>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <method name='Next'/><method name='Previous'/><method name='Pause'/><method name='PlayPause'/>"
    "  <method name='Stop'/><method name='Play'/>"
    "  <method name='Seek'><arg type='x' direction='in'/></method>"
    "  <method name='SetPosition'><arg type='o' direction='in'/><arg type='x' direction='in'/></method>"
    "  <method name='OpenUri'><arg type='s' direction='in'/></method>"
    "  <signal name='Seeked'><arg type='x'/></signal>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='Rate' type='d' access='readwrite'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='readwrite'/>"
    "  <property name='Position' type='x' access='read'/>"
    "  <property name='MinimumRate' type='d' access='read'/>"
    "  <property name='MaximumRate' type='d' access='read'/>"
    "  <property name='CanGoNext' type='b' access='read'/>"
    "  <property name='CanGoPrevious' type='b' access='read'/>"
    "  <property name='CanPlay' type='b' access='read'/>"
    "  <property name='CanPause' type='b' access='read'/>"
    "  <property name='CanSeek' type='b' access='read'/>"
    "  <property name='CanControl' type='b' access='read'/>"
    " </interface>"
    " <interface name='org.mandra.Player1'>"
    "  <method name='AppCommand'><arg name='window' type='u' direction='in'/>"
    "   <arg name='command' type='u' direction='in'/></method>"
    " </interface>"
    "</node>";

// MPRIS defines these exact words, and clients compare them as text.
const char* PlaybackText(PlayerState::Playback p) {
    switch (p) {
        case PlayerState::Playback::Playing: return "Playing";
        case PlayerState::Playback::Paused: return "Paused";
        default: return "Stopped";
    }
}

// Builds a floating variant that the receiving GDBus call or builder takes over. Track 2 gets the
// path /org/mandra/listen/track/2, so a file listed twice still has a different id for each entry.
// Empty texts and an unknown length are left out.
GVariant* MetadataOf(const PlayerState& s) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    const std::string path = s.track >= 0 ? kTrackPathPrefix + std::to_string(s.track) : std::string(kNoTrackPath);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(path.c_str()));
    // Without a track the map holds just the id.
    if (s.track < 0) return g_variant_builder_end(&b);
    // Texts from files are not always valid UTF-8; the bus refuses such strings.
    auto text = [](const std::string& t) {
        gchar* valid = g_utf8_make_valid(t.c_str(), static_cast<gssize>(t.size()));
        GVariant* v = g_variant_new_string(valid);
        g_free(valid);
        return v;
    };
    if (!s.title.empty()) g_variant_builder_add(&b, "{sv}", "xesam:title", text(s.title));
    if (!s.artist.empty()) {
        // MPRIS defines the artist as a list of strings, so the single text is wrapped in an array
        // of one.
        GVariantBuilder artists;
        g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
        g_variant_builder_add_value(&artists, text(s.artist));
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
    }
    if (!s.album.empty()) g_variant_builder_add(&b, "{sv}", "xesam:album", text(s.album));
    if (!s.url.empty()) g_variant_builder_add(&b, "{sv}", "xesam:url", text(s.url));
    if (s.length_us > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.length_us));
    return g_variant_builder_end(&b);
}

}  // namespace

// Exists from Start to Stop, and its address is the data pointer of the GDBus callbacks. Those run
// on the main context of the thread that called Start, so the state has no lock.
struct MprisService::Impl {
    PlayerControl* control = nullptr;
    PlayerState state;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    // Registration ids, one per interface in the order of the description. 0 marks one that failed
    // to register, and Stop skips it.
    guint objects[3] = {0, 0, 0};
    guint name = 0;

    // Serves both the property reads of clients and the values in EmitChanged, so the two cannot
    // disagree. A null result means an unknown name, which OnGetProperty turns into an error.
    // Names outside the root interface are looked up as player properties.
    GVariant* Property(const char* interface, const char* property) {
        if (std::strcmp(interface, kRootInterface) == 0) {
            if (std::strcmp(property, "CanQuit") == 0) return g_variant_new_boolean(TRUE);
            if (std::strcmp(property, "CanRaise") == 0 || std::strcmp(property, "HasTrackList") == 0) {
                return g_variant_new_boolean(FALSE);
            }
            if (std::strcmp(property, "Identity") == 0) return g_variant_new_string("Mandra Listen");
            if (std::strcmp(property, "DesktopEntry") == 0) return g_variant_new_string("mandra-listen");
            if (std::strcmp(property, "SupportedUriSchemes") == 0) {
                const gchar* schemes[] = {"file", nullptr};
                return g_variant_new_strv(schemes, -1);
            }
            if (std::strcmp(property, "SupportedMimeTypes") == 0) {
                const gchar* types[] = {"audio/mpeg", "audio/x-wav", "audio/x-scpls", "audio/x-mpegurl",
                                        "audio/ogg", "audio/flac", nullptr};
                return g_variant_new_strv(types, -1);
            }
            return nullptr;
        }
        if (std::strcmp(property, "PlaybackStatus") == 0) return g_variant_new_string(PlaybackText(state.playback));
        // Equal minimum and maximum rates tell clients that the speed is fixed.
        if (std::strcmp(property, "Rate") == 0 || std::strcmp(property, "MinimumRate") == 0 ||
            std::strcmp(property, "MaximumRate") == 0) {
            return g_variant_new_double(1.0);
        }
        if (std::strcmp(property, "Metadata") == 0) return MetadataOf(state);
        if (std::strcmp(property, "Volume") == 0) return g_variant_new_double(state.volume);
        // The position moves all the time, so it is asked from the player at the moment of the
        // read. It is neither kept in the state nor announced by EmitChanged.
        if (std::strcmp(property, "Position") == 0) return g_variant_new_int64(control->PositionMicroseconds());
        if (std::strcmp(property, "CanGoNext") == 0) return g_variant_new_boolean(state.can_go_next);
        if (std::strcmp(property, "CanGoPrevious") == 0) return g_variant_new_boolean(state.can_go_previous);
        // Both follow from having a track: with track -1 they are false, from 0 on they are true.
        if (std::strcmp(property, "CanPlay") == 0 || std::strcmp(property, "CanPause") == 0) {
            return g_variant_new_boolean(state.track >= 0);
        }
        if (std::strcmp(property, "CanSeek") == 0) return g_variant_new_boolean(FALSE);
        if (std::strcmp(property, "CanControl") == 0) return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    // An invocation must be answered exactly once. The branches fall through to the empty reply at
    // the end, except OpenUri, which sends an error and returns. Past the first test the method
    // name alone decides, since no name occurs in two interfaces.
    void Call(const char* interface, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        PlayerControl& c = *control;
        if (std::strcmp(interface, kPlayerCommandInterface) == 0) {
            guint32 window = 0, lparam = 0;
            g_variant_get(parameters, "(uu)", &window, &lparam);
            // The result is not used, so an unknown command also gets the empty reply. The window
            // argument has no effect here.
            DoAppCommand(c, AppCommandOf(lparam), state.volume);
        } else if (std::strcmp(method, "Raise") == 0) {
        } else if (std::strcmp(method, "Quit") == 0) {
            // This asks the player to end and returns, so the reply below is still queued; the
            // flush in Stop then sends it.
            c.Quit();
        } else if (std::strcmp(method, "Next") == 0) {
            c.Next();
        } else if (std::strcmp(method, "Previous") == 0) {
            c.Previous();
        } else if (std::strcmp(method, "Pause") == 0) {
            c.Pause();
        } else if (std::strcmp(method, "PlayPause") == 0) {
            c.PlayPause();
        } else if (std::strcmp(method, "Stop") == 0) {
            c.Stop();
        } else if (std::strcmp(method, "Play") == 0) {
            c.Play();
        } else if (std::strcmp(method, "OpenUri") == 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.mpris.MediaPlayer2.Player.Error.NotSupported",
                                                       "this player plays the files it was started with");
            return;
        }  // Seek and SetPosition: the player cannot seek (CanSeek is false)
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    bool SetProperty(const char* property, GVariant* value, GError** error) {
        if (std::strcmp(property, "Volume") == 0) {
            // A request for 1.7 becomes 1.0 and one for -0.2 becomes 0.0. Nothing is announced
            // here: the change reaches clients when the player reports its new state through
            // Update.
            control->SetVolume(std::clamp(g_variant_get_double(value), 0.0, 1.0));
            return true;
        }
        if (std::strcmp(property, "Rate") == 0) return true;  // only 1.0 is played
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", property);
        return false;
    }

    // Expects the new state to be in place already, because the values come from Property, while
    // the old one is passed in for comparison. The differences go out together in one
    // PropertiesChanged signal.
    void EmitChanged(const PlayerState& before) {
        if (bus == nullptr) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        auto add = [&](const char* name, bool differs) {
            if (!differs) return;
            g_variant_builder_add(&changed, "{sv}", name, Property(kPlayerInterface, name));
            any = true;
        };
        add("PlaybackStatus", before.playback != state.playback);
        add("Metadata", before.track != state.track || before.title != state.title || before.artist != state.artist ||
                            before.album != state.album || before.url != state.url || before.length_us != state.length_us);
        add("Volume", before.volume != state.volume);
        add("CanGoNext", before.can_go_next != state.can_go_next);
        add("CanGoPrevious", before.can_go_previous != state.can_go_previous);
        // Just the step between no track and a track matters: -1 to 0 is announced, 0 to 1 is not.
        add("CanPlay", (before.track >= 0) != (state.track >= 0));
        add("CanPause", (before.track >= 0) != (state.track >= 0));
        // g_variant_new takes the builder over and finishes it, so the body is built even when it
        // turns out not to be needed. The null stands for an empty list of invalidated names.
        GVariant* body = g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr);
        if (any) {
            g_dbus_connection_emit_signal(bus, nullptr, kPlayerObjectPath, "org.freedesktop.DBus.Properties",
                                          "PropertiesChanged", body, nullptr);
        } else {
            // A new variant has a floating reference. With no signal to take it over, it is
            // claimed and dropped here to free it.
            g_variant_unref(g_variant_ref_sink(body));
        }
    }
};

namespace {

MprisService::Impl* ImplOf(gpointer data) { return static_cast<MprisService::Impl*>(data); }

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    ImplOf(data)->Call(interface, method, parameters, invocation);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                        GError** error, gpointer data) {
    GVariant* value = ImplOf(data)->Property(interface, property);
    if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
}

gboolean OnSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                       GVariant* value, GError** error, gpointer data) {
    // The interface name can be ignored, because the writable properties, Rate and Volume, both
    // belong to the player interface.
    return ImplOf(data)->SetProperty(property, value, error) ? TRUE : FALSE;
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, OnGetProperty, OnSetProperty, {}};

}  // namespace

// Maps a media key command to a player action and returns false for a command it does not know.
// The caller supplies the current volume, and the key step is added to or taken from it within 0
// to 1: a step up from 1.0 stays at 1.0.
bool DoAppCommand(PlayerControl& c, uint32_t command, double volume) {
    switch (command) {
        case kAppCommandVolumeMute: c.ToggleMute(); return true;
        case kAppCommandVolumeDown: c.SetVolume(std::max(0.0, volume - kVolumeKeyStep)); return true;
        case kAppCommandVolumeUp: c.SetVolume(std::min(1.0, volume + kVolumeKeyStep)); return true;
        case kAppCommandNextTrack: c.Next(); return true;
        case kAppCommandPreviousTrack: c.Previous(); return true;
        case kAppCommandStop: c.Stop(); return true;
        case kAppCommandPlayPause: c.PlayPause(); return true;
        default: return false;
    }
}

// Stop does nothing when the service is not running, so an earlier explicit call does no harm.
MprisService::~MprisService() { Stop(); }

// Returns false with a message when there is no session bus. A failed registration leaves its id
// at 0 and is not reported through the result.
bool MprisService::Start(PlayerControl& control, const PlayerState& state, std::string* error) {
    // Ends an earlier run first, so a second Start neither leaks its registrations nor leaves
    // callbacks with the old control object.
    Stop();
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
        *error = err != nullptr ? err->message : "no session bus";
        if (err != nullptr) g_error_free(err);
        return false;
    }
    impl_ = new Impl;
    impl_->control = &control;
    impl_->state = state;
    impl_->bus = bus;
    impl_->info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The objects are in place before the name is requested, so a client that reacts to the name
    // finds something to talk to.
    for (int i = 0; i < 3; ++i) {
        impl_->objects[i] = g_dbus_connection_register_object(bus, kPlayerObjectPath, impl_->info->interfaces[i],
                                                              &kVTable, impl_, nullptr, nullptr);
    }
    const std::string name = PlayerBusName(static_cast<uint32_t>(getpid()));
    // The name is requested in the background, so Start returns before it is granted. Without
    // queueing, a name that is already taken is not waited for.
    impl_->name = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                               nullptr, nullptr, nullptr);
    return true;
}

void MprisService::Update(const PlayerState& state) {
    // Equal states end here, which keeps the regular polling of the player from flooding the bus
    // with signals.
    if (impl_ == nullptr || impl_->state == state) return;
    // The old state is copied before it is replaced, since EmitChanged needs both sides.
    const PlayerState before = impl_->state;
    impl_->state = state;
    impl_->EmitChanged(before);
}

void MprisService::Stop() {
    if (impl_ == nullptr) return;
    // The name goes first, so that clients see the player leave before its objects vanish.
    if (impl_->name != 0) g_bus_unown_name(impl_->name);
    for (guint object : impl_->objects) {
        if (object != 0) g_dbus_connection_unregister_object(impl_->bus, object);
    }
    // Waits until replies and signals still in the queue have been sent. The connection is
    // released next, and the main loop may already have ended.
    g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
    g_dbus_node_info_unref(impl_->info);
    g_object_unref(impl_->bus);
    delete impl_;
    impl_ = nullptr;
}

}  // namespace mandra
