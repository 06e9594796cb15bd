#include "targets/waiting_client.h"

#include "targets/ssh_client.h"

WaitingClient::WaitingClient(ProcessServices& processes, const std::filesystem::path& client,
                             std::string_view address)
    : child_(processes.start_waiting(ssh_waiting_client_arguments(client, address))) {}

bool WaitingClient::ready() const {
    // The client's own messages go to its error output: anything on its standard output comes
    // from the remote shell.
    return child_->has_written_output();
}

std::optional<ProcessOutput> WaitingClient::run(const std::string& command,
                                                std::chrono::milliseconds time_limit,
                                                std::size_t kept_bytes) {
    // A client that has ended can have taken nothing: its input pipe has no reader, or the pipe
    // held the line when nothing read it any more.
    if (!child_->give_input(command + "\n")) {
        return std::nullopt;
    }
    ProcessOutput output = child_->wait(
        time_limit, nullptr, kept_bytes + kWaitingClientReady.size() + kWaitingClientTook.size());
    // The ready line comes first, unless the device's shell printed something of its own at its
    // start (which a command given as an argument shows too); the line that says the shell read
    // the command follows it.
    std::string& text = output.standard_output;
    bool took = false;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (std::string_view(text).substr(at).starts_with(kWaitingClientReady)) {
            text.erase(at, kWaitingClientReady.size());
            took = std::string_view(text).substr(at).starts_with(kWaitingClientTook);
            if (took) {
                text.erase(at, kWaitingClientTook.size());
            }
            break;
        }
        if (text.find('\n', at) == std::string::npos) {
            break;
        }
    }
    // The connection went before the device's shell read the line (its upstream ended as the
    // command was given): nothing ran, so the command may go another way.
    if (!took) {
        return std::nullopt;
    }
    if (text.size() > kept_bytes) {
        text.resize(kept_bytes);
    }
    return output;
}
