#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/control_request.h"
#include "control/status_report.h"
#include "settings/mode.h"
#include "settings/settings.h"
#include "stations/station_choice.h"
#include "targets/request_outcome.h"

// One entry of the volume chooser: its label and the level it sets (nothing for the caption).
struct VolumeEntry {
    std::string_view label;
    std::optional<int> level;
};

// The volume chooser's entries: the caption, then the levels from 100 down to 0.
inline constexpr std::array<VolumeEntry, 12> kVolumeEntries = {{
    {" Vol", std::nullopt},
    {" 100", 100},
    {" 90", 90},
    {" 80", 80},
    {" 70", 70},
    {" 60", 60},
    {" 50", 50},
    {" 40", 40},
    {" 30", 30},
    {" 20", 20},
    {" 10", 10},
    {" 0", 0},
}};

// One playback target as the control actions drive it. Each function returns when the target
// has taken the request and tells `report` (once, before any message) how it ended; a failure
// may also escape as an exception.
struct PlaybackTarget {
    std::function<void(const StationChoice& choice, const OutcomeReport& report)> play;
    std::function<void(int level, const OutcomeReport& report)> set_volume;
};

// Where the control actions send their requests. The program wires the device link, the player,
// speech and the close sequence here; tests put recorders here.
struct ControlTargets {
    // The device over SSH (mode "Chumby"); its play and volume return when the command has ended.
    PlaybackTarget chumby;
    // The media player (mode "Winamp"); does not wait for the player.
    PlaybackTarget winamp;
    // Starts one speech request and returns at once.
    std::function<void(std::string message)> speak;
    // Runs the close sequence; does not return.
    std::function<void()> close;
};

// The logic behind the window's controls, and the one place that decides which target a play,
// a volume change or the spoken text goes to (config "mode", read when the request goes out).
// Every handler runs on the main thread; only a station choice in the mode "Chumby" hands its
// work to a new detached worker. A failure that escapes a target abandons that one action with
// one line on standard output.
class ControlActions {
  public:
    // `config` (the mode and voice_number live there), `targets` and `status` must outlive every
    // request the actions start. `status`, when given, is the one place the outcomes go: each
    // request is marked busy there before it goes out and ended with its target's outcome or
    // its escaped failure.
    ControlActions(Settings& config, ControlTargets targets, StatusReport* status = nullptr);

    // The status the actions mark, or nullptr.
    StatusReport* status() const { return status_; }

    // A choice in a station chooser: plays the station, stops, or plays the random stream on the
    // current target; a caption (no choice) sends nothing.
    void on_station(const std::optional<StationChoice>& choice);
    // A choice in the volume chooser: sets the current target's volume to `level` (0 to 100);
    // the caption (no level) sends nothing. In the mode "Chumby" it returns only when the device
    // command has ended.
    void on_volume(std::optional<int> level);
    // A choice in the mode chooser: "Chumby" or "Winamp" becomes the mode; other texts are
    // ignored.
    void on_mode(std::string_view label);
    // Enter in the message field: remembers `voice_index` (the voice chooser's selection; a
    // negative one, no selection, changes nothing) as voice_number, then speaks `message`, even
    // an empty one.
    void on_speak(std::string message, int voice_index);
    // The spoken file is ready (called on the speech worker): plays it on the target of the
    // mode at this moment (a mode change made during the synthesis decides) and returns when the
    // target has taken it. Writes one line when the mode names neither.
    void play_spoken_file();
    // The minimise button: writes "min". The window iconises itself.
    void on_minimize();
    // The close button or the window system's close request: runs the close target, which for
    // the program is the close sequence (it ends the process with exit status 1).
    void on_close();

  private:
    // Sends `request` to the target of `mode` on this thread, marking it on the status.
    void send(Mode mode, const ControlRequest& request, const std::string& what);

    Settings& config_;
    ControlTargets targets_;
    StatusReport* status_;
};
