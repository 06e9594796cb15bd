#include "ui/control_actions.h"

#include <exception>
#include <thread>

#include "base/diagnostics.h"
#include "settings/mode.h"

namespace {

// Runs one request; a failure is reported in one line and goes no further, so the window (or
// the worker's process) survives it.
template <typename Request>
void run_guarded(std::string_view what, Request&& request) {
    try {
        request();
    } catch (const std::exception& error) {
        print_line(std::string(what) + " failed: " + error.what());
    } catch (...) {
        print_line(std::string(what) + " failed");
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

ControlActions::ControlActions(Settings& config, ControlTargets targets)
    : config_(config), targets_(std::move(targets)) {}

void ControlActions::on_station(const std::optional<StationChoice>& choice) {
    if (!choice) {
        return;
    }
    const std::string key = choice->key_text();
    const std::optional<Mode> mode = target_mode(config_);
    if (mode == Mode::chumby) {
        // The SSH client may take seconds; the window must not wait for it.
        std::thread([chumby = targets_.chumby, key] {
            run_guarded("Playing " + key, [&] { chumby("play", key); });
        }).detach();
    } else if (mode == Mode::winamp) {
        run_guarded("Playing " + key, [&] { targets_.winamp("play", key); });
    }
}

void ControlActions::on_volume(std::optional<int> level) {
    if (!level) {
        return;
    }
    const std::string digits = std::to_string(*level);
    const std::optional<Mode> mode = target_mode(config_);
    if (mode == Mode::chumby) {
        run_guarded("Setting the volume", [&] { targets_.chumby("volume", digits); });
    } else if (mode == Mode::winamp) {
        run_guarded("Setting the volume", [&] { targets_.winamp("volume", digits); });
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
    run_guarded("Speaking", [&] { targets_.speak(std::move(message)); });
}

void ControlActions::on_minimize() {
    print_line("min");
}

void ControlActions::on_close() {
    targets_.close();
}
