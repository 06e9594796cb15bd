/*
 * Builds the SSH client's argument lists for reaching the device as root, all sharing the same
 * leading "client, address, -l, root" part, and quotes text as one POSIX shell word. It also reads
 * the client's error output for a host-key question, picking the host and fingerprints out of the
 * line after each heading, and tells whether the client is left waiting for a y/n answer.
 */
#include "targets/ssh_client.h"

#include <sstream>
#include <vector>

#include "base/text.h"

std::vector<std::string> ssh_client_arguments(const std::filesystem::path& client,
                                              std::string_view address,
                                              std::string_view remote_command, bool shared) {
    std::vector<std::string> arguments = {client.string(), std::string(address), "-l", "root"};
    if (shared) {
        arguments.push_back("-share");
    }
    // The remote command goes last as one argument, after every option, so the client takes no
    // part of it as an option.
    arguments.emplace_back(remote_command);
    return arguments;
}

std::vector<std::string> ssh_upstream_arguments(const std::filesystem::path& client,
                                                std::string_view address) {
    return {client.string(), std::string(address), "-l", "root", "-share", "-N", "-batch"};
}

std::vector<std::string> ssh_waiting_client_arguments(const std::filesystem::path& client,
                                                      std::string_view address) {
    // `IFS=` keeps the line's leading and trailing blanks; `read -r` its backslashes.
    const std::string ready(kWaitingClientReady.substr(0, kWaitingClientReady.size() - 1));
    // Each marker drops its final newline because echo writes one back; both markers sit inside
    // single quotes, so neither may hold a single quote.
    const std::string took(kWaitingClientTook.substr(0, kWaitingClientTook.size() - 1));
    // The && chain writes the took marker only after a line was read, and runs the command only
    // after that; an input that ends before a full line skips both.
    return {
        client.string(),
        std::string(address),
        "-l",
        "root",
        "-share",
        "-batch",
        "echo '" + ready + "'; IFS= read -r command && echo '" + took + "' && eval \"$command\""};
}

std::vector<std::string> ssh_share_check_arguments(const std::filesystem::path& client,
                                                   std::string_view address) {
    return {client.string(), std::string(address), "-l", "root", "-shareexists"};
}

std::vector<std::string> ssh_key_check_arguments(const std::filesystem::path& client,
                                                 std::string_view address) {
    return {client.string(), std::string(address), "-l", "root", "-N", "-batch"};
}

std::vector<std::string> ssh_answer_check_arguments(const std::filesystem::path& client,
                                                    std::string_view address) {
    return {client.string(), std::string(address), "-l", "root", "-batch", "exit"};
}

std::string quote_for_posix_shell(std::string_view text) {
    std::string quoted = "'";
    // For example, it's becomes 'it'\''s': the word is closed, an escaped quote is added, and a
    // new word is opened.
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

namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::optional<HostKeyQuestion> host_key_question(const std::string& standard_error) {
    HostKeyQuestion question;
    // The changed warning is checked first, so output holding both texts counts as changed;
    // otherwise kind keeps its default of unknown.
    if (contains(standard_error, "WARNING - POTENTIAL SECURITY BREACH!")) {
        question.kind = HostKeyQuestion::Kind::changed;
    } else if (!contains(standard_error, "The host key is not cached for this server:")) {
        return std::nullopt;
    }
    const std::vector<std::string> lines = lines_of(standard_error);
    // The bound leaves a next line for every heading, so a heading on the last line is ignored.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& heading = lines[i];
        const std::string next(trim(lines[i + 1]));
        // The host follows the heading that ends "this server:"; each fingerprint follows a
        // heading ending "fingerprint is:", the cached one naming itself so.
        if (heading.ends_with("this server:") && question.host.empty()) {
            question.host = next;
        } else if (heading.ends_with("fingerprint is:")) {
            // A later cached, stored or old heading overwrites stored_key, while offered_key keeps
            // the first other fingerprint.
            if (contains(heading, "cached") || contains(heading, "stored") ||
                contains(heading, "old")) {
                question.stored_key = next;
            } else if (question.offered_key.empty()) {
                question.offered_key = next;
            }
        }
    }
    // A question with a recognised kind but no offered fingerprint still gives nothing.
    if (question.offered_key.empty()) {
        return std::nullopt;
    }
    return question;
}

bool awaits_host_key_answer(const std::string& standard_error) {
    const std::size_t last_line = standard_error.rfind('\n');
    // The tail is the unfinished last line, where the prompt waits; output ending in a newline
    // leaves it empty, which gives false.
    const std::string tail =
        last_line == std::string::npos ? standard_error : standard_error.substr(last_line + 1);
    return contains(tail, "(y/n");
}
