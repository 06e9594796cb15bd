#pragma once

#include "base/process.h"
#include "stations/stream_lookup.h"
#include "targets/player_control.h"

// The player control for player tests, on a directory service at http://127.0.0.1:1 with no
// stations. ProcessServices reaps each started child on a thread of its own that uses the
// services after start() has returned, so they must outlive every child a test starts: they
// live as long as the test process.
inline PlayerControl& test_player_control() {
    static ProcessServices* const processes = new ProcessServices;
    static const StreamLookup* const streams =
        new StreamLookup({}, *parse_directory_server("http://127.0.0.1:1"));
    static PlayerControl* const control = new PlayerControl(*processes, *streams);
    return *control;
}
