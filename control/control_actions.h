#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "control/control_request.h"
#include "control/request_worker.h"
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
// may also escape as an exception. A play sends nothing once `still_wanted` has turned false
// before it was sent (a later choice superseded it), and then reports superseded.
struct PlaybackTarget {
    std::function<void(const StationChoice& choice, const OutcomeReport& report,
                       const StillWanted& still_wanted)>
        play;
    std::function<void(int level, const OutcomeReport& report)> set_volume;
    // The mode has moved to the other target: lets go of what this one keeps ready for its next
    // request (the device's waiting client). May be empty.
    std::function<void()> set_aside = {};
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
    // Writes the settings to the state file at once, so that a crash loses no choice kept
    // across runs; empty: nothing is written before the close.
    std::function<void()> save_state = {};
};

// How long after the spoken file's own length the device gets its station back: it fetches the
// file first, and its player starts a moment later.
inline constexpr std::chrono::milliseconds kResumeMargin{1000};

// The logic behind the window's controls, and the one place that decides which target a play,
// a volume change or the spoken text goes to (config "mode", read when the request goes out).
// Every handler runs on the main thread and returns at once: the requests for the device and the
// player go out on one worker, in the order they were made, so each target ends with the last
// choice. Of several station choices (or volume changes) for one target waiting behind a slow
// one, only the last is sent, and a choice still fetching its playlist when a later one comes
// is given up unsent; the spoken text is never dropped and keeps its place. A failure that
// escapes a target abandons that one action with one line on standard output.
//
// When speech is played on the device while a station plays there, the device gets that station
// again once the spoken file has ended (its length from the file, plus kResumeMargin), unless a
// station choice or other speech came meanwhile, or config "resume_after_speech" is 0.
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
    // A choice in the volume chooser: sets the current target's volume to `level` (0 to 100)
    // and keeps it for the next run; the caption (no level) sends nothing.
    void on_volume(std::optional<int> level);
    // The window now stands at `x`, `y` on the screen: kept for the next run. `finished`: a move
    // by the user has ended, and the state file is written.
    void on_window_moved(int x, int y, bool finished);
    // A choice in the mode chooser: "Chumby" or "Winamp" becomes the mode; other texts are
    // ignored.
    void on_mode(std::string_view label);
    // Enter in the message field: remembers `voice_index` (the voice chooser's selection; a
    // negative one, no selection, changes nothing) as voice_number, then speaks `message`, even
    // an empty one.
    void on_speak(std::string message, int voice_index);
    // The spoken file `spoken_file` is ready (called on the speech worker): plays it on the
    // target of the mode at this moment (a mode change made during the synthesis decides),
    // behind the requests made before it, and returns when the target has taken it. Writes one line
    // when the mode names neither.
    void play_spoken_file(const std::filesystem::path& spoken_file);
    // The minimise button: writes "min". The window iconises itself.
    void on_minimize();
    // The close button or the window system's close request: runs the close target, which for
    // the program is the close sequence (it ends the process with exit status 1).
    void on_close();

    // What the device plays, as far as the actions know, and a count of what may replace it.
    struct DevicePlaying {
        std::mutex mutex;
        // The station or random stream last chosen for it; nothing after a stop.
        std::optional<StationChoice> station;
        // Station choices and spoken files so far: a resume due finds it changed and is dropped.
        std::uint64_t changes = 0;
    };

  private:
    // Queues `request` for the target of `mode` on the worker, marking it on the status when it
    // goes out; it supersedes a waiting request of the same target and kind.
    void post(Mode mode, ControlRequest request, std::string what);
    // Gives the device `station` again after `delay`, unless the count of changes has passed
    // `changes` by then.
    void resume_later(StationChoice station, std::uint64_t changes,
                      std::chrono::milliseconds delay);

    Settings& config_;
    ControlTargets targets_;
    StatusReport* status_;
    RequestWorker worker_;
    std::shared_ptr<DevicePlaying> device_playing_ = std::make_shared<DevicePlaying>();
};
