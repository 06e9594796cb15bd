#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names as the program's UTF-8 text. A plain std::string given to std::filesystem::path,
// or taken from path::string(), is in the system's narrow encoding, which on Windows is the
// ANSI code page and not UTF-8; these go through char8_t, which is UTF-8 on every system.

inline std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}
