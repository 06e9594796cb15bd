#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "stations/station_choice.h"
#include "ui/status_report.h"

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

// Where the control actions send their requests. The program wires the device link, the player,
// speech and the close sequence here; tests put recorders here.
struct ControlTargets {
    // One device command ("play" or "volume" with its parameter); returns when it has ended.
    std::function<void(std::string_view action, std::string_view parameter)> chumby;
    // One player request ("play" or "volume" with its parameter); does not wait for the player.
    std::function<void(std::string_view action, std::string_view parameter)> winamp;
    // Starts one speech request and returns at once.
    std::function<void(std::string message)> speak;
    // Runs the close sequence; does not return.
    std::function<void()> close;
};

// The logic behind the window's controls. Every handler runs on the main thread; only a station
// choice in the mode "Chumby" hands its work to a new detached worker. A failure that escapes a
// target abandons that one action with one line on standard output.
class ControlActions {
  public:
    // `config` (the mode and voice_number live there), `targets` and `status` must outlive every
    // request the actions start. `status`, when given, is marked busy before each device, player
    // or speech request goes out; player requests and escaped failures are also ended there,
    // while the device's and the speech's outcomes come from what the program wires to them.
    ControlActions(Settings& config, ControlTargets targets, StatusReport* status = nullptr);

    // The status the actions mark, or nullptr.
    StatusReport* status() const { return status_; }

    // A choice in a station chooser: plays the station, stops, or plays the random stream on the
    // current target (its key: see StationChoice::key_text); a caption (no choice) sends nothing.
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
    // The minimise button: writes "min". The window iconises itself.
    void on_minimize();
    // The close button or the window system's close request: runs the close target, which for
    // the program is the close sequence (it ends the process with exit status 1).
    void on_close();

  private:
    Settings& config_;
    ControlTargets targets_;
    StatusReport* status_;
};
