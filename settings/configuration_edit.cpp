/*
 * Edits section general of an INI text held as a list of lines, each keeping its own line end, so
 * untouched lines are joined back byte for byte. For each change the lines are scanned as the
 * reader sees them, to find the name's entries, a commented-out entry and the section's last line.
 * The entry is then removed, rewritten by with_value, or inserted. save_general_changes reads the
 * file, edits it in memory and writes it atomically.
 */
#include "settings/configuration_edit.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/text.h"
#include "settings/config_file.h"

namespace {

// One line of the file with its own line end ("", "\n" or "\r\n").
struct Line {
    std::string body;
    std::string end;
};

// A trailing "\n" yields no empty last line, and a last line without one keeps end "": "a\r\nb"
// gives {"a", "\r\n"} and {"b", ""}.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        Line line;
        if (end == std::string_view::npos) {
            line.body = text.substr(start);
            end = text.size();
        } else {
            line.body = text.substr(start, end - start);
            line.end = "\n";
            if (!line.body.empty() && line.body.back() == '\r') {
                line.body.pop_back();
                line.end = "\r\n";
            }
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

using ini_syntax::kByteOrderMark;
using ini_syntax::kWhiteSpace;
using ini_syntax::stop_or_comment;

// The line as the reader sees it: trimmed, without the byte order mark of the file's first line;
// nothing for a line holding a zero byte, which the reader skips.
std::optional<std::string_view> as_read(std::string_view body, bool first) {
    if (body.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (first && body.starts_with(kByteOrderMark)) {
        body.remove_prefix(kByteOrderMark.size());
    }
    return trim(body);
}

// The name of an entry line ("name = value", "name: value"), or nothing for other lines.
std::optional<std::string> entry_name(std::string_view line) {
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') {
        return std::nullopt;
    }
    const std::size_t separator = stop_or_comment(line, "=:");
    // No '=' or ':' came before the line's end or a ';' comment, so the line is not an entry.
    if (separator == line.size() || line[separator] == ';') {
        return std::nullopt;
    }
    return std::string(trim(line.substr(0, separator)));
}

// The section a header line names, or nothing for other lines.
std::optional<std::string> section_name(std::string_view line) {
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(1);
    const std::size_t close = stop_or_comment(rest, "]");
    // A header needs its ']' before any comment; "[general" alone is no header.
    if (close == rest.size() || rest[close] != ']') {
        return std::nullopt;
    }
    return std::string(rest.substr(0, close));
}

// Whether `body` is a commented-out entry of `name`: ";name = value" or "# name = value".
bool comments_out(std::string_view body, std::string_view name) {
    std::string_view line = trim(body);
    if (line.empty() || (line.front() != ';' && line.front() != '#')) {
        return false;
    }
    line = trim(line.substr(1));
    // Only white space may come between the name and '=' or ':', so ";modes = x" is no
    // commented-out mode.
    if (!line.starts_with(name)) {
        return false;
    }
    line = trim(line.substr(name.size()));
    return line.starts_with('=') || line.starts_with(':');
}

// `body` of an entry line with its value replaced by `value`, keeping the white space around
// the old value and a comment after it.
std::string with_value(const std::string& body, const std::string& value) {
    // For "mode = Winamp ; note" and "Chumby", the old value " Winamp " keeps its leading space
    // and its trailing space goes back before the comment, giving "mode = Chumby ; note". Without
    // a comment, trailing white space is dropped.
    const std::size_t separator = stop_or_comment(body, "=:");
    const std::string_view after = std::string_view(body).substr(separator + 1);
    const std::size_t comment = stop_or_comment(after, "");
    const std::string_view old_value = after.substr(0, comment);
    const std::size_t lead = std::min(old_value.find_first_not_of(kWhiteSpace), old_value.size());
    const std::size_t value_end = old_value.find_last_not_of(kWhiteSpace);
    const std::size_t trail = value_end == std::string_view::npos ? 0 : value_end + 1;
    std::string edited = body.substr(0, separator + 1);
    edited += old_value.substr(0, lead);
    edited += value;
    if (comment < after.size()) {
        const std::string_view space = old_value.substr(trail);
        // A single space is put in when none stood there, so the comment still has white space
        // before it.
        edited += space.empty() ? std::string_view(" ") : space;
        edited += after.substr(comment);
    }
    return edited;
}

void check_value(const std::string& name, const std::string& value) {
    // The length 3 keeps the zero byte in the set.
    const bool breaks_line =
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    if (breaks_line || trim(value) != value || stop_or_comment(value, "") < value.size() ||
        trim(name) != name || name.empty() ||
        name.find_first_of("=:;#[\r\n") != std::string::npos) {
        throw std::invalid_argument("not a value configuration.ini can hold for " + name);
    }
}

}  // namespace

std::string edit_general_section(std::string_view text, const GeneralChanges& changes) {
    // Every change is checked before any edit, so a bad one throws with nothing changed. A removal
    // is checked by its name alone, since its empty value always passes.
    for (const auto& [name, value] : changes) {
        check_value(name, value.value_or(""));
    }
    std::vector<Line> lines = split_lines(text);
    // New lines take the first line's ending; an empty text, or a single line without an ending,
    // uses "\n".
    const std::string line_end =
        lines.empty() || lines.front().end.empty() ? "\n" : lines.front().end;

    // Each change scans the lines anew, since an earlier change may have inserted or removed
    // lines.
    for (const auto& [name, value] : changes) {
        // Where the name stands now, where a new line for it would go.
        std::optional<std::size_t> last_entry, commented, section_end;
        std::vector<std::size_t> entries;
        bool in_general = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::optional<std::string_view> read = as_read(lines[i].body, i == 0);
            if (!read) {
                continue;
            }
            if (const std::optional<std::string> section = section_name(*read)) {
                // A header of another section ends the general part, and a later [general] resumes
                // it, so section_end is the last line of the last general part.
                in_general = *section == "general";
                if (in_general) {
                    section_end = i;
                }
                continue;
            }
            if (!in_general) {
                continue;
            }
            if (const std::optional<std::string> entry = entry_name(*read)) {
                section_end = i;
                if (*entry == name) {
                    entries.push_back(i);
                    last_entry = i;
                }
            } else if (comments_out(*read, name)) {
                commented = i;
            }
        }
        if (!value) {
            // Lines are erased from the back, so the indices still to be erased stay valid.
            for (auto i = entries.rbegin(); i != entries.rend(); ++i) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*i));
            }
            continue;
        }
        if (last_entry) {
            // Only the name's last line changes; earlier duplicates stay as they are.
            lines[*last_entry].body = with_value(lines[*last_entry].body, *value);
            continue;
        }
        if (!section_end) {
            // An unterminated last line gets an ending first, or the new header would join it.
            if (!lines.empty() && lines.back().end.empty()) {
                lines.back().end = line_end;
            }
            lines.push_back({"[general]", line_end});
            section_end = lines.size() - 1;
        }
        // When the section has no entries, section_end is its header, so the new line goes right
        // below it.
        const std::size_t after = commented ? *commented : *section_end;
        if (lines[after].end.empty()) {
            lines[after].end = line_end;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                     {name + " = " + *value, line_end});
    }

    std::string edited;
    for (const Line& line : lines) {
        edited += line.body;
        edited += line.end;
    }
    return edited;
}

void save_general_changes(const std::filesystem::path& path, const GeneralChanges& changes) {
    std::string text;
    std::error_code missing;
    // With an error_code, exists does not throw; it returns false on error, and text then stays
    // empty.
    if (std::filesystem::exists(path, missing)) {
        // Binary mode keeps "\r\n" endings intact for split_lines.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            throw std::runtime_error("cannot open " + path.string());
        }
        text.assign(std::istreambuf_iterator<char>(file), {});
        if (file.bad()) {
            throw std::runtime_error("cannot read " + path.string());
        }
    }
    // The edit is made in memory first, so a bad value throws before anything is written.
    write_file_atomically(path, edit_general_section(text, changes));
}
