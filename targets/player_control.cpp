#include "targets/player_control.h"

#include <charconv>

#include "base/diagnostics.h"
#include "stations/station_list.h"
#include "targets/winamp_link.h"

std::optional<int> winamp_volume_for_level(std::string_view level) {
    int value = 0;
    const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), value);
    if (error != std::errc() || end != level.data() + level.size() || value < 0 || value > 100) {
        return std::nullopt;
    }
    const int volume = value * 5 / 2;
    return volume == 250 ? 255 : volume;
}

std::string winamp_station_key(const StreamLookup& streams, std::string_view parameter) {
    if (!streams.names_station(parameter) && parameter.find("Random") != std::string_view::npos) {
        return "random";
    }
    return std::string(parameter);
}

void PlayerControl::start_player(const std::string& argument) {
    const std::string executable = player_executable().string();
    const bool is_file = std::filesystem::path(argument).is_absolute();
    print_line("\"" + executable + "\" " + (is_file ? "\"" + argument + "\"" : argument));
    print_line("");
    processes_.start({executable, argument});
}

void PlayerControl::control_winamp(std::string_view action, std::string_view parameter) {
    // The link is made whatever the action; only the volume needs it, so for play a missing
    // player is no obstacle: starting the executable launches one.
    std::optional<WinampLink> link;
    std::string no_link;
    try {
        link.emplace();
    } catch (const WinampLinkError& error) {
        no_link = error.what();
    }

    if (action == "volume") {
        if (!link) {
            print_line("Cannot set the winamp volume: " + no_link);
            return;
        }
        const std::optional<int> volume = winamp_volume_for_level(parameter);
        if (!volume) {
            print_line("Cannot set the winamp volume: \"" + std::string(parameter) +
                       "\" is not a level from 0 to 100");
            return;
        }
        try {
            link->setVolume(*volume);
        } catch (const WinampLinkError& error) {
            print_line(std::string("Cannot set the winamp volume: ") + error.what());
            return;
        }
        print_line("Setting winamp volume to " + std::to_string(*volume));
        print_line("");
    } else if (action == "play") {
        const std::string key = winamp_station_key(streams_, parameter);
        try {
            start_player(streams_.station_stream(key));
        } catch (const ProcessError& error) {
            print_line(std::string("Cannot start the media player: ") + error.what());
        }
    } else {
        print_line("Unknown winamp action \"" + std::string(action) + "\"");
    }
}
