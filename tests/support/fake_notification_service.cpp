#include "tests/support/fake_notification_service.h"

#include <future>
#include <stdexcept>

#include <gio/gio.h>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

// State is held behind a unique_ptr, so its address stays fixed while the D-Bus handler holds it
// as user data.
struct FakeNotificationService::State {
    // It is mutable so that notices(), which is const, can still lock it.
    mutable std::mutex mutex;
    std::vector<Notice> notices;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
};

FakeNotificationService::FakeNotificationService(const std::string& bus_address)
    : state_(std::make_unique<State>()) {
    // The promise carries "" on success or a reason on failure. The thread touches it only before
    // it runs the loop, and the constructor waits for that value before `started` goes out of
    // scope.
    std::promise<std::string> started;
    std::future<std::string> failure = started.get_future();
    server_ = std::thread([this, bus_address, &started] {
        State& state = *state_;
        state.context = g_main_context_new();
        // Making this context the thread default is what makes the connection and the registered
        // object dispatch their calls on this thread's loop.
        g_main_context_push_thread_default(state.context);
        state.loop = g_main_loop_new(state.context, FALSE);
        GError* error = nullptr;
        // The MESSAGE_BUS_CONNECTION flag makes the connection register with the bus, which must
        // happen before it can request a name.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node =
            connection ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
        // The vtable is static because the registration keeps its address. Only method_call is
        // set, since the interface has no properties.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto& state = *static_cast<State*>(data);
                // The interface data declares only GetServerInformation and Notify, so any other
                // call that reaches this point is handled as Notify.
                if (g_strcmp0(method, "GetServerInformation") == 0) {
                    g_dbus_method_invocation_return_value(
                        invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
                    return;
                }
                const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                guint32 replaces = 0;
                // The &s formats borrow strings from `parameters`; they are copied into
                // std::string at push_back, while `parameters` is still alive. The nullptr
                // arguments skip the actions, hints and timeout.
                g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
                              &body, nullptr, nullptr, nullptr);
                guint32 id = 0;
                {
                    const std::lock_guard lock(state.mutex);
                    state.notices.push_back(
                        {app, replaces, summary, body, std::chrono::steady_clock::now()});
                    // The reply id is the notice's 1-based position, so the third call gets 3.
                    // replaces_id is only recorded; every call adds a new entry.
                    id = static_cast<guint32>(state.notices.size());
                }
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
            },
            nullptr,
            nullptr,
            {}};
        // interfaces[0] is org.freedesktop.Notifications, the only interface in the XML.
        const bool registered =
            node && g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, &state, nullptr,
                                                      &error) != 0;
        // Any successful reply within the 5000 ms timeout counts as started.
        GVariant* owned =
            registered ? g_dbus_connection_call_sync(
                             connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "RequestName",
                             g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                       : nullptr;
        // Each step runs only if the one before succeeded, so `error` holds the first failure. "?"
        // covers the case where no GError was set.
        if (!owned) {
            started.set_value(std::string("the fake notification service did not start: ") +
                              (error ? error->message : "?"));
        } else {
            g_variant_unref(owned);
            started.set_value("");
            // This blocks until the destructor queues a quit on this context.
            g_main_loop_run(state.loop);
        }
        if (error) {
            g_error_free(error);
        }
        if (node) {
            g_dbus_node_info_unref(node);
        }
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // The loop and context are not freed here, because the constructor or destructor still
        // uses them after the join.
        g_main_context_pop_thread_default(state.context);
    });
    // This waits until the thread has either owned the name or given up.
    const std::string why_not = failure.get();
    if (!why_not.empty()) {
        // On failure the thread never ran the loop, so the join returns once its cleanup ends.
        server_.join();
        g_main_loop_unref(state_->loop);
        g_main_context_unref(state_->context);
        throw std::runtime_error(why_not);
    }
}

FakeNotificationService::~FakeNotificationService() {
    // Because this context belongs to the server thread, the quit is queued there and runs on that
    // thread. That lets g_main_loop_run return before the join.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    server_.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// It returns a copy taken under the lock, so the caller can read it while the handler keeps
// appending.
std::vector<FakeNotificationService::Notice> FakeNotificationService::notices() const {
    const std::lock_guard lock(state_->mutex);
    return state_->notices;
}
