#pragma once

#include <string_view>

struct AppContext;

// Runs one command on the device at config "chumby_addy", as root, through the SSH client
// (see targets/ssh_client.h), and returns when the client has ended. Actions:
//   "volume" with a level of digits ("0" to "100"): runs "chumby_set_volume <level>";
//   "play" with a station key, "STOP", a key containing "random" in any letter case, or "tts":
//   runs btplay with the key's stream address, STOP, the directory service's random stream or
//   the spoken file on this PC's file server, quoted for the device's shell.
// Writes the client's command line, then the first line of its output and of its error output.
// When the first error line says the device cannot be reached, shows the "Whoops..." message
// through ctx.alerts (blocking until it is closed) and then opens configuration.ini in the
// program directory as a document. Sends nothing, and writes one line saying why, for an unknown
// action, a level that is not digits, a key that matches no station, or a client that is missing
// or cannot be started. Throws nothing of its own; may be called from several threads at once.
void control_chumby(AppContext& ctx, std::string_view action, std::string_view parameter);
