/*
 * Converts between Mode and its exact spelling, and reads the current mode from the settings'
 * "mode" entry; any other spelling, including another letter case, gives nothing.
 */
#include "settings/mode.h"

#include "settings/settings.h"

std::optional<Mode> mode_from_text(std::string_view text) {
    if (text == "Chumby") {
        return Mode::chumby;
    }
    if (text == "Winamp") {
        return Mode::winamp;
    }
    return std::nullopt;
}

std::string_view mode_text(Mode mode) {
    return mode == Mode::chumby ? "Chumby" : "Winamp";
}

std::optional<Mode> current_mode(const Settings& config) {
    return mode_from_text(config.text("mode"));
}
