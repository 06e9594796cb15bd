// Any bytes as configuration.ini. Reading never crashes, and:
// - every name and value lies within one line, so none is longer than the longest line;
// - comment lines have no effect: blanking them changes nothing, so no setting comes from one;
// - line numbers are true: a blank line put in front moves the reported bad line by one;
// - the check names each finding in one short line and leaves only known kinds of value;
// - the settings dialog's edit sets exactly the values it is given and changes no other entry;
// - where every line is short and holds no zero byte, the result is what Debian's libinih (the
//   reader we had on Linux) gives with continuation lines off, when that library is installed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>

#include "settings/config_file.h"
#include "settings/configuration_check.h"
#include "settings/configuration_edit.h"

namespace {

struct Outcome {
    bool found = false;
    SettingsMap entries;
    std::size_t first_bad_line = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view text) {
    try {
        GeneralSection general = parse_general_section(text);
        return {true, std::move(general.entries), general.first_bad_line};
    } catch (const std::runtime_error&) {
        return {};
    }
}

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_comment(std::string_view line) {
    if (line.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::size_t first = line.find_first_not_of(" \t\v\f\r");
    return first != std::string_view::npos && (line[first] == ';' || line[first] == '#');
}

// Debian's libinih, loaded at run time so the fuzzer builds without it.
struct Inih {
    using Handler = int (*)(void*, const char*, const char*, const char*);
    int (*parse_string)(const char*, Handler, void*) = nullptr;

    Inih() {
        void* library = ::dlopen("libinih.so.1", RTLD_NOW);
        if (!library) {
            return;
        }
        auto* multiline = static_cast<bool*>(::dlsym(library, "ini_allow_multiline"));
        parse_string =
            reinterpret_cast<decltype(parse_string)>(::dlsym(library, "ini_parse_string"));
        if (!multiline || !parse_string) {
            parse_string = nullptr;
            return;
        }
        *multiline = false;
    }

    // Entries of [general] and the first bad line, as that library reads `text`.
    std::pair<SettingsMap, std::size_t> read(const std::string& text) const {
        SettingsMap entries;
        const int result = parse_string(
            text.c_str(),
            [](void* user, const char* section, const char* name, const char* value) {
                if (std::strcmp(section, "general") == 0) {
                    (*static_cast<SettingsMap*>(user))[name] = std::string(value);
                }
                return 1;
            },
            &entries);
        return {entries, static_cast<std::size_t>(result)};
    }
};

// The longest line that library reads whole: its 200-byte buffer holds the line feed and a zero.
constexpr std::size_t kInihLongestLine = 198;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Inih inih;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Outcome outcome = read(text);
    const std::vector<std::string_view> lines = lines_of(text);
    std::size_t longest = 0;
    for (std::string_view line : lines) {
        longest = std::max(longest, line.size());
    }

    require(outcome.first_bad_line <= lines.size());
    for (const auto& [name, value] : outcome.entries) {
        const std::string& text_value = std::get<std::string>(value);
        require(name.find('\n') == std::string::npos && name.size() <= longest);
        require(text_value.find('\n') == std::string::npos && text_value.size() <= longest);
    }

    std::string blanked;
    for (std::string_view line : lines) {
        if (!is_comment(line)) {
            blanked += line;
        }
        blanked += '\n';
    }
    require(read(blanked) == outcome);

    if (!text.starts_with("\xEF\xBB\xBF")) {
        Outcome shifted = read("\n" + text);
        if (shifted.first_bad_line > 0) {
            --shifted.first_bad_line;
        }
        require(shifted == outcome);
    }

    if (outcome.found) {
        GeneralSection checked = parse_general_section(text);
        for (const std::string& finding : check_general_section(checked)) {
            require(finding.size() < 400 && finding.find('\n') == std::string::npos);
        }
        for (const char* flag : {"ontop", "hanging_guy", "now_playing", "tray"}) {
            if (const auto found = checked.entries.find(flag); found != checked.entries.end()) {
                const std::string& value = std::get<std::string>(found->second);
                require(value == "1" || value == "0");
            }
        }

        const GeneralChanges changes = {{"chumby_addy", "10.0.0.7"}, {"tray", std::nullopt}};
        SettingsMap expected = outcome.entries;
        expected["chumby_addy"] = std::string("10.0.0.7");
        expected.erase("tray");
        const Outcome edited = read(edit_general_section(text, changes));
        require(edited.found && edited.entries == expected);
    }

    if (inih.parse_string && text.find('\0') == std::string::npos && longest <= kInihLongestLine) {
        const auto [entries, first_bad_line] = inih.read(text);
        if (outcome.found) {
            require(entries == outcome.entries && first_bad_line == outcome.first_bad_line);
        } else {
            require(entries.empty());
        }
    }
    return 0;
}
