#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "stations/station_list.h"

// The media player on this PC. Everything it uses is handed to it once at start-up and must
// outlive it.
class PlayerControl {
  public:
    PlayerControl(ProcessServices& processes, const StreamLookup& streams)
        : processes_(processes), streams_(streams) {}

    // Drives the media player: action "volume" with a level ("0" to "100"), sent to the running
    // player; or "play" with a station key, "STOP" or "Random!", which starts the player with
    // the directory service's address for the key. Does not wait for the player and does not
    // throw: when no player runs the volume stays as it is, and a level that is not one, a
    // player that cannot be started or an unknown action each abandon the request with one
    // line.
    void control_winamp(std::string_view action, std::string_view parameter);

    // Starts the player executable with `argument` (an address or a file path) as its one
    // argument, without waiting, after writing the command line and an empty line (a file path
    // is shown in double quotes). Throws ProcessError when it cannot be started.
    void start_player(const std::string& argument);

  private:
    ProcessServices& processes_;
    const StreamLookup& streams_;
};

// The player's volume (0 to 255) for chooser level `level` (0 to 100): the level times 2.5
// without its fraction, where 250 becomes 255 so that the top level is full volume. Nothing
// when `level` is not a whole number from 0 to 100.
std::optional<int> winamp_volume_for_level(std::string_view level);

// The station key the player is given for `parameter`: "random" when it contains "Random"
// (letter case counts) and is not the key of a station in `streams`, else the parameter
// unchanged.
std::string winamp_station_key(const StreamLookup& streams, std::string_view parameter);
