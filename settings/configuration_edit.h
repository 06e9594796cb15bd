#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Settings to change in section "general": each name with its new value, or nothing to take the
// entry out. Values must be single-line texts without white space at their ends and without a
// ';' after white space (which the reader would take for a comment).
using GeneralChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `text` (the bytes of a configuration.ini) with `changes` made in section "general", the way a
// careful hand would make them: a name the section holds gets its new value on its own line (the
// last line of that name, the one that counts), keeping the spacing before the value and a
// comment after it; a new name goes below a commented-out line of it (";mode = Chumby") if there
// is one, else below the section's last entry; nothing for a value removes the name's lines from
// the section. Every other line (comments, blank lines, unknown names, other sections) stays
// byte for byte, and new lines end as the file's first line does. A text without the section
// gets one at its end. Throws std::invalid_argument for a value that breaks the rules above.
std::string edit_general_section(std::string_view text, const GeneralChanges& changes);

// Makes `changes` in the configuration file at `path` (see edit_general_section), replacing it
// atomically; a missing file is created. Throws std::runtime_error when it cannot be read or
// written, std::invalid_argument for a bad value; the file is then as it was.
void save_general_changes(const std::filesystem::path& path, const GeneralChanges& changes);
