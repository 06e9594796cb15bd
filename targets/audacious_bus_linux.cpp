/*
 * Finds the session bus from the environment, opens a connection of its own to it, and polls the
 * player's Version method until it answers or the grace period ends. After that, each typed call
 * goes through call_raw, which uses a fixed bus name, object path, interface and timeout, and then
 * unpacks the one tuple it gets back. Every failure becomes a WinampLinkError through failure().
 * Errors, answers and the connection are held by unique_ptrs, so they are freed on every exit,
 * thrown ones included.
 */
#include "targets/audacious_bus_linux.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "targets/winamp_link.h"

namespace {

// Every call is addressed to this name, path and interface. Because call_raw passes NO_AUTO_START,
// the bus never launches a player that is not running.
constexpr const char* kBusName = "org.atheme.audacious";
constexpr const char* kObjectPath = "/org/atheme/audacious";
constexpr const char* kInterface = "org.atheme.audacious";
// A player that takes longer than this to answer is treated as hung, so the window that asked
// is blocked no longer.
constexpr int kCallTimeoutMs = 3000;
// Audacious owns its bus name a moment before its methods answer.
constexpr auto kStartUpGrace = std::chrono::seconds(2);

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;

// An unset variable reads as an empty text, which session_bus_address treats as no address.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The session bus of this environment, read afresh for every link. GLib's own lookup is not
// used because, without an address, it may start a new bus daemon of its own.
std::string session_bus_address() {
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    // "disabled:" is what the program sets when it found no bus at start-up.
    if (!address.empty() && !address.starts_with("disabled:")) {
        return address;
    }
    // The fallback is used only when the socket file exists; for example, runtime dir
    // "/run/user/1000" gives "unix:path=/run/user/1000/bus".
    const std::string runtime_dir = environment("XDG_RUNTIME_DIR");
    if (!runtime_dir.empty() && std::filesystem::exists(runtime_dir + "/bus")) {
        return "unix:path=" + runtime_dir + "/bus";
    }
    throw WinampLinkError("no media player is running: there is no session bus");
}

// Both errors mean nothing owns the player's bus name, so failure() reports that no player runs.
bool is_no_player(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The name has an owner whose object or methods do not answer yet; these are the only errors
// wait_until_ready retries.
bool is_not_ready(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

WinampLinkError failure(const char* method, const GError* error) {
    if (is_no_player(error)) {
        return WinampLinkError("no media player is running (nothing answers as " +
                               std::string(kBusName) + " on the session bus)");
    }
    return WinampLinkError(std::string("the media player did not answer ") + method + ": " +
                           error->message);
}

// Calls `method`; returns the answer, or nothing with `error` set.
GVariant* call_raw(GDBusConnection* connection, const char* method, GVariant* arguments,
                   const char* answer_type, Error& error) {
    GError* raw_error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, kInterface,
                                                   method, arguments, G_VARIANT_TYPE(answer_type),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                   nullptr, &raw_error);
    // Takes ownership of raw_error, or empties `error` when the call succeeded and raw_error
    // stayed null.
    error.reset(raw_error);
    return answer;
}

}  // namespace

void AudaciousBus::ConnectionDeleter::operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

AudaciousBus::AudaciousBus() {
    const std::string address = session_bus_address();
    GError* raw_error = nullptr;
    // MESSAGE_BUS_CONNECTION makes the connection register with the bus daemon, which it needs
    // before it can address the player by its bus name.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    if (!connection_) {
        // On failure raw_error is set; wrapping it frees it once its message is in the thrown
        // text.
        Error error(raw_error);
        throw WinampLinkError("no media player is running: cannot reach the session bus at " +
                              address + ": " + error->message);
    }
    wait_until_ready();
}

AudaciousBus::~AudaciousBus() = default;

// Retries every 50 ms; with a 2 s grace that is about 40 tries. Any error other than not-ready
// throws at once.
void AudaciousBus::wait_until_ready() {
    const auto deadline = std::chrono::steady_clock::now() + kStartUpGrace;
    for (;;) {
        Error error;
        Answer answer(call_raw(connection_.get(), "Version", nullptr, "(s)", error));
        if (answer) {
            return;
        }
        if (!is_not_ready(error.get()) || std::chrono::steady_clock::now() > deadline) {
            throw failure("Version", error.get());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Passing answer_type makes GDBus turn a reply of another type into an error, so the g_variant_get
// formats below always match.
AudaciousBus::Answer AudaciousBus::call_typed(const char* method, GVariant* arguments,
                                              const char* answer_type) {
    Error error;
    Answer answer(call_raw(connection_.get(), method, arguments, answer_type, error));
    if (!answer) {
        throw failure(method, error.get());
    }
    return answer;
}

void AudaciousBus::call(const char* method, GVariant* arguments) {
    call_typed(method, arguments, "()");
}

std::int32_t AudaciousBus::call_for_int(const char* method, GVariant* arguments) {
    const Answer answer = call_typed(method, arguments, "(i)");
    gint32 value = 0;
    g_variant_get(answer.get(), "(i)", &value);
    return value;
}

std::uint32_t AudaciousBus::call_for_unsigned(const char* method, GVariant* arguments) {
    const Answer answer = call_typed(method, arguments, "(u)");
    guint32 value = 0;
    g_variant_get(answer.get(), "(u)", &value);
    return value;
}

std::string AudaciousBus::call_for_text(const char* method, GVariant* arguments) {
    const Answer answer = call_typed(method, arguments, "(s)");
    const gchar* value = nullptr;
    // "&s" borrows the text inside the answer; it is copied into the returned string before the
    // answer is freed.
    g_variant_get(answer.get(), "(&s)", &value);
    return value;
}

std::vector<std::int32_t> AudaciousBus::call_for_ints(const char* method, std::size_t count) {
    // For example, count 3 gives the signature "(iii)"; the temporary string lasts until
    // call_typed returns.
    const Answer answer =
        call_typed(method, nullptr, ("(" + std::string(count, 'i') + ")").c_str());
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        // Each child is a new reference, dropped once its number is read.
        GVariant* child = g_variant_get_child_value(answer.get(), i);
        values.push_back(g_variant_get_int32(child));
        g_variant_unref(child);
    }
    return values;
}
