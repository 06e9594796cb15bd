#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "settings/setting_value.h"

struct GeneralSection {
    SettingsMap entries;
    // The line (from 1) each entry was read from: its last one, the one that counts.
    std::map<std::string, std::size_t> lines;
    // The number (from 1) of the first line that is not a section header, a name = value entry,
    // a comment or blank; 0 when there is none. Such lines are skipped and the rest of the file
    // is still read.
    std::size_t first_bad_line = 0;
};

// Reads every entry of section "general" of the INI file at `path`, each value as text, names
// as written. Throws std::runtime_error when the file cannot be opened or read, or has no
// section "general". The format is the one parse_general_section reads.
GeneralSection read_general_section(const std::filesystem::path& path);

// Reads every entry of section "general" from the bytes of an INI file. Lines end with LF or
// CR LF and may be of any length; a UTF-8 byte order mark at the start is skipped. After
// trimming white space a line is blank, a comment (starting with ';' or '#'), a section header
// "[name]" (the name exactly as written between the brackets), or an entry "name = value" (or
// "name: value") whose name and value are trimmed and whose value ends before a ';' that follows
// white space. Any other line, and any line holding a zero byte, is a bad line. Sections may
// repeat; a later entry of a name replaces an earlier one. Throws std::runtime_error when there
// is no header "[general]".
GeneralSection parse_general_section(std::string_view text);

// The reader's line syntax, for code that edits such files line by line and must see each line
// as the reader does.
namespace ini_syntax {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The C locale's isspace().
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The position of the first of `stops` in `text`, or of a ';' that follows white space (an
// inline comment), whichever comes first; the size of `text` when there is neither.
std::size_t stop_or_comment(std::string_view text, std::string_view stops);

}  // namespace ini_syntax
