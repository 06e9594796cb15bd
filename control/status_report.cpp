/*
 * Turns control requests and their outcomes into the status view the window and the desktop's
 * media controls show. The view, the last start and each target's volume sit under mutex_, and
 * every edit goes through change(), which applies it under the lock and then calls both observers
 * without it. request_sent() marks a request busy, and request_ended() writes its outcome, records
 * play starts and volume levels, and tells the playing observer when what plays has changed. The
 * device address has its own lock, so set_device_address() never waits on a change.
 */
#include "control/status_report.h"

#include <optional>
#include <utility>

#include "base/display_text.h"

namespace {

constexpr std::string_view kRandomStation = "a random station";

}  // namespace

std::string window_title(const StatusView& view) {
    if (view.playing.empty()) {
        return "Wavelark";
    }
    const std::string station = view.playing + " - Wavelark";
    return view.now_playing.empty() ? station : view.now_playing + " - " + station;
}

// The title line is added only while now_playing is known.
std::string status_tooltip(const StatusView& view) {
    return view.now_playing.empty() ? view.text : view.text + "\nNow playing: " + view.now_playing;
}

StatusReport::StatusReport(std::string device_address, StationName station_name)
    : device_address_(std::move(device_address)), station_name_(std::move(station_name)) {}

void StatusReport::set_observer(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void StatusReport::set_desktop_observer(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    desktop_observer_ = std::move(observer);
}

void StatusReport::set_playing_observer(PlayingObserver observer) {
    const std::lock_guard lock(mutex_);
    playing_observer_ = std::move(observer);
}

StatusView StatusReport::view() const {
    const std::lock_guard lock(mutex_);
    return view_;
}

StatusReport::Start StatusReport::last_start() const {
    const std::lock_guard lock(mutex_);
    return last_start_;
}

// The observers are copied under the lock and called after it is released, so an observer may call
// view() without deadlocking on the non-recursive mutex_.
void StatusReport::change(const std::function<void(StatusView&)>& edit) {
    std::function<void()> observer;
    std::function<void()> desktop_observer;
    {
        const std::lock_guard lock(mutex_);
        edit(view_);
        observer = observer_;
        desktop_observer = desktop_observer_;
    }
    // Outside the lock: the observers read view() themselves.
    if (observer) {
        observer();
    }
    if (desktop_observer) {
        desktop_observer();
    }
}

std::string StatusReport::station(const StationChoice& choice) const {
    // The random stream gets a fixed text; station_name_ is not asked.
    if (choice.kind == StationChoice::Kind::random) {
        return std::string(kRandomStation);
    }
    // An empty name function, or an empty name, falls back to the choice's key.
    const std::string name = station_name_ ? station_name_(choice) : std::string();
    // Names come from the directory, which anyone can serve: none may turn the window's name
    // around or hide in it.
    return display_text(name.empty() ? choice.key : name);
}

// Every mode but chumby is named as the media player; the address is read under address_mutex_,
// since set_device_address() may run on another thread.
std::string StatusReport::target_name(Mode mode) const {
    if (mode != Mode::chumby) {
        return "the media player";
    }
    std::lock_guard lock(address_mutex_);
    return "the Chumby at " + device_address_;
}

void StatusReport::set_device_address(std::string device_address) {
    std::lock_guard lock(address_mutex_);
    device_address_ = std::move(device_address);
}

void StatusReport::request_sent(Mode mode, const ControlRequest& request) {
    const std::string where = target_name(mode);
    const StationChoice::Kind kind = request.choice.kind;
    std::string text;
    // A volume request is worded as such whatever its choice holds.
    if (request.kind == ControlRequest::Kind::volume) {
        text = "Setting " + where + " to volume " + std::to_string(request.level) + "...";
    } else if (kind == StationChoice::Kind::stop) {
        text = "Asking " + where + " to stop...";
    } else if (kind == StationChoice::Kind::spoken_text) {
        text = "Sending the speech to " + where + "...";
    } else {
        text = "Asking " + where + " to play " + station(request.choice) + "...";
    }
    change([&](StatusView& view) {
        view.light = StatusLight::busy;
        view.text = std::move(text);
    });
}

void StatusReport::speech_started() {
    change([](StatusView& view) {
        view.light = StatusLight::busy;
        view.text = "Speaking...";
    });
}

void StatusReport::request_ended(Mode mode, const ControlRequest& request, RequestOutcome outcome) {
    // Returns before any change, so neither the view nor the observers hear of it.
    if (outcome == RequestOutcome::superseded) {
        // The request that took its place shows itself.
        return;
    }
    std::string where = target_name(mode);
    if (outcome != RequestOutcome::done) {
        where[0] = 'T';
        // Any outcome other than unreachable and unknown is worded by what the request carried:
        // speech that did not reach the target, or nothing sent.
        std::string text = outcome == RequestOutcome::unreachable ? where + " did not answer"
                           : outcome == RequestOutcome::unknown
                               ? where + " did not say whether it was done"
                           : request.choice.kind == StationChoice::Kind::spoken_text &&
                                   request.kind != ControlRequest::Kind::volume
                               ? "The speech did not reach " + target_name(mode)
                               : "Nothing was sent to " + target_name(mode);
        change([&](StatusView& view) {
            view.light = StatusLight::failed;
            view.text = std::move(text);
        });
        return;
    }
    const std::string on = mode == Mode::chumby ? " on " + where : " in " + where;
    const StationChoice::Kind kind = request.choice.kind;
    std::string text;
    // Set only when what plays changes; a volume request leaves it empty, so view.playing and the
    // playing observer are left alone.
    std::optional<std::string> playing;
    if (request.kind == ControlRequest::Kind::volume) {
        where[0] = 'T';
        text = where + " is at volume " + std::to_string(request.level);
    } else if (kind == StationChoice::Kind::stop) {
        text = "Stopped " + where;
        // An empty value, not nothing: it clears view.playing and still tells the playing
        // observer.
        playing = "";
    } else if (kind == StationChoice::Kind::spoken_text) {
        // The spoken file replaces the stream.
        text = "Speaking" + on;
        playing = "";
    } else {
        const std::string name = station(request.choice);
        text = "Playing " + name + on;
        // The view names the random stream "Random station", while the text says "a random
        // station".
        playing = kind == StationChoice::Kind::random ? "Random station" : name;
    }
    PlayingObserver playing_observer;
    change([&](StatusView& view) {
        view.light = StatusLight::done;
        view.text = std::move(text);
        // Play requests other than speech count as starts, stops included; the count rises even
        // when the same station starts again, so an observer shows each start once.
        if (request.kind == ControlRequest::Kind::play &&
            kind != StationChoice::Kind::spoken_text) {
            last_start_.choice = request.choice;
            ++last_start_.count;
        }
        // Levels are kept per target, and the view shows only the level of this request's target:
        // nothing until a volume request was done there.
        if (request.kind == ControlRequest::Kind::volume) {
            levels_[mode] = request.level;
        }
        const auto level = levels_.find(mode);
        view.volume = level != levels_.end() ? std::optional<int>(level->second) : std::nullopt;
        if (playing) {
            view.playing = *playing;
            // A title belongs to what played before.
            view.now_playing.clear();
            // Copied under the lock only when playing changed, and called after change() has
            // released it.
            playing_observer = playing_observer_;
        }
    });
    if (playing_observer) {
        // Only a station of the directory is passed on with its name; a stop, speech and the
        // random stream give nothing and an empty name.
        if (kind == StationChoice::Kind::station) {
            playing_observer(request.choice, *playing);
        } else {
            playing_observer(std::nullopt, {});
        }
    }
}

void StatusReport::now_playing(const std::string& station, const std::string& title) {
    change([&](StatusView& view) {
        // Compared with the display name, so a title for a station that no longer plays is
        // dropped.
        if (station == view.playing) {
            view.now_playing = title;
        }
    });
}

void StatusReport::request_failed(std::string reason) {
    change([&](StatusView& view) {
        view.light = StatusLight::failed;
        view.text = std::move(reason);
    });
}
