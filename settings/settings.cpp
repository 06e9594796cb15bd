/*
 * Holds the settings map behind one mutex and converts its variant values to text, integers or
 * yes/no as they are read. Start-up layers the state file, then section general of the
 * configuration file, over what set_default_settings put in. persistent_config_write saves a
 * snapshot of the whole map back to the state file, one writer at a time.
 */
#include "settings/settings.h"

#include <charconv>
#include <fstream>

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "settings/config_file.h"
#include "settings/configuration_check.h"
#include "settings/state_file.h"

std::string setting_text(const SettingValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    return std::get<bool>(value) ? "1" : "0";
}

std::optional<SettingValue> Settings::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string Settings::text(const std::string& key, const std::string& fallback) const {
    // get copies the value under the lock, so the conversion runs after the lock is released.
    auto value = get(key);
    return value ? setting_text(*value) : fallback;
}

std::optional<std::int64_t> Settings::integer(const std::string& key) const {
    auto value = get(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        return *number;
    }
    if (const auto* truth = std::get_if<bool>(&*value)) {
        // A truth value counts as 1 or 0.
        return *truth ? 1 : 0;
    }
    const std::string& text = std::get<std::string>(*value);
    std::int64_t number = 0;
    // from_chars accepts a leading '-' but no '+' or spaces, and the digits must reach the text's
    // end: "42" gives 42, while "42 " gives nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

bool Settings::flag(const std::string& key, bool fallback) const {
    const std::optional<SettingValue> value = get(key);
    if (!value) {
        return fallback;
    }
    if (const auto* truth = std::get_if<bool>(&*value)) {
        return *truth;
    }
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        return *number != 0;
    }
    // A text that is no yes/no word gives the fallback rather than false.
    return truth_from_text(std::get<std::string>(*value)).value_or(fallback);
}

void Settings::set(const std::string& key, SettingValue value) {
    std::lock_guard lock(mutex_);
    // Replaces any value under the key, whatever its kind.
    values_[key] = std::move(value);
}

void Settings::merge(const SettingsMap& entries) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : entries) {
        values_[key] = value;
    }
}

SettingsMap Settings::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// If called after persistent_config_load, these would overwrite the loaded values, since set
// replaces them.
void set_default_settings(Settings& config) {
    config.set("mode", std::string("Chumby"));
    config.set("chumby_addy", std::string("192.168.2.65"));
    config.set("voice_number", std::int64_t{0});
}

void persistent_config_load(Settings& config, const std::filesystem::path& program_dir) {
    persistent_config_load(config, program_dir, read_configuration_file(program_dir));
}

void persistent_config_load(Settings& config, const std::filesystem::path& program_dir,
                            const ConfigurationFile& configuration) {
    // Nothing in the state file may stop the start-up: whatever goes wrong with it, running out
    // of memory included, costs only the saved settings.
    std::filesystem::path state_path;
    try {
        state_path = program_dir / kStateFileName;
        std::ifstream state(state_path, std::ios::binary);
        std::string bytes;
        // Stop once past the limit, so that neither a huge file nor a device that never ends is
        // read whole.
        char buffer[4096];
        // A read may add up to 4096 bytes after the check, so at most kStateFileMaxBytes + 4096
        // bytes are held. A missing file fails the stream, and nothing is read.
        while (state && bytes.size() <= kStateFileMaxBytes) {
            state.read(buffer, sizeof buffer);
            bytes.append(buffer, static_cast<std::size_t>(state.gcount()));
        }
        if (bytes.size() > kStateFileMaxBytes) {
            print_line("Skipped " + state_path.string() + ": it is larger than " +
                       std::to_string(kStateFileMaxBytes) +
                       " bytes, more than a settings file holds");
        } else if (auto decoded = decode_state_file(bytes)) {
            // The state file is merged first, so the configuration file's entries override saved
            // values.
            config.merge(*decoded);
        }
    } catch (const std::exception& error) {
        print_line(std::string("Could not read the saved settings in ") + state_path.string() +
                   ": " + error.what());
    }

    if (!configuration.general) {
        print_line("Could not read the settings in " + configuration.path.string() + ": " +
                   configuration.error);
        // The state file's values stay merged when the configuration file could not be read.
        return;
    }
    config.merge(configuration.general->entries);
    // The entries read are merged even when there is a bad line; that line is only reported.
    if (configuration.general->first_bad_line > 0) {
        print_line("Skipped line " + std::to_string(configuration.general->first_bad_line) +
                   " of " + configuration.path.string() + ": it is not a name = value entry");
    }
}

bool persistent_config_write(const Settings& config, const std::filesystem::path& program_dir) {
    // Written from the worker and the main thread alike: one at a time, each with a snapshot
    // taken in its turn, so an older snapshot never lands over a newer one.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    const std::filesystem::path path = program_dir / kStateFileName;
    try {
        // The snapshot is copied under the map's lock and encoded outside it, so readers wait only
        // for the copy.
        write_file_atomically(path, encode_state_file(config.snapshot()));
        return true;
    } catch (const std::exception& error) {
        print_line(std::string("Could not save the settings: ") + error.what());
        return false;
    }
}
