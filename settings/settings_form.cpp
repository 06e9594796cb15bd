/*
 * Builds the settings dialog's form from the running Settings, checks it, works out what a save
 * changed, and saves it. The form is first filled by settings_form, checked by form_problems, then
 * passed as a before and after pair to save_settings_form. That call writes the changed entries
 * into configuration.ini, then updates the running Settings, and returns the SavedChanges that
 * changes_line turns into the dialog's message. The kFields table is shared by every step: it maps
 * each entry name to its dialog words and to whether a change takes effect at once.
 */
#include "settings/settings_form.h"

#include <cctype>
#include <optional>
#include <stdexcept>

#include "base/text.h"
#include "settings/config_file.h"
#include "settings/configuration_check.h"
#include "settings/configuration_edit.h"

namespace {

// How each setting of the form is called in the dialog's lines, and whether the running program
// takes a change at once: the address, mode, voice and title reading are read at each request;
// the others are set up once at start.
struct FormField {
    // The entry name in configuration.ini and in the running Settings.
    const char* key;
    // The phrase joined into changes_line's message.
    const char* words;
    // Picks which SavedChanges list a change goes into.
    bool at_once;
};

// The order here is the order the changed settings are named in the dialog's message.
constexpr FormField kFields[] = {
    {"chumby_addy", "the Chumby's address", true},
    {"mode", "where to play", true},
    {"voice_number", "the voice", true},
    {"now_playing", "the song titles", true},
    {"notify_titles", "title notices", false},
    {"tray", "the tray icon", false},
    {"directory_server", "the station directory", false},
};

// Yes/no settings are written as "1"/"0", both into the file and into the running Settings.
std::string flag_text(bool on) {
    return on ? "1" : "0";
}

// The changed fields of the form as configuration.ini texts, in kFields' order; nothing for an
// empty directory address (the built-in one).
std::vector<std::pair<const FormField*, std::optional<std::string>>> changed_fields(
    const SettingsForm& before, const SettingsForm& after) {
    // The pointers refer to the static kFields table, so they stay valid after the call returns.
    std::vector<std::pair<const FormField*, std::optional<std::string>>> changed;
    // Finds the key's row in kFields; a key with no row adds nothing.
    const auto note = [&](const char* key, bool differs, std::optional<std::string> text) {
        if (!differs) {
            return;
        }
        for (const FormField& field : kFields) {
            if (std::string_view(field.key) == key) {
                changed.emplace_back(&field, std::move(text));
            }
        }
    };
    // The calls go in kFields' order, and the result keeps the order of the calls.
    note("chumby_addy", before.chumby_addy != after.chumby_addy, after.chumby_addy);
    note("mode", before.mode != after.mode, std::string(mode_text(after.mode)));
    note("voice_number", before.voice_number != after.voice_number,
         std::to_string(after.voice_number));
    note("now_playing", before.now_playing != after.now_playing, flag_text(after.now_playing));
    note("notify_titles", before.notify_titles != after.notify_titles,
         flag_text(after.notify_titles));
    note("tray", before.tray != after.tray, flag_text(after.tray));
    // An empty address passes no text at all rather than an empty one.
    note("directory_server", before.directory_server != after.directory_server,
         after.directory_server.empty() ? std::nullopt
                                        : std::optional<std::string>(after.directory_server));
    return changed;
}

// Joins the words in English, e.g. {"a", "b", "c"} gives "a, b and c", {"a"} gives "a" and an
// empty list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += i == 0 ? "" : i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

}  // namespace

// Fills gaps with the form's defaults: the chumby mode when no mode is set or it cannot be read,
// voice 0, and song titles on.
SettingsForm settings_form(const Settings& config, const std::string& directory_server) {
    SettingsForm form;
    form.chumby_addy = config.text("chumby_addy");
    form.mode = current_mode(config).value_or(Mode::chumby);
    form.voice_number = static_cast<int>(config.integer("voice_number").value_or(0));
    form.now_playing = config.flag("now_playing", true);
    form.notify_titles = config.flag("notify_titles", false);
    form.tray = config.flag("tray", false);
    form.directory_server = directory_server;
    return form;
}

