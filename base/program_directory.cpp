/*
 * Finds the running executable's directory as an absolute path, and writes a directory as text
 * that ends in exactly one preferred path separator.
 */
#include "base/program_directory.h"

#include "base/process.h"

std::filesystem::path program_directory() {
    return std::filesystem::absolute(running_executable()).parent_path();
}

std::string with_trailing_separator(const std::filesystem::path& directory) {
    std::string text = directory.string();
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (text.empty() || text.back() != separator) {
        text += separator;
    }
    return text;
}
