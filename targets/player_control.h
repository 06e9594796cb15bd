#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "stations/station_choice.h"
#include "stations/stream_lookup.h"
#include "targets/request_outcome.h"

// The media player on this PC. Everything it uses is handed to it once at start-up and must
// outlive it.
class PlayerControl {
  public:
    // `spoken_file`: the file speech requests write, which the player opens for a spoken-text
    // choice.
    PlayerControl(ProcessServices& processes, const StreamLookup& streams,
                  std::filesystem::path spoken_file = {})
        : processes_(processes), streams_(streams), spoken_file_(std::move(spoken_file)) {}

    // The description's entry point: action "volume" with a level ("0" to "100"), or "play"
    // with a station key, "STOP" or "Random!" (decoded once by decode_station_parameter; a key
    // holding "Random" that is no station's asks for the random stream). Runs play() or
    // set_volume(); an unknown action or a level that is not one abandons the request with one
    // line. Does not wait for the player and does not throw.
    void control_winamp(std::string_view action, std::string_view parameter);

    // Starts the player with the directory service's address for the choice: the random stream,
    // or the per-station address of the key; for the spoken text, the spoken file. A stop is
    // sent to the running player through its link (stop()). `report` is told how it ended.
    void play(const StationChoice& choice, const OutcomeReport& report = {});
    // Stops the running player through its link, with one line; when no player runs (or it
    // does not answer), one line says so and the report is told not_sent.
    void stop(const OutcomeReport& report = {});
    // Sets the running player's volume to `level` (0 to 100); when no player runs the volume
    // stays as it is, with one line.
    void set_volume(int level, const OutcomeReport& report = {});

    // Starts the player executable with `argument` (an address or a file path) as its one
    // argument, without waiting, after writing the command line and an empty line (a file path
    // is shown in double quotes). Throws ProcessError when it cannot be started.
    void start_player(const std::string& argument);

  private:
    // Sets the volume for a level given as text.
    void set_level(std::string_view level, const OutcomeReport& report);

    ProcessServices& processes_;
    const StreamLookup& streams_;
    std::filesystem::path spoken_file_;
};

// The player's volume (0 to 255) for chooser level `level` (0 to 100): the level times 2.5
// without its fraction, where 250 becomes 255 so that the top level is full volume. Nothing
// when `level` is not a whole number from 0 to 100.
std::optional<int> winamp_volume_for_level(std::string_view level);

// The station key the player's per-station address ends in for `choice`: "random", "tts" or the
// station's key; empty for a stop, which has no address (the player is stopped through its link).
std::string winamp_station_key(const StationChoice& choice);
