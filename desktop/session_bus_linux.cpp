/*
 * Finds the session bus from the environment, connects to it so that losing the bus does not end
 * the process, and turns text into D-Bus strings. connect_session_bus takes its address from
 * session_bus_address. The SessionBus deleter closes and releases each connection it made.
 */
#include "desktop/session_bus_linux.h"

#include <cstdlib>
#include <filesystem>

namespace {

// An unset variable reads as empty, so callers only need to test empty().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<std::string> session_bus_address() {
    const std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    // An address that is set but disabled means there is no bus, and XDG_RUNTIME_DIR is not tried.
    if (address.starts_with("disabled:")) {
        return std::nullopt;
    }
    if (!address.empty()) {
        return address;
    }
    const std::string runtime_dir = environment("XDG_RUNTIME_DIR");
    std::error_code ignored;
    // The error_code overload keeps is_socket from throwing and gives false on any error.
    if (!runtime_dir.empty() && std::filesystem::is_socket(runtime_dir + "/bus", ignored)) {
        return "unix:path=" + runtime_dir + "/bus";
    }
    return std::nullopt;
}

void SessionBusCloser::operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

SessionBus connect_session_bus(std::string& why_not) {
    const std::optional<std::string> address = session_bus_address();
    if (!address) {
        why_not = "there is no session bus";
        return nullptr;
    }
    GError* error = nullptr;
    // A message-bus connection must authenticate and say hello to the daemon; these flags make the
    // constructor do both before it returns.
    SessionBus connection(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
        why_not = "cannot reach the session bus at " + *address + ": " + error->message;
        g_error_free(error);
        return nullptr;
    }
    // This is set explicitly because losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

GVariant* utf8_variant(const std::string& text) {
    // Invalid sequences are replaced in a new copy, which is freed after g_variant_new_string has
    // copied it.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    GVariant* value = g_variant_new_string(valid);
    g_free(valid);
    return value;
}