// Each entry is checked alone, through a one-entry section, so any finding from
// check_general_section counts as a failure of that entry.
std::vector<std::string> form_problems(const SettingsForm& form) {
    // The same rules as for the file.
    const auto fails = [](const char* key, const std::string& value) {
        GeneralSection section;
        section.entries[key] = value;
        return !check_general_section(section).empty();
    };
    std::vector<std::string> problems;
    // 253 characters is the longest host name DNS allows.
    if (form.chumby_addy.size() > 253 || fails("chumby_addy", form.chumby_addy)) {
        problems.push_back("The Chumby's address must be its IP address or host name, e.g. " +
                           std::string(kSampleDeviceAddress) + ".");
    }
    // Spaces and tabs are refused here as well as by the file's own check.
    if (fails("directory_server", form.directory_server) ||
        form.directory_server.find_first_of(" \t") != std::string::npos) {
        problems.push_back(
            "The station directory must be an http:// or https:// address without spaces, or "
            "empty for the built-in one.");
    }
    return problems;
}

// Each changed field goes into exactly one of the two lists, decided by its at_once flag.
SavedChanges changes_between(const SettingsForm& before, const SettingsForm& after) {
    SavedChanges changes;
    for (const auto& [field, text] : changed_fields(before, after)) {
        (field->at_once ? changes.in_force_now : changes.at_next_start).push_back(field->words);
    }
    return changes;
}

// Only the settings waiting for the next start are named. For example {"the tray icon"} gives "The
// tray icon changes when … starts next; everything else is in force now."
std::string changes_line(const SavedChanges& changes) {
    if (!changes.at_next_start.empty()) {
        std::string words = joined(changes.at_next_start);
        // Capitalises the first word. The cast to unsigned char keeps toupper defined for bytes
        // above 127.
        words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
        return words + (changes.at_next_start.size() == 1 ? " changes" : " change") +
               " when Wavelark starts next; everything else is in force now.";
    }
    // When only at-once settings changed, a fixed line is shown; when nothing changed, the result
    // is empty.
    return changes.in_force_now.empty() ? "" : "Saved; in force now.";
}

// The file is written before `config` is touched, so a failed write throws with `config` as it
// was.
SavedChanges save_settings_form(Settings& config, const std::filesystem::path& configuration_file,
                                const SettingsForm& before, const SettingsForm& after) {
    // The names the file holds now: a mode or voice there would override the window's choice.
    SettingsMap in_file;
    // Only std::runtime_error is caught. An unreadable file leaves `in_file` empty, so a changed
    // mode or voice is then left out of the file.
    try {
        in_file = read_general_section(configuration_file).entries;
    } catch (const std::runtime_error&) {
        // A missing file, or one without the section, names nothing.
    }
    GeneralChanges file_changes;
    for (const auto& [field, text] : changed_fields(before, after)) {
        const std::string key = field->key;
        // When the file does not name the mode or the voice, the change is skipped so that the
        // file does not override the window's choice.
        if ((key == "mode" || key == "voice_number") && !in_file.contains(key)) {
            continue;
        }
        file_changes.emplace_back(key, text);
    }
    // Rethrown as std::runtime_error, the one exception type the header promises to callers.
    try {
        save_general_changes(configuration_file, file_changes);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }

    // All six values are set, changed or not. The directory address is not set here; it goes only
    // into the file.
    config.set("chumby_addy", after.chumby_addy);
    config.set("mode", std::string(mode_text(after.mode)));
    config.set("voice_number", std::int64_t{after.voice_number});
    config.set("now_playing", flag_text(after.now_playing));
    config.set("notify_titles", flag_text(after.notify_titles));
    config.set("tray", flag_text(after.tray));
    return changes_between(before, after);
}
