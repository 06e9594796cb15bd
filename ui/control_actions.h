#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct AppContext;

// The station key a station chooser entry stands for: nothing for the four captions, "STOP" for
// the single-space entry, else the text before the first " - " with every space removed
// ("Random!" stays "Random!").
std::optional<std::string> station_key(std::string_view label);

// The volume level a volume chooser entry stands for, as digits ("100" ... "0"): the text with
// its spaces removed; nothing for the " Vol" caption (any text holding "Vol").
std::optional<std::string> volume_level(std::string_view label);

// Where the control actions send their requests. The program uses real_control_targets(); tests
// put recorders here.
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

// The program's targets: control_chumby, control_winamp, speak and the close sequence, all on
// `ctx`, which must outlive every request.
ControlTargets real_control_targets(AppContext& ctx);

// The logic behind the window's controls. Every handler runs on the main thread; only a station
// choice in the mode "Chumby" hands its work to a new detached worker. A failure that escapes a
// target abandons that one action with one line on standard output.
class ControlActions {
  public:
    // `ctx` (its settings) and `targets` must outlive every request the actions start.
    ControlActions(AppContext& ctx, ControlTargets targets);

    // A choice in a station chooser: plays the station, stops, or plays the random stream on the
    // current target; captions send nothing.
    void on_station(std::string_view label);
    // A choice in the volume chooser: sets the current target's volume; " Vol" sends nothing. In
    // the mode "Chumby" it returns only when the device command has ended.
    void on_volume(std::string_view label);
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
    // The current mode's target, or nothing (after one line) when the mode names neither.
    enum class Target { chumby, winamp, none };
    Target current_target() const;

    AppContext& ctx_;
    ControlTargets targets_;
};
