/*
 * Reads the "general" section of configuration.ini once at start-up, checks it, and derives the
 * values start-up needs before the settings load: three flags, the directory address and the
 * speech fallback port. Read and parse errors are caught and kept as text in the result, so
 * neither public function throws from a bad file.
 */
#include "settings/startup_settings.h"

#include <exception>

#include "base/diagnostics.h"
#include "settings/configuration_check.h"
#include "settings/settings.h"

namespace {

// The text of entry `name`, or nothing when the section lacks it.
std::optional<std::string> entry(const ConfigurationFile& file, const char* name) {
    // The entry's stored value is turned into text by setting_text.
    if (!file.general) {
        return std::nullopt;
    }
    const auto found = file.general->entries.find(name);
    if (found == file.general->entries.end()) {
        return std::nullopt;
    }
    return setting_text(found->second);
}

// The whole text must be a number from 1 to 65535 other than 80. For example, "8080x" stops after
// 4 of its 5 characters and is refused. Anything refused is printed, cut to 40 characters, and the
// default port is used.
int speech_fallback_port(const std::optional<std::string>& configured) {
    // An empty entry is taken as no entry.
    if (!configured || configured->empty()) {
        return kDefaultSpeechFallbackPort;
    }
    try {
        std::size_t used = 0;
        const int port = std::stoi(*configured, &used);
        if (used == configured->size() && port > 0 && port <= 65535 && port != 80) {
            return port;
        }
    } catch (const std::exception&) {
    }
    print_line("Not using speech_port = " + configured->substr(0, 40) +
               " from configuration.ini: it is not a port number other than 80");
    return kDefaultSpeechFallbackPort;
}

}  // namespace

ConfigurationFile read_configuration_file(const std::filesystem::path& program_dir) {
    ConfigurationFile file;
    try {
        // The path is set before the read, so it is kept even when the read fails.
        file.path = program_dir / kConfigurationFileName;
        file.general = read_general_section(file.path);
    } catch (const std::exception& error) {
        file.general.reset();
        file.error = error.what();
    }
    return file;
}

std::optional<std::string> directory_server_setting(const ConfigurationFile& file) {
    std::optional<std::string> server = entry(file, "directory_server");
    if (server) {
        while (server->ends_with('/')) {
            server->pop_back();
        }
    }
    return server;
}

StartupSettings read_startup_settings(const std::filesystem::path& program_dir) {
    StartupSettings settings;
    settings.configuration = read_configuration_file(program_dir);
    if (settings.configuration.general) {
        settings.findings = check_general_section(*settings.configuration.general);
        // Reported among the findings, so the load need not say it again.
        settings.configuration.general->first_bad_line = 0;
    }
    const auto flag = [&](const char* name) {
        // An absent entry reads as "0" and text that is not a yes/no value reads as false, so each
        // flag is off unless the file clearly says yes.
        return truth_from_text(entry(settings.configuration, name).value_or("0")).value_or(false);
    };
    settings.resume = flag("resume");
    settings.tray = flag("tray");
    settings.notify_titles = flag("notify_titles");
    settings.directory_server = directory_server_setting(settings.configuration);
    settings.speech_fallback_port =
        speech_fallback_port(entry(settings.configuration, "speech_port"));
    return settings;
}
