#include "desktop/desktop_session.h"

#include <cstdlib>

#include "desktop/session_bus_linux.h"

void prepare_desktop_session() {
    if (session_bus_address()) {
        return;
    }
    // GLib would autolaunch a bus for the first session-bus user (GTK's accessibility bridge,
    // at start-up), and that bus would start the accessibility bus: both outlive the program.
    // "disabled:" is the address D-Bus libraries take as "no bus, start none". Without a
    // session bus there is no accessibility bus to reach either, so the bridge stays off.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}
