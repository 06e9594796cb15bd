#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "control/control_request.h"
#include "settings/mode.h"
#include "targets/request_outcome.h"

// What the status light shows: nothing asked yet, a request on its way, or how the last one
// ended.
enum class StatusLight { idle, busy, done, failed };

// The window's view of the last device or player action.
struct StatusView {
    StatusLight light = StatusLight::idle;
    // The light's tooltip: what happened, in words ("Playing KEXP on the Chumby at 10.0.0.5").
    std::string text = "Nothing asked yet";
    // The name of the station last started on a target; empty when none is (or after a stop).
    std::string playing;
    // What that station's stream says it plays ("Artist - Title"); empty when nothing is known.
    std::string now_playing = {};
    // The volume level (0 to 100) of the target that last took a request, as the last volume
    // request done there set it; nothing while that target's level is not known.
    std::optional<int> volume = {};

    bool operator==(const StatusView&) const = default;
};

// The window title for `view`: "<title> - <station> - Wavelark" while a station plays and its
// title is known, "<station> - Wavelark" while it plays without one, else "Wavelark".
std::string window_title(const StatusView& view);

// The status light's tooltip for `view`: its text, and a second line "Now playing: <title>"
// while a title is known.
std::string status_tooltip(const StatusView& view);

// The outcome of the last device or player action, in plain code: the control actions mark a
// request busy before it goes out and end it with the outcome its target reports, and the window
// observes the result. The last report wins: the requests go out one at a time, so the light
// and the title follow the request sent last. Every member may be called from any
// thread.
class StatusReport {
  public:
    // Gives a station choice's display name ("Soma Groove" for the key "SomaGroove"); the key
    // itself when the function is empty or returns an empty text.
    using StationName = std::function<std::string(const StationChoice& choice)>;

    // `device_address`: the device's address as the user wrote it (config "chumby_addy").
    explicit StatusReport(std::string device_address, StationName station_name = {});

    // Called after every change, on the thread that made it, without the lock held: read view()
    // there (changes from two threads may announce themselves in either order). Set it before
    // any request starts; it must not throw.
    void set_observer(std::function<void()> observer);
    // A second observer, called like the first: for the desktop's media controls, which follow
    // the view beside the window.
    void set_desktop_observer(std::function<void()> observer);

    // Called like the observer whenever a target has started something else: `station` is the
    // station that now plays and `name` its name as the view shows it; nothing and an empty name
    // when no station of the directory plays (a stop, speech, or the random stream, whose
    // station is not known here). Set it before any request starts; it must not throw.
    using PlayingObserver =
        std::function<void(const std::optional<StationChoice>& station, const std::string& name)>;
    void set_playing_observer(PlayingObserver observer);

    // From now on the device is named by `device_address` (a changed config "chumby_addy").
    void set_device_address(std::string device_address);

    // The current view, a copy.
    StatusView view() const;

    // What a target last started for a play request, whoever made it (a chooser, the program
    // menu, the media keys, the sleep timer): a station, the random stream or a stop (spoken
    // text is none); and how many such starts there have been, so that an observer, told of a
    // change, shows each one once.
    struct Start {
        std::uint64_t count = 0;
        std::optional<StationChoice> choice;
    };
    Start last_start() const;

    // `request` is on its way to the target of `mode`.
    void request_sent(Mode mode, const ControlRequest& request);
    // A speech request was made: the light is busy until its spoken file is played.
    void speech_started();
    // How the target of `mode` ended `request`; a superseded one changes nothing.
    void request_ended(Mode mode, const ControlRequest& request, RequestOutcome outcome);
    // A request failed with `reason` before any target could answer (an escaped error).
    void request_failed(std::string reason);
    // `station` (a name as the view shows it) announces `title` in its stream. Ignored unless
    // that station is the one playing, so a late title of an earlier station never shows.
    void now_playing(const std::string& station, const std::string& title);

  private:
    void change(const std::function<void(StatusView&)>& edit);
    std::string station(const StationChoice& choice) const;
    std::string target_name(Mode mode) const;

    // Its own lock: target_name() is called with and without mutex_ held.
    mutable std::mutex address_mutex_;
    std::string device_address_;
    const StationName station_name_;
    mutable std::mutex mutex_;
    StatusView view_;
    Start last_start_;
    std::function<void()> observer_;
    std::function<void()> desktop_observer_;
    // Each target's level, once a volume request was done there.
    std::map<Mode, int> levels_;
    PlayingObserver playing_observer_;
};
