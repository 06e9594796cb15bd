#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The SSH client's file name, as it lies in the program directory or on PATH and as the close
// sequence finds it among this program's children.
#ifdef WAVELARK_WINDOWS
inline constexpr const char* kSshClientFileName = "plink.exe";
#else
inline constexpr const char* kSshClientFileName = "plink";
#endif

// The SSH client that runs the device's commands: on Windows plink.exe in the program
// directory; elsewhere plink in the program directory when it is there, else plink on PATH.
// Nothing when there is none.
std::optional<std::filesystem::path> find_ssh_client(const std::filesystem::path& program_dir);

// The client's argument list for running `remote_command` on the device at `address` as root:
// the client, the address, "-l", "root" and the remote command as one argument.
std::vector<std::string> ssh_client_arguments(const std::filesystem::path& client,
                                              std::string_view address,
                                              std::string_view remote_command);

// `text` as one word for a POSIX shell: enclosed in single quotes, each inner single quote
// written as '\''. No character in it can then end the word or begin another command.
std::string quote_for_posix_shell(std::string_view text);
