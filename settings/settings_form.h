#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/mode.h"
#include "settings/settings.h"

// The device address the sample configuration.ini ships with: while it is in force, the program
// has not been set up yet.
inline constexpr const char* kSampleDeviceAddress = "192.168.2.65";

// What the settings dialog edits, as the running program holds it.
struct SettingsForm {
    std::string chumby_addy;
    Mode mode = Mode::chumby;
    // Index into the voices.
    int voice_number = 0;
    bool now_playing = true;
    bool notify_titles = false;
    bool tray = false;
    // Empty: the directory service the program was built with.
    std::string directory_server;

    bool operator==(const SettingsForm&) const = default;
};

// The form for the settings in `config` now (`directory_server` as configuration.ini gave it).
SettingsForm settings_form(const Settings& config, const std::string& directory_server);

// What is wrong with `form`, one line each; empty when it can be saved.
std::vector<std::string> form_problems(const SettingsForm& form);

// What saving changed, in words the dialog shows ("the Chumby's address", ...).
struct SavedChanges {
    std::vector<std::string> in_force_now;
    std::vector<std::string> at_next_start;
};

// Which of the settings changed from `before` to `after` take effect at once and which at the
// next start.
SavedChanges changes_between(const SettingsForm& before, const SettingsForm& after);

// One line for the dialog about `changes`: what waits for the next start, or that all is in
// force; empty when nothing changed.
std::string changes_line(const SavedChanges& changes);

// Saves what changed from `before` to `after`: into configuration.ini at `configuration_file`
// (keeping its comments, order and other lines; see save_general_changes) and into `config`. The
// mode and the voice go into the file only when it names them (else they are kept as a choice in
// the window is, in the state file at close), so that the window's choices still count. Throws
// std::runtime_error when the file cannot be written; `config` is then unchanged.
SavedChanges save_settings_form(Settings& config, const std::filesystem::path& configuration_file,
                                const SettingsForm& before, const SettingsForm& after);
