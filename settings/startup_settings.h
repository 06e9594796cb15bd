#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/config_file.h"

// The file server's port when port 80 cannot be opened and configuration.ini names no other.
inline constexpr int kDefaultSpeechFallbackPort = 8080;

// Section "general" of configuration.ini as read once at start-up.
struct ConfigurationFile {
    std::filesystem::path path;
    // The section; nothing when the file could not be read or has no such section.
    std::optional<GeneralSection> general;
    // Why there is no section, e.g. "Cannot open ..."; empty when there is one.
    std::string error;
};

// Reads section "general" of configuration.ini in `program_dir`. Never throws: a file that
// cannot be read is reported in `error`.
ConfigurationFile read_configuration_file(const std::filesystem::path& program_dir);

// What start-up takes from configuration.ini before the settings are loaded (the directory and
// the file server come first), and the file itself, checked, for the settings load to merge.
struct StartupSettings {
    // Its section as check_general_section left it: yes/no values as "1"/"0", values of the wrong
    // kind taken out.
    ConfigurationFile configuration;
    // What the check found (see check_general_section), one line each; start-up shows them.
    std::vector<std::string> findings;
    // `directory_server` as written, without trailing '/'; nothing when the entry is absent.
    // Not checked here: start-up takes the address apart once, where it is used.
    std::optional<std::string> directory_server;
    // `speech_port` when it is a port number other than 80, else kDefaultSpeechFallbackPort.
    int speech_fallback_port = kDefaultSpeechFallbackPort;
    // Play the last station again at start (`resume`), minimise to the tray icon (`tray`), a
    // desktop notice for each new song title (`notify_titles`); each off unless the file says
    // yes.
    bool resume = false;
    bool tray = false;
    bool notify_titles = false;
};

// `directory_server` of `file` as written, without trailing '/'; nothing when the entry is absent.
// Writes nothing.
std::optional<std::string> directory_server_setting(const ConfigurationFile& file);

// Reads configuration.ini in `program_dir` once and checks it into the start-up settings. Prints
// nothing of the findings: start-up shows them. Never throws.
StartupSettings read_startup_settings(const std::filesystem::path& program_dir);
