#include "control/control_actions.h"

#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "base/diagnostics.h"
#include "control/kept_state.h"
#include "speech/wav_file.h"

namespace {

// Runs one request; a failure is reported in one line and goes no further, so the window (or
// the worker's process) survives it. The status light (when there is one) shows the failure too.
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

// The current mode, or nothing (after one line) when config "mode" names neither.
std::optional<Mode> target_mode(const Settings& config) {
    const std::optional<Mode> mode = current_mode(config);
    if (!mode) {
        print_line("No playback target for the mode \"" + config.text("mode") +
                   "\": choose Chumby or Winamp");
    }
    return mode;
}

std::string request_name(const StationChoice& choice) {
    switch (choice.kind) {
        case StationChoice::Kind::stop:
            return "Stopping";
        case StationChoice::Kind::random:
            return "Playing the random stream";
        case StationChoice::Kind::spoken_text:
            return "Playing the spoken text";
        case StationChoice::Kind::station:
            break;
    }
    return "Playing " + choice.key;
}

// Sends `request` to `target` (that of `mode`) on this thread; the status, when there is one,
// is marked before it goes out and ended with the target's outcome or its escaped failure. A
// request superseded before it was sent leaves the status to the one that superseded it.
void send_to_target(const PlaybackTarget& target, StatusReport* status, Mode mode,
                    const ControlRequest& request, const std::string& what,
                    const StillWanted& still_wanted = {}) {
    if (status) {
        status->request_sent(mode, request);
    }
    const OutcomeReport report = [&](RequestOutcome outcome) {
        if (status) {
            status->request_ended(mode, request, outcome);
        }
    };
    run_guarded(what, status, [&] {
        if (request.kind == ControlRequest::Kind::volume) {
            target.set_volume(request.level, report);
        } else {
            target.play(request.choice, report, still_wanted);
        }
    });
}

// The worker's slot of a request: each target's station choices supersede each other, and so
// do its volume changes.
std::string slot_of(Mode mode, const ControlRequest& request) {
    return std::string(mode_text(mode)) +
           (request.kind == ControlRequest::Kind::volume ? " volume" : " play");
}

// Whether config "resume_after_speech" asks for the station back after speech (absent: yes).
bool resumes_after_speech(const Settings& config) {
    return config.flag("resume_after_speech", true);
}

}  // namespace

ControlActions::ControlActions(Settings& config, ControlTargets targets, StatusReport* status)
    : config_(config), targets_(std::move(targets)), status_(status) {}

void ControlActions::post(Mode mode, ControlRequest request, std::string what) {
    const std::string slot = slot_of(mode, request);
    // The worker takes copies: it may outlive the actions.
    worker_.post(slot, [target = mode == Mode::chumby ? targets_.chumby : targets_.winamp,
                        status = status_, mode, request = std::move(request),
                        what = std::move(what)](const StillWanted& still_wanted) {
        send_to_target(target, status, mode, request, what, still_wanted);
    });
}

void ControlActions::on_station(const std::optional<StationChoice>& choice) {
    if (!choice) {
        return;
    }
    const std::optional<Mode> mode = target_mode(config_);
    if (!mode) {
        return;
    }
    {
        // Any choice overrides a station due back after speech; one for the device is what it
        // plays from now on (speech right after it brings it back too).
        std::lock_guard lock(device_playing_->mutex);
        ++device_playing_->changes;
        if (*mode == Mode::chumby) {
            device_playing_->station = choice->kind == StationChoice::Kind::stop
                                           ? std::nullopt
                                           : std::optional<StationChoice>(*choice);
        }
    }
    // The SSH client may take seconds; the window must not wait for it.
    post(*mode, ControlRequest::play(*choice), request_name(*choice));
}

void ControlActions::on_volume(std::optional<int> level) {
    if (!level) {
        return;
    }
    keep_volume(config_, *level);
    if (targets_.save_state) {
        targets_.save_state();
    }
    if (const std::optional<Mode> mode = target_mode(config_)) {
        post(*mode, ControlRequest::volume(*level), "Setting the volume");
    }
}

void ControlActions::on_mode(std::string_view label) {
    if (const std::optional<Mode> mode = mode_from_text(label)) {
        const std::optional<Mode> before = current_mode(config_);
        config_.set("mode", std::string(mode_text(*mode)));
        if (before && *before != *mode) {
            const PlaybackTarget& left =
                *before == Mode::chumby ? targets_.chumby : targets_.winamp;
            if (left.set_aside) {
                left.set_aside();
            }
        }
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

void ControlActions::play_spoken_file(const std::filesystem::path& spoken_file) {
    const std::optional<Mode> mode = current_mode(config_);
    if (!mode) {
        print_line("The speech was not played: mode \"" + config_.text("mode") +
                   "\" is neither Chumby nor Winamp");
        return;
    }
    const ControlRequest request = ControlRequest::play(StationChoice::spoken_text());
    std::optional<StationChoice> playing;
    std::uint64_t changes = 0;
    if (*mode == Mode::chumby) {
        std::lock_guard lock(device_playing_->mutex);
        playing = device_playing_->station;
        changes = ++device_playing_->changes;
    }
    // In its place behind the requests made before it; this thread waits for it, so the next
    // spoken file cannot replace this one before the target has it. The job is never dropped.
    const auto spoken = std::make_shared<std::promise<bool>>();
    std::future<bool> played = spoken->get_future();
    worker_.post({}, [target = *mode == Mode::chumby ? targets_.chumby : targets_.winamp,
                      status = status_, mode = *mode, request, spoken](const StillWanted&) {
        bool done = false;
        send_to_target({.play =
                            [&](const StationChoice& choice, const OutcomeReport& report,
                                const StillWanted& still_wanted) {
                                target.play(
                                    choice,
                                    [&](RequestOutcome outcome) {
                                        done = outcome == RequestOutcome::done;
                                        report(outcome);
                                    },
                                    still_wanted);
                            },
                        .set_volume = {}},
                       status, mode, request, "Playing the spoken text");
        spoken->set_value(done);
    });
    if (!played.get() || *mode != Mode::chumby || !playing || !resumes_after_speech(config_)) {
        return;
    }
    if (const std::optional<std::chrono::milliseconds> length = wav_play_length(spoken_file)) {
        resume_later(std::move(*playing), changes, *length + kResumeMargin);
    }
}

void ControlActions::resume_later(StationChoice station, std::uint64_t changes,
                                  std::chrono::milliseconds delay) {
    std::thread([worker = worker_, target = targets_.chumby, status = status_,
                 playing = device_playing_, station = std::move(station), changes,
                 delay]() mutable {
        std::this_thread::sleep_for(delay);
        const ControlRequest request = ControlRequest::play(std::move(station));
        // Checked and queued under the lock: queued, it would supersede a choice made since.
        std::lock_guard lock(playing->mutex);
        if (playing->changes != changes) {
            return;
        }
        worker.post(slot_of(Mode::chumby, request), [=](const StillWanted& still_wanted) {
            // Speech that came while it waited wins too.
            {
                std::lock_guard lock(playing->mutex);
                if (playing->changes != changes) {
                    return;
                }
            }
            send_to_target(target, status, Mode::chumby, request, "Playing the station again",
                           still_wanted);
        });
    }).detach();
}

void ControlActions::on_window_moved(int x, int y, bool finished) {
    keep_window_position(config_, {x, y});
    if (finished && targets_.save_state) {
        targets_.save_state();
    }
}

void ControlActions::on_minimize() {
    print_line("min");
}

void ControlActions::on_close() {
    targets_.close();
}
