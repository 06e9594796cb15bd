/*
 * Checks the entries of section general against a fixed table of names and kinds. An unknown name
 * gets a spelling suggestion found by edit distance. A known text value is checked and normalised
 * by problem, and one that fails is removed from the section. Findings go into a multimap keyed by
 * file line, so the returned lines follow the file's order.
 */
#include "settings/configuration_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "base/display_text.h"
#include "base/text.h"

namespace {

// Every name here is lower case, so the lowered name nearest_known_setting compares can match one
// exactly.
constexpr std::array kKnownSettings = {
    KnownSetting{"chumby_addy", SettingKind::address},
    KnownSetting{"mode", SettingKind::mode},
    KnownSetting{"ontop", SettingKind::truth},
    KnownSetting{"hanging_guy", SettingKind::truth},
    KnownSetting{"now_playing", SettingKind::truth},
    KnownSetting{"resume_after_speech", SettingKind::truth},
    KnownSetting{"resume", SettingKind::truth},
    KnownSetting{"tray", SettingKind::truth},
    KnownSetting{"notify_titles", SettingKind::truth},
    KnownSetting{"directory_server", SettingKind::web_address},
    KnownSetting{"speech_port", SettingKind::port},
    // Kept in the state file; harmless when written here by hand.
    KnownSetting{"voice_number", SettingKind::whole_number},
};

// Letters a user may type for a setting's name; a longer name is no setting's.
constexpr std::size_t kLongestCompared = 64;
// Characters of a name or value shown in a finding; a longer one is cut here and gets "...".
constexpr std::size_t kShownValue = 40;

// Levenshtein distance kept in one row: row[j] holds the cost of turning the first i letters of a
// into the first j of b, and diagonal holds the previous row's row[j-1]. For "mode" and "node" the
// result is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const KnownSetting* known(std::string_view name) {
    const auto found = std::find_if(kKnownSettings.begin(), kKnownSettings.end(),
                                    [&](const KnownSetting& s) { return s.name == name; });
    // The match is exact and case-sensitive; a name not in the table gives nullptr.
    return found == kKnownSettings.end() ? nullptr : &*found;
}

std::string shown(std::string_view text) {
    // printable_line is applied to the cut text, so a 50-byte value shows its first 40 bytes
    // followed by "...".
    std::string line = printable_line(text.substr(0, kShownValue));
    return text.size() > kShownValue ? line + "..." : line;
}

std::optional<std::string> port_problem(std::string_view value) {
    int port = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    // from_chars takes no '+' or spaces, and the parse must reach the value's end, so "8080 " and
    // "+8080" fail. 0, negative numbers, 80 and anything over 65535 are refused as well.
    if (error != std::errc() || end != value.data() + value.size() || port <= 0 || port > 65535 ||
        port == 80) {
        return "it is not a port number other than 80";
    }
    return std::nullopt;
}

