/*
 * Reads section [general] of an INI file with the inih parser: ini_parse calls take_general_entry
 * for each name = value pair, and that function stores the pairs of that section in the
 * SectionReader passed as the user pointer. The result code then becomes an exception or
 * first_bad_line.
 */
#include "settings/config_file.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <ini.h>

namespace {

struct SectionReader {
    GeneralSection general;
    bool found = false;
};

int take_general_entry(void* user, const char* section, const char* name, const char* value) {
    auto* reader = static_cast<SectionReader*>(user);
    if (std::strcmp(section, "general") == 0) {
        reader->found = true;
        reader->general.entries[name] = std::string(value);
    }
    // A nonzero return tells ini_parse the pair was taken, so pairs of other sections never count
    // as errors.
    return 1;
}

}  // namespace

GeneralSection read_general_section(const std::filesystem::path& path) {
    // INIReader cannot list a section's names, so the same library's parser is used directly.
    SectionReader reader;
    const int result = ini_parse(path.string().c_str(), take_general_entry, &reader);
    if (result == -1) {
        throw std::runtime_error("the file cannot be opened");
    }
    if (result < 0) {
        throw std::runtime_error("the file cannot be read");
    }
    if (!reader.found) {
        throw std::runtime_error("there is no section [general]");
    }
    // The result is zero when every line parsed, else the first line inih could not parse.
    reader.general.first_bad_line = result;
    return reader.general;
}
