#include "targets/ssh_client.h"

std::optional<std::filesystem::path> find_ssh_client(const std::filesystem::path& program_dir) {
    // plink.exe ships beside the program; a client elsewhere on the PC is never used.
    if (const auto beside = program_dir / kSshClientFileName; std::filesystem::exists(beside)) {
        return beside;
    }
    return std::nullopt;
}
