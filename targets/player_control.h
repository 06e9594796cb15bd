#pragma once

#include <string>
#include <string_view>

struct AppContext;

// Drives the media player: action "volume" with a level ("0" to "100"), sent to the running
// player; or "play" with a station key, "STOP" or "Random!", which starts the player with the
// directory service's address for the key. Does not wait for the player.
void control_winamp(AppContext& ctx, std::string_view action, std::string_view parameter);

// Starts the player executable with `argument` (an address or a file path) as its one argument,
// without waiting. Throws ProcessError when it cannot be started.
void start_player(AppContext& ctx, const std::string& argument);
