#include <cstdlib>
#include <string>

#include <unistd.h>

#include "targets/ssh_client.h"

namespace {

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_ssh_client(const std::filesystem::path& program_dir) {
    // A client shipped beside the program wins, as on Windows; Debian's putty-tools is the
    // usual one.
    if (const auto beside = program_dir / kSshClientFileName; std::filesystem::exists(beside)) {
        return beside;
    }
    const char* path = std::getenv("PATH");
    std::string_view directories = path ? path : "";
    while (!directories.empty()) {
        const std::size_t colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        directories = colon == std::string_view::npos ? "" : directories.substr(colon + 1);
        if (directory.empty()) {
            continue;
        }
        if (const auto candidate = std::filesystem::path(directory) / kSshClientFileName;
            is_executable_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}
