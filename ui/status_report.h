#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

    bool operator==(const StatusView&) const = default;
};

// The window title for `view`: "<title> - <station> - Wavelark" while a station plays and its
// title is known, "<station> - Wavelark" while it plays without one, else "Wavelark".
std::string window_title(const StatusView& view);

// The status light's tooltip for `view`: its text, and a second line "Now playing: <title>"
// while a title is known.
std::string status_tooltip(const StatusView& view);

// Where a request goes.
enum class StatusTarget { chumby, player };

// How a target ended a request.
enum class StatusOutcome { done, unreachable, not_sent };

// The outcome of the last device or player action, in plain code: the control actions mark a
// request busy before it goes out, the targets (through what the program wires) report how it
// ended, and the window observes the result. The last report wins: with several requests on
// their way at once, the light shows whichever changed last. Every member may be called from any
// thread.
class StatusReport {
  public:
    // Gives a station key's display name ("Soma Groove" for "SomaGroove"); the key itself when
    // the function is empty or returns an empty text.
    using StationName = std::function<std::string(std::string_view key)>;

    // `device_address`: the device's address as the user wrote it (config "chumby_addy").
    explicit StatusReport(std::string device_address, StationName station_name = {});

    // Called after every change, on the thread that made it, without the lock held: read view()
    // there (changes from two threads may announce themselves in either order). Set it before
    // any request starts; it must not throw.
    void set_observer(std::function<void()> observer);

    // Called like the observer whenever a target has started something else: `key` is the key
    // of the station that now plays and `name` its name as the view shows it; both are empty
    // when no station of the directory plays (a stop, speech, or the random stream, whose
    // station is not known here). Set it before any request starts; it must not throw.
    using PlayingObserver = std::function<void(const std::string& key, const std::string& name)>;
    void set_playing_observer(PlayingObserver observer);

    // The current view, a copy.
    StatusView view() const;

    // A request of `action` ("play" or "volume") with `parameter` (a station key, "STOP",
    // "Random!", "tts" or a level) is on its way to `target`.
    void request_sent(StatusTarget target, std::string_view action, std::string_view parameter);
    // A speech request was made: the light is busy until its spoken file is played.
    void speech_started();
    // How `target` ended the request of `action` with `parameter`.
    void request_ended(StatusTarget target, std::string_view action, std::string_view parameter,
                       StatusOutcome outcome);
    // A request failed with `reason` before any target could answer (an escaped error).
    void request_failed(std::string reason);
    // `station` (a name as the view shows it) announces `title` in its stream. Ignored unless
    // that station is the one playing, so a late title of an earlier station never shows.
    void now_playing(const std::string& station, const std::string& title);

  private:
    void change(const std::function<void(StatusView&)>& edit);
    std::string station(std::string_view key) const;
    std::string target_name(StatusTarget target) const;

    const std::string device_address_;
    const StationName station_name_;
    mutable std::mutex mutex_;
    StatusView view_;
    std::function<void()> observer_;
    PlayingObserver playing_observer_;
};
