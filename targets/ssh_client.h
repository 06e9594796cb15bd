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
// the client, the address, "-l", "root", then with `shared` "-share", and the remote command as
// one argument. A shared command goes through the upstream connection to the device (see
// ssh_upstream_arguments) while one is up.
std::vector<std::string> ssh_client_arguments(const std::filesystem::path& client,
                                              std::string_view address,
                                              std::string_view remote_command, bool shared = false);

// The argument list of an upstream connection to the device at `address`: one that runs no
// command ("-N") and never asks anything ("-batch": it gives up where a question would come),
// kept open so that later commands share it instead of each making its own.
std::vector<std::string> ssh_upstream_arguments(const std::filesystem::path& client,
                                                std::string_view address);

// The line the remote shell of a waiting client (see ssh_waiting_client_arguments) writes on its
// standard output once it runs, before it reads its command line.
inline constexpr std::string_view kWaitingClientReady = "ready for one command\n";
// The line it writes once it has read the command line, before it runs it: a client that ends
// without it never gave the command to the device.
inline constexpr std::string_view kWaitingClientTook = "took the command\n";

// The argument list of a client started ahead of its command: through the upstream connection
// ("-share"), asking nothing ("-batch"), its remote shell writes kWaitingClientReady, then reads
// one line from the client's standard input, writes kWaitingClientTook and runs the line as the
// remote command, exactly as the
// device's shell would run it given as an argument (POSIX sh: `eval`). Its exit status and
// outputs are then the command's.
std::vector<std::string> ssh_waiting_client_arguments(const std::filesystem::path& client,
                                                      std::string_view address);

// The argument list that asks whether an upstream connection to the device at `address` offers
// itself for sharing ("-shareexists"): exit status 0 when one does. It makes no connection.
std::vector<std::string> ssh_share_check_arguments(const std::filesystem::path& client,
                                                   std::string_view address);

// The argument list of a connection to the device at `address` that runs no command ("-N") and
// asks nothing ("-batch"): it shows the client's own host-key question, when there is one, and
// then gives up; otherwise it stays connected until it is ended.
std::vector<std::string> ssh_key_check_arguments(const std::filesystem::path& client,
                                                 std::string_view address);

// The argument list of a connection to the device at `address` that runs the shell's "exit"
// and asks nothing ("-batch"): it ends as soon as the device has answered, and says on its
// error output when the device cannot be reached.
std::vector<std::string> ssh_answer_check_arguments(const std::filesystem::path& client,
                                                    std::string_view address);

// `text` as one word for a POSIX shell: enclosed in single quotes, each inner single quote
// written as '\''. No character in it can then end the word or begin another command.
std::string quote_for_posix_shell(std::string_view text);

// A host-key question the client asked on its error output instead of connecting.
struct HostKeyQuestion {
    enum class Kind {
        unknown,  // no key is cached for the device ("The host key is not cached ...")
        changed,  // the cached key differs ("WARNING - POTENTIAL SECURITY BREACH!")
    };
    Kind kind = Kind::unknown;
    // The device as the client named it, e.g. "127.0.0.2 (port 22)".
    std::string host;
    // The offered key's type, size and SHA-256 fingerprint exactly as printed, e.g.
    // "ssh-ed25519 255 SHA256:XZJ5Ew9mJ/fvmsQlwjylEVmAmPzME+yN65WpXGsNn38".
    std::string offered_key;
    // The cached key's fingerprint line where the client prints it (some versions do not).
    std::string stored_key;
};

// The host-key question in the client's error output `standard_error`, or nothing when it holds
// none or the offered key's fingerprint is missing from it.
std::optional<HostKeyQuestion> host_key_question(const std::string& standard_error);

// Whether the client now waits for its y/n answer to a host-key question on its standard input.
bool awaits_host_key_answer(const std::string& standard_error);
