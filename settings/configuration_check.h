#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"

// What kind of value a setting of configuration.ini takes.
enum class SettingKind {
    // A host name or address, without spaces (chumby_addy).
    address,
    // "Chumby" or "Winamp", in any letter case.
    mode,
    // A yes/no value: 1/0, yes/no, on/off, true/false in any letter case.
    truth,
    // An http:// or https:// address, scheme in any letter case; empty means none.
    web_address,
    // A TCP port number other than 80; empty means none.
    port,
    // A whole number, 0 or more.
    whole_number,
};

struct KnownSetting {
    std::string_view name;
    SettingKind kind;
};

// Every name section "general" of configuration.ini may hold; others are reported as unknown.
std::span<const KnownSetting> known_settings();

// The truth a yes/no text gives (see SettingKind::truth), or nothing for any other text.
std::optional<bool> truth_from_text(std::string_view text);

// The known setting nearest to `name` in spelling (letter case ignored), or nothing when none is
// close enough to be what was meant.
std::optional<std::string_view> nearest_known_setting(std::string_view name);

// Checks the entries of `section` against the known settings, in place: a yes/no value becomes
// "1" or "0" and a mode its own spelling ("Chumby", "Winamp"); a value of the wrong kind is
// taken out, so that the default or the saved choice stands. Unknown names stay (they are kept
// in the state file) but are reported. Returns one line per finding, in the file's line order,
// each naming the setting, its line and what was done; a bad line (`first_bad_line`) is one too.
// Values are shown cut to a few dozen printable characters.
std::vector<std::string> check_general_section(GeneralSection& section);

// The one message that lists `findings` for the user, with what to do about them.
std::string findings_message(const std::vector<std::string>& findings);
