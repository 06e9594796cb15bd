#pragma once

#include <string>
#include <string_view>
#include <vector>

struct AppContext;

// Runs one command on the device through the SSH client and returns when the client has ended:
// action "volume" with a level ("0" to "100"), or "play" with a station key, "STOP", a random
// request or "tts". Writes the client's command line and its first response lines; shows the
// "Whoops..." message and opens configuration.ini when the device cannot be reached. A client
// that cannot be started abandons the request with one line.
void control_chumby(AppContext& ctx, std::string_view action, std::string_view parameter);
