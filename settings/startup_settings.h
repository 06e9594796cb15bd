#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
// the file server come first), and the file itself, for the settings load to merge.
struct StartupSettings {
    ConfigurationFile configuration;
    // `directory_server` as written, without trailing '/'; nothing when the entry is absent.
    // Not checked here: start-up takes the address apart once, where it is used.
    std::optional<std::string> directory_server;
    // `speech_port` when it is a port number other than 80, else kDefaultSpeechFallbackPort.
    int speech_fallback_port = kDefaultSpeechFallbackPort;
};

// `directory_server` of `file` as written, without trailing '/'; nothing when the entry is absent.
// Writes nothing.
std::optional<std::string> directory_server_setting(const ConfigurationFile& file);

// Reads configuration.ini in `program_dir` once into the start-up settings. A `speech_port`
// that is not a port number other than 80 is not used, with one line saying so. Never throws.
StartupSettings read_startup_settings(const std::filesystem::path& program_dir);
