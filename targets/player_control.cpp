#include "targets/player_control.h"

#include <charconv>

#include "base/diagnostics.h"
#include "stations/stream_lookup.h"
#include "targets/winamp_link.h"

namespace {

void tell(const OutcomeReport& report, RequestOutcome outcome) {
    if (report) {
        report(outcome);
    }
}

}  // namespace

std::optional<int> winamp_volume_for_level(std::string_view level) {
    int value = 0;
    const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), value);
    if (error != std::errc() || end != level.data() + level.size() || value < 0 || value > 100) {
        return std::nullopt;
    }
    const int volume = value * 5 / 2;
    return volume == 250 ? 255 : volume;
}

std::string winamp_station_key(const StationChoice& choice) {
    switch (choice.kind) {
        case StationChoice::Kind::stop:
            // The service has no stream of that name: the player is stopped through its link.
            return {};
        case StationChoice::Kind::random:
            return "random";
        case StationChoice::Kind::spoken_text:
            return "tts";
        case StationChoice::Kind::station:
            break;
    }
    return choice.key;
}

void PlayerControl::start_player(const std::string& argument) {
    const std::string executable = player_executable().string();
    const bool is_file = std::filesystem::path(argument).is_absolute();
    print_line("\"" + executable + "\" " + (is_file ? "\"" + argument + "\"" : argument));
    print_line("");
    processes_.start({executable, argument});
}

void PlayerControl::control_winamp(std::string_view action, std::string_view parameter) {
    if (action == "volume") {
        set_level(parameter, {});
    } else if (action == "play") {
        play(streams_.decode(parameter, RandomKeys::capital_r));
    } else {
        print_line("Unknown winamp action \"" + std::string(action) + "\"");
    }
}

void PlayerControl::play(const StationChoice& choice, const OutcomeReport& report) {
    if (choice.kind == StationChoice::Kind::stop) {
        stop(report);
        return;
    }
    const bool spoken = choice.kind == StationChoice::Kind::spoken_text && !spoken_file_.empty();
    try {
        // A station the directory does not list cannot be asked of the service by its key.
        const bool own =
            choice.kind == StationChoice::Kind::station && !choice.own_stream_url.empty();
        start_player(spoken ? spoken_file_.string()
                     : own  ? choice.own_stream_url
                            : streams_.station_stream(winamp_station_key(choice)));
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot start the media player: ") + error.what());
        tell(report, RequestOutcome::not_sent);
        return;
    }
    // The player answers nothing: a player that started has taken the request.
    tell(report, RequestOutcome::done);
}

void PlayerControl::stop(const OutcomeReport& report) {
    try {
        WinampLink link;
        link.stop();
    } catch (const WinampLinkError& error) {
        // No player runs (or none answers): then nothing plays in it either, but it cannot be
        // said to have stopped.
        print_line(std::string("Cannot stop the media player: ") + error.what());
        tell(report, RequestOutcome::not_sent);
        return;
    }
    print_line("Stopped the media player");
    tell(report, RequestOutcome::done);
}

void PlayerControl::set_volume(int level, const OutcomeReport& report) {
    set_level(std::to_string(level), report);
}

void PlayerControl::set_level(std::string_view level, const OutcomeReport& report) {
    const std::optional<int> volume = winamp_volume_for_level(level);
    try {
        // Made first, whatever the level, so that a missing player is what is reported.
        WinampLink link;
        if (!volume) {
            print_line("Cannot set the winamp volume: \"" + std::string(level) +
                       "\" is not a level from 0 to 100");
            tell(report, RequestOutcome::not_sent);
            return;
        }
        link.setVolume(*volume);
    } catch (const WinampLinkError& error) {
        print_line(std::string("Cannot set the winamp volume: ") + error.what());
        tell(report, RequestOutcome::not_sent);
        return;
    }
    print_line("Setting winamp volume to " + std::to_string(*volume));
    print_line("");
    tell(report, RequestOutcome::done);
}
