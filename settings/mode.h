#pragma once

#include <optional>
#include <string_view>

class Settings;

// Where plays, volume changes and speech go: the device over SSH, or the media player on this PC.
enum class Mode { chumby, winamp };

// The mode a text names: exactly "Chumby" or "Winamp" (letter case counts); nothing otherwise.
std::optional<Mode> mode_from_text(std::string_view text);

// The mode's name as files, the mode chooser and the output lines spell it.
std::string_view mode_text(Mode mode);

// The mode in config "mode" at this moment, or nothing when the entry names neither.
std::optional<Mode> current_mode(const Settings& config);