// Why `value` does not suit `kind`, or nothing when it does; `value` is normalised in place.
std::optional<std::string> problem(SettingKind kind, std::string& value) {
    switch (kind) {
        case SettingKind::address:
            // A leading '-', a space, any control character or DEL makes the address invalid.
            if (value.empty() || value.front() == '-' ||
                std::any_of(value.begin(), value.end(),
                            [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
                return "it is not a network address";
            }
            return std::nullopt;
        case SettingKind::mode:
            // Either word is rewritten in its exact spelling, since mode_from_text compares letter
            // case.
            if (equals_ignoring_case(value, "Chumby")) {
                value = "Chumby";
            } else if (equals_ignoring_case(value, "Winamp")) {
                value = "Winamp";
            } else {
                return "it is neither Chumby nor Winamp";
            }
            return std::nullopt;
        case SettingKind::truth:
            if (const std::optional<bool> truth = truth_from_text(value)) {
                // The stored value becomes "1" or "0", so "Yes" and " on " both end as "1".
                value = *truth ? "1" : "0";
                return std::nullopt;
            }
            return "it is not 1 or 0 (yes or no, on or off, true or false)";
        case SettingKind::web_address:
            // Only the scheme is checked; anything after it passes.
            if (value.empty() || starts_with_ignoring_case(value, "http://") ||
                starts_with_ignoring_case(value, "https://")) {
                return std::nullopt;
            }
            return "it is not an http:// or https:// address";
        case SettingKind::port:
            return value.empty() ? std::nullopt : port_problem(value);
        case SettingKind::whole_number: {
            // The number is unsigned and must fill the value, so "-3" and "12abc" both fail.
            std::size_t number = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                return "it is not a whole number";
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::span<const KnownSetting> known_settings() {
    return kKnownSettings;
}

std::optional<bool> truth_from_text(std::string_view text) {
    // Surrounding white space and letter case are ignored, so " TRUE " gives true.
    const std::string word = lower_case(trim(text));
    if (word == "1" || word == "yes" || word == "on" || word == "true") {
        return true;
    }
    if (word == "0" || word == "no" || word == "off" || word == "false") {
        return false;
    }
    return std::nullopt;
}

std::optional<std::string_view> nearest_known_setting(std::string_view name) {
    // A name longer than kLongestCompared gets no suggestion, which also bounds the edit distance
    // work.
    if (name.size() > kLongestCompared) {
        return std::nullopt;
    }
    const std::string lowered = lower_case(name);
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const KnownSetting& setting : kKnownSettings) {
        const std::size_t distance = edit_distance(lowered, setting.name);
        // The comparison is strictly less, so among equally near names the first in the table
        // wins.
        if (!nearest || distance < best) {
            nearest = setting.name;
            best = distance;
        }
    }
    // A third of the name may be wrong (chumby_adress for chumby_addy), but never all of a
    // short one.
    const std::size_t allowed =
        std::max<std::size_t>(2, std::max(name.size(), nearest->size()) / 3);
    // For chumby_adress (13 letters), the nearest name is chumby_addy at distance 4, and allowed
    // is max(2, 13 / 3) = 4, so it is suggested. The second test refuses any suggestion as far
    // away as the known name is long.
    return best <= allowed && best < nearest->size() ? nearest : std::nullopt;
}

std::string findings_message(const std::vector<std::string>& findings) {
    std::string text = "Some settings in configuration.ini were not used:\n";
    for (const std::string& finding : findings) {
        text += "\n- " + finding;
    }
    return text +
           "\n\nChoose Settings... in the program menu (right-click the window) to set them, or "
           "correct configuration.ini and start Wavelark again.";
}

std::vector<std::string> check_general_section(GeneralSection& section) {
    // The findings are keyed by line, and a multimap keeps equal keys in insertion order. Entries
    // without a recorded line use 0 and so come first.
    std::multimap<std::size_t, std::string> findings;
    const auto line_of = [&](const std::string& name) {
        const auto found = section.lines.find(name);
        return found == section.lines.end() ? std::size_t{0} : found->second;
    };
    const auto on_line = [](std::size_t line) {
        return line > 0 ? " (line " + std::to_string(line) + ")" : std::string();
    };
    for (auto entry = section.entries.begin(); entry != section.entries.end();) {
        const std::string& name = entry->first;
        const std::size_t line = line_of(name);
        const KnownSetting* setting = known(name);
        if (!setting) {
            const std::optional<std::string_view> nearest = nearest_known_setting(name);
            findings.emplace(
                line, "Unknown setting " + shown(name) + " in configuration.ini" + on_line(line) +
                          ", not used" +
                          (nearest ? ": did you mean " + std::string(*nearest) + "?" : ""));
            ++entry;
            continue;
        }
        // Only text values are checked; values of other kinds pass untouched.
        auto* value = std::get_if<std::string>(&entry->second);
        if (!value) {
            ++entry;
            continue;
        }
        // The value is copied before problem normalises *value, so the finding shows the value as
        // written.
        const std::string written = *value;
        if (const std::optional<std::string> why = problem(setting->kind, *value)) {
            findings.emplace(line, "Not using " + name + " = " + shown(written) +
                                       " from configuration.ini: " + *why + on_line(line));
            section.lines.erase(name);
            // erase returns the next entry, so the loop goes on without skipping one.
            entry = section.entries.erase(entry);
            continue;
        }
        ++entry;
    }
    // The bad line is sorted among the other findings by its own line number.
    if (section.first_bad_line > 0) {
        findings.emplace(section.first_bad_line,
                         "Skipped line " + std::to_string(section.first_bad_line) +
                             " of configuration.ini: it is not a name = value entry");
    }
    std::vector<std::string> lines;
    for (auto& [line, text] : findings) {
        lines.push_back(std::move(text));
    }
    return lines;
}
