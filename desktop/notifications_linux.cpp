// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus, through
// GDBus.
#include <memory>

#include "desktop/notifications.h"
#include "desktop/session_bus_linux.h"

namespace {

// This name is both the bus name that Notify is sent to and the interface it is called on.
constexpr const char* kService = "org.freedesktop.Notifications";

// Whether `name` has an owner on the bus, or the bus can start one.
bool name_available(GDBusConnection* connection, const char* name) {
    // It first asks the bus daemon whether some process owns the name now. A failed call returns
    // null and falls through to the activatable check instead of giving up. Each call waits at
    // most 5000 ms.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (owned) {
        gboolean has_owner = FALSE;
        g_variant_get(owned, "(b)", &has_owner);
        g_variant_unref(owned);
        if (has_owner) {
            return true;
        }
    }
    // When nobody owns the name now, it can still work if the bus can start its service on demand,
    // so the code looks for it among the activatable names.
    GVariant* activatable = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!activatable) {
        return false;
    }
    // The reply is a tuple whose child 0 is the string array. g_variant_get_strv returns a new
    // array of borrowed strings, so only the array itself is freed.
    GVariant* names = g_variant_get_child_value(activatable, 0);
    gsize count = 0;
    const gchar** list = g_variant_get_strv(names, &count);
    bool found = false;
    for (gsize i = 0; i < count && !found; ++i) {
        found = g_strcmp0(list[i], name) == 0;
    }
    g_free(list);
    g_variant_unref(names);
    g_variant_unref(activatable);
    return found;
}

// What the sender keeps: the connection, and the id of the notice shown last, so that each
// new one replaces it instead of piling up.
struct Sender {
    SessionBus connection;
    guint32 last_id = 0;
};

}  // namespace

ShowNotification start_desktop_notifications(std::function<void(const std::string&)> report_line) {
    // The sender is shared so that every copy of the returned function uses one connection and one
    // last id.
    auto sender = std::make_shared<Sender>();
    std::string why_not;
    sender->connection = connect_session_bus(why_not);
    if (!sender->connection) {
        report_line("No title notices: " + why_not);
        return {};
    }
    // The check runs once, at start: when the service is absent now, notices stay off for the
    // whole run.
    if (!name_available(sender->connection.get(), kService)) {
        report_line(std::string("No title notices: nothing on the session bus shows "
                                "notifications (") +
                    kService + ")");
        return {};
    }
    // Calls must not overlap, as the header requires, because last_id is read and written without
    // a lock.
    return [sender, report_line](const std::string& summary, const std::string& body) {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Notify's arguments, in order, are the application name, the id to replace, the icon, the
        // summary, the body, no actions, no hints, and -1 for the server's default timeout. The id
        // is 0 the first time, which asks for a new notice. The call consumes the floating tuple.
        GVariant* arguments = g_variant_new(
            "(@su@s@s@s@as@a{sv}i)", g_variant_new_string("Wavelark"), sender->last_id,
            g_variant_new_string("wavelark"), utf8_variant(summary), utf8_variant(body),
            g_variant_builder_end(&actions), g_variant_builder_end(&hints), -1);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            sender->connection.get(), kService, "/org/freedesktop/Notifications", kService,
            "Notify", arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            &error);
        // On failure last_id keeps its old value, so the next notice still replaces the last one
        // shown.
        if (!reply) {
            // The service may come back: the next title tries again.
            report_line(std::string("A title notice was not shown: ") + error->message);
            g_error_free(error);
            return;
        }
        // This is the server's id for the notice; the next Notify passes it so that the new notice
        // replaces this one.
        g_variant_get(reply, "(u)", &sender->last_id);
        g_variant_unref(reply);
    };
}
