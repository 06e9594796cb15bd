#include "targets/ssh_client.h"

std::vector<std::string> ssh_client_arguments(const std::filesystem::path& client,
                                              std::string_view address,
                                              std::string_view remote_command) {
    return {client.string(), std::string(address), "-l", "root", std::string(remote_command)};
}

std::string quote_for_posix_shell(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}
