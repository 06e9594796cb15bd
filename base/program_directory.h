#pragma once

#include <filesystem>
#include <string>

// The directory of the running executable, absolute, whatever the working directory is.
std::filesystem::path program_directory();

// `directory` as text with a trailing path separator (a backslash on Windows), as the program
// shows it to the user.
std::string with_trailing_separator(const std::filesystem::path& directory);
