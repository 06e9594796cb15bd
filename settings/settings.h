#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "settings/setting_value.h"
#include "settings/startup_settings.h"

// The program's settings map. The main thread changes entries while worker threads read them,
// so every access takes the lock; each call is one whole read or write.
class Settings {
  public:
    // The entry, or nothing when the key is absent.
    std::optional<SettingValue> get(const std::string& key) const;
    // The entry as text (see setting_text), or `fallback` when the key is absent.
    std::string text(const std::string& key, const std::string& fallback = "") const;
    // The entry as an integer: integers as they are, texts of decimal digits parsed; nothing
    // when the key is absent or the value is not a whole number.
    std::optional<std::int64_t> integer(const std::string& key) const;
    // The entry as a yes/no value: truth values as they are, integers other than 0 yes, texts
    // by truth_from_text (1/0, yes/no, on/off, true/false); `fallback` when the key is absent
    // or the text is none of those.
    bool flag(const std::string& key, bool fallback) const;

    void set(const std::string& key, SettingValue value);
    // Every entry of `entries` replaces the current value of its key.
    void merge(const SettingsMap& entries);
    // A copy of the whole map, taken under the lock.
    SettingsMap snapshot() const;

  private:
    mutable std::mutex mutex_;
    SettingsMap values_;
};

// Puts the built-in defaults into `config`: mode "Chumby", chumby_addy "192.168.2.65",
// voice_number 0.
void set_default_settings(Settings& config);

inline constexpr const char* kStateFileName = "pickled.ini";
inline constexpr const char* kConfigurationFileName = "configuration.ini";

// Loads the state file, then section "general" of the configuration file, both from
// `program_dir`, into `config`; later layers win. A missing or undecodable state file is
// skipped silently and merges nothing; one over kStateFileMaxBytes is skipped with one line, and
// any other failure reading it (running out of memory among them) is reported in one line and
// costs only the saved settings. A missing configuration file, or one without the
// section, merges nothing and writes one line saying so.
void persistent_config_load(Settings& config, const std::filesystem::path& program_dir);
// The same with the configuration file as start-up read it (see settings/startup_settings.h), so
// that the file is read once.
void persistent_config_load(Settings& config, const std::filesystem::path& program_dir,
                            const ConfigurationFile& configuration);

// Writes the whole map to the state file in `program_dir`, replacing it atomically; calls from
// several threads write one after the other, the last call's map last. Returns
// false, after writing one line with the reason, when the file cannot be written; the old file
// is then untouched.
bool persistent_config_write(const Settings& config, const std::filesystem::path& program_dir);
