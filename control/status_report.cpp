#include "control/status_report.h"

#include <optional>
#include <utility>

namespace {

constexpr std::string_view kRandomStation = "a random station";

}  // namespace

std::string window_title(const StatusView& view) {
    return view.playing.empty() ? "Wavelark" : view.playing + " - Wavelark";
}

StatusReport::StatusReport(std::string device_address, StationName station_name)
    : device_address_(std::move(device_address)), station_name_(std::move(station_name)) {}

void StatusReport::set_observer(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

StatusView StatusReport::view() const {
    const std::lock_guard lock(mutex_);
    return view_;
}

void StatusReport::change(const std::function<void(StatusView&)>& edit) {
    std::function<void()> observer;
    {
        const std::lock_guard lock(mutex_);
        edit(view_);
        observer = observer_;
    }
    // Outside the lock: the observer reads view() itself.
    if (observer) {
        observer();
    }
}

std::string StatusReport::station(const StationChoice& choice) const {
    if (choice.kind == StationChoice::Kind::random) {
        return std::string(kRandomStation);
    }
    std::string name = station_name_ ? station_name_(choice) : std::string();
    return name.empty() ? choice.key : name;
}

std::string StatusReport::target_name(Mode mode) const {
    return mode == Mode::chumby ? "the Chumby at " + device_address_
                                : std::string("the media player");
}

void StatusReport::request_sent(Mode mode, const ControlRequest& request) {
    const std::string where = target_name(mode);
    const StationChoice::Kind kind = request.choice.kind;
    std::string text;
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
    std::string where = target_name(mode);
    if (outcome != RequestOutcome::done) {
        where[0] = 'T';
        std::string text = outcome == RequestOutcome::unreachable ? where + " did not answer"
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
    std::optional<std::string> playing;
    if (request.kind == ControlRequest::Kind::volume) {
        where[0] = 'T';
        text = where + " is at volume " + std::to_string(request.level);
    } else if (kind == StationChoice::Kind::stop) {
        text = "Stopped " + where;
        playing = "";
    } else if (kind == StationChoice::Kind::spoken_text) {
        // The spoken file replaces the stream.
        text = "Speaking" + on;
        playing = "";
    } else {
        const std::string name = station(request.choice);
        text = "Playing " + name + on;
        playing = kind == StationChoice::Kind::random ? "Random station" : name;
    }
    change([&](StatusView& view) {
        view.light = StatusLight::done;
        view.text = std::move(text);
        if (playing) {
            view.playing = std::move(*playing);
        }
    });
}

void StatusReport::request_failed(std::string reason) {
    change([&](StatusView& view) {
        view.light = StatusLight::failed;
        view.text = std::move(reason);
    });
}
