#include "ui/control_actions.h"

#include <array>
#include <exception>
#include <thread>

#include "app/app_context.h"
#include "app/diagnostics.h"

namespace {

constexpr std::array<std::string_view, 4> kCaptions = {"All Stations", "College Stations",
                                                       "Community Stations", "Internet Stations"};

std::string without_spaces(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c != ' ') {
            result += c;
        }
    }
    return result;
}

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

}  // namespace

std::optional<std::string> station_key(std::string_view label) {
    for (std::string_view caption : kCaptions) {
        if (label == caption) {
            return std::nullopt;
        }
    }
    if (label == " ") {
        return "STOP";
    }
    return without_spaces(label.substr(0, label.find(" - ")));
}

std::optional<std::string> volume_level(std::string_view label) {
    if (label.find("Vol") != std::string_view::npos) {
        return std::nullopt;
    }
    return without_spaces(label);
}

ControlActions::ControlActions(AppContext& ctx, ControlTargets targets)
    : ctx_(ctx), targets_(std::move(targets)) {}

ControlActions::Target ControlActions::current_target() const {
    const std::string mode = ctx_.config.text("mode");
    if (mode == "Chumby") {
        return Target::chumby;
    }
    if (mode == "Winamp") {
        return Target::winamp;
    }
    print_line("No playback target for the mode \"" + mode + "\": choose Chumby or Winamp");
    return Target::none;
}

void ControlActions::on_station(std::string_view label) {
    auto key = station_key(label);
    if (!key) {
        return;
    }
    switch (current_target()) {
        case Target::chumby:
            // The SSH client may take seconds; the window must not wait for it.
            std::thread([chumby = targets_.chumby, key = *key] {
                run_guarded("Playing " + key, [&] { chumby("play", key); });
            }).detach();
            break;
        case Target::winamp:
            run_guarded("Playing " + *key, [&] { targets_.winamp("play", *key); });
            break;
        case Target::none:
            break;
    }
}

void ControlActions::on_volume(std::string_view label) {
    auto level = volume_level(label);
    if (!level) {
        return;
    }
    switch (current_target()) {
        case Target::chumby:
            run_guarded("Setting the volume", [&] { targets_.chumby("volume", *level); });
            break;
        case Target::winamp:
            run_guarded("Setting the volume", [&] { targets_.winamp("volume", *level); });
            break;
        case Target::none:
            break;
    }
}

void ControlActions::on_mode(std::string_view label) {
    if (label == "Chumby" || label == "Winamp") {
        ctx_.config.set("mode", std::string(label));
    }
}

void ControlActions::on_speak(std::string message, int voice_index) {
    if (voice_index >= 0) {
        ctx_.config.set("voice_number", std::int64_t{voice_index});
    }
    run_guarded("Speaking", [&] { targets_.speak(std::move(message)); });
}

void ControlActions::on_minimize() {
    print_line("min");
}

void ControlActions::on_close() {
    targets_.close();
}
