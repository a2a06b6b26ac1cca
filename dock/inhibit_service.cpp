/*
 * Serves the inhibit calls of D-Bus clients through GIO and keeps the requests in a list that the
 * caller owns and that must outlive the service. Asking for the name in the constructor leads to
 * BusAcquired, which registers both object paths and subscribes to owner changes. From then on
 * Call adds and ends requests, and NameOwnerChanged drops those of departed senders. The
 * destructor undoes these steps; the callbacks need a running GLib main loop.
 */
#include "dock/inhibit_service.h"

#include <gio/gio.h>

namespace mandra {

namespace {

constexpr char kBusName[] = "org.freedesktop.ScreenSaver";
constexpr char kInterfaceXml[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' name='application' direction='in'/>"
    "<arg type='s' name='reason' direction='in'/><arg type='u' name='cookie' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' name='cookie' direction='in'/></method>"
    "</interface></node>";
// Both paths are in use by the programs that ask.
constexpr const char* kObjectPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

}  // namespace

// GIO takes plain C functions, so these are static and get the service through the user pointer;
// the friend declaration opens its private members to them.
struct InhibitServiceCallbacks {
    static void Call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
        auto* self = static_cast<InhibitService*>(user);
        const std::string from = sender != nullptr ? sender : "";
        if (g_strcmp0(method, "Inhibit") == 0) {
            const char* application = nullptr;
            const char* reason = nullptr;
            // The & form lends strings owned by parameters; the list stores its own copies.
            g_variant_get(parameters, "(&s&s)", &application, &reason);
            const uint32_t cookie = self->list_.inhibit(from, application != nullptr ? application : "");
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
        } else if (g_strcmp0(method, "UnInhibit") == 0) {
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            if (self->list_.uninhibit(from, cookie)) {
                // UnInhibit has no out argument, so a null value sends an empty reply.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            } else {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "no such request of this sender");
            }
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }
    // A sender that leaves the bus drops its requests.
    static void NameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* parameters, gpointer user) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        // The signal comes for every name on the bus. Only a unique name with an empty new owner
        // means a program left: ":1.42", ":1.42", "" drops its requests, while a well-known name
        // changing hands is passed over.
        if (name != nullptr && name[0] == ':' && new_owner != nullptr && new_owner[0] == '\0') {
            static_cast<InhibitService*>(user)->list_.sender_gone(name);
        }
    }
    static void BusAcquired(GDBusConnection* connection, const char*, gpointer user) {
        auto* self = static_cast<InhibitService*>(user);
        static const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        if (info == nullptr) return;
        // GIO connects first and asks for the name afterwards, so the objects are in place before
        // a caller finds them by name. A failed registration leaves 0, which the destructor skips.
        for (int i = 0; i < 2; ++i) {
            self->registrations_[i] = g_dbus_connection_register_object(connection, kObjectPaths[i],
                                                                        info->interfaces[0], &vtable, self, nullptr,
                                                                        nullptr);
        }
        g_dbus_node_info_unref(info);
        // The reference keeps the connection alive for the destructor's unregister calls.
        self->connection_ = g_object_ref(connection);
        self->gone_watch_ = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, NameOwnerChanged, self, nullptr);
    }
};

InhibitService::InhibitService(InhibitList& list) : list_(list) {
    owner_id_ = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               InhibitServiceCallbacks::BusAcquired, nullptr, nullptr, this, nullptr);
}

InhibitService::~InhibitService() {
    auto* connection = static_cast<GDBusConnection*>(connection_);
    // Null when no bus was reached.
    if (connection != nullptr) {
        for (unsigned id : registrations_) {
            if (id != 0) g_dbus_connection_unregister_object(connection, id);
        }
        if (gone_watch_ != 0) g_dbus_connection_signal_unsubscribe(connection, gone_watch_);
        g_object_unref(connection);
    }
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
}

}  // namespace mandra
