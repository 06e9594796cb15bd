#include "ui/control_actions.h"

#include <exception>
#include <thread>

#include "base/diagnostics.h"
#include "settings/mode.h"

namespace {

// Runs one request; a failure is reported in one line and goes no further, so the window (or
// the worker's process) survives it.
// The status light (when there is one) shows the failure too.
template <typename Request>
void run_guarded(std::string_view what, StatusReport* status, Request&& request) {
    std::string failure;
    try {
        request();
        return;
    } catch (const std::exception& error) {
        failure = std::string(what) + " failed: " + error.what();
    } catch (...) {
        failure = std::string(what) + " failed";
    }
    print_line(failure);
    if (status) {
        status->request_failed(failure);
    }
}

// Sends one request to the player and marks it on the status light. The player answers
// nothing, so a request that returns is taken as done.
void to_player(const ControlTargets& targets, StatusReport* status, std::string_view what,
               std::string_view action, const std::string& parameter) {
    if (status) {
        status->request_sent(StatusTarget::player, action, parameter);
    }
    run_guarded(what, status, [&] {
        targets.winamp(action, parameter);
        if (status) {
            status->request_ended(StatusTarget::player, action, parameter, StatusOutcome::done);
        }
    });
}

// Marks a device request on its way; how it ends comes from the device link itself.
void mark_device_request(StatusReport* status, std::string_view action,
                         std::string_view parameter) {
    if (status) {
        status->request_sent(StatusTarget::chumby, action, parameter);
    }
}

// The current mode, or nothing (after one line) when config "mode" names neither.
std::optional<Mode> target_mode(const Settings& config) {
    const std::optional<Mode> mode = current_mode(config);
    if (!mode) {
        print_line("No playback target for the mode \"" + config.text("mode") +
                   "\": choose Chumby or Winamp");
    }
    return mode;
}

}  // namespace

ControlActions::ControlActions(Settings& config, ControlTargets targets, StatusReport* status)
    : config_(config), targets_(std::move(targets)), status_(status) {}

void ControlActions::on_station(const std::optional<StationChoice>& choice) {
    if (!choice) {
        return;
    }
    const std::string key = choice->key_text();
    const std::optional<Mode> mode = target_mode(config_);
    if (mode == Mode::chumby) {
        mark_device_request(status_, "play", key);
        // The SSH client may take seconds; the window must not wait for it.
        std::thread([chumby = targets_.chumby, key, status = status_] {
            run_guarded("Playing " + key, status, [&] { chumby("play", key); });
        }).detach();
    } else if (mode == Mode::winamp) {
        to_player(targets_, status_, "Playing " + key, "play", key);
    }
}

void ControlActions::on_volume(std::optional<int> level) {
    if (!level) {
        return;
    }
    const std::string digits = std::to_string(*level);
    const std::optional<Mode> mode = target_mode(config_);
    if (mode == Mode::chumby) {
        mark_device_request(status_, "volume", digits);
        run_guarded("Setting the volume", status_, [&] { targets_.chumby("volume", digits); });
    } else if (mode == Mode::winamp) {
        to_player(targets_, status_, "Setting the volume", "volume", digits);
    }
}

void ControlActions::on_mode(std::string_view label) {
    if (const std::optional<Mode> mode = mode_from_text(label)) {
        config_.set("mode", std::string(mode_text(*mode)));
    }
}

void ControlActions::on_speak(std::string message, int voice_index) {
    if (voice_index >= 0) {
        config_.set("voice_number", std::int64_t{voice_index});
    }
    if (status_) {
        status_->speech_started();
    }
    run_guarded("Speaking", status_, [&] { targets_.speak(std::move(message)); });
}

void ControlActions::on_minimize() {
    print_line("min");
}

void ControlActions::on_close() {
    targets_.close();
}
