/*
 * Looks a bare program name up along the colon-separated PATH as a shell does, taking the first
 * regular file this process may execute.
 */
#include "base/executable_search.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace {

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code error;
    // The regular-file test keeps out directories, which also carry execute bits.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view program_name) {
    if (program_name.empty() || program_name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view directories = path ? path : "";
    while (!directories.empty()) {
        const std::size_t colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        // "/usr/bin::/bin" gives /usr/bin, then an empty entry that is skipped, then /bin.
        directories = colon == std::string_view::npos ? "" : directories.substr(colon + 1);
        if (directory.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(directory) / program_name;
        if (is_executable_file(candidate)) {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
            // When the working directory cannot be read, the candidate is returned as it was
            // found.
            return error ? candidate : absolute;
        }
    }
    return std::nullopt;
}
