#pragma once

#include <filesystem>

#include "settings/setting_value.h"

struct GeneralSection {
    SettingsMap entries;
    // The first line that is not a section header, a name = value entry or a comment; 0 when
    // there is none. Such lines are skipped and the rest of the file is still read. (Windows'
    // own INI reader skips them without telling: always 0 there.)
    int first_bad_line = 0;
};

// Reads every entry of section "general" of the INI file at `path`, each value as text, names
// as written. Throws std::runtime_error when the file cannot be opened or read, or has no
// section "general".
GeneralSection read_general_section(const std::filesystem::path& path);
