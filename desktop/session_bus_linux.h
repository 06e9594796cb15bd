#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

// The session bus of this environment: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when
// that socket exists; nothing when there is neither (or the address is "disabled:"). GLib's own
// lookup is not used: without an address it would start a bus daemon of its own.
std::optional<std::string> session_bus_address();

struct SessionBusCloser {
    void operator()(GDBusConnection* connection) const;
};
using SessionBus = std::unique_ptr<GDBusConnection, SessionBusCloser>;

// A new connection to the session bus, closed when it goes; nothing, with `why_not` saying why
// ("there is no session bus", "cannot reach the session bus at ...: ..."), when there is none.
// The connection never ends the process when the bus goes away.
SessionBus connect_session_bus(std::string& why_not);

// `text` as a D-Bus string: invalid UTF-8 becomes U+FFFD, which a string value cannot hold.
GVariant* utf8_variant(const std::string& text);
