#include "base/executable_search.h"
#include "targets/ssh_client.h"

std::optional<std::filesystem::path> find_ssh_client(const std::filesystem::path& program_dir) {
    // A client shipped beside the program wins, as on Windows; Debian's putty-tools is the
    // usual one.
    if (const auto beside = program_dir / kSshClientFileName; std::filesystem::exists(beside)) {
        return beside;
    }
    return find_on_path(kSshClientFileName);
}
