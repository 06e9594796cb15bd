#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"

// One SSH client started ahead of the device command it will run, connected through the
// upstream connection and waiting for that command on its input (see
// ssh_waiting_client_arguments), so that a command costs neither a client's start nor a channel's
// opening. It runs one command; its exit status and outputs are that command's. Going out of scope
// ends it.
class WaitingClient {
  public:
    // Starts a client `client` for the device at `address`. Throws ProcessError when it cannot
    // start.
    WaitingClient(ProcessServices& processes, const std::filesystem::path& client,
                  std::string_view address);

    // Whether its remote shell runs and waits for the command: the device has answered it.
    bool ready() const;

    // Gives it `command` (one line: it must hold no line break) and waits for its end, as
    // ProcessServices::run_piped() with `time_limit` (counted from now) and `kept_bytes`; returns
    // what it wrote, without the remote shell's ready line. Nothing when it had ended before it
    // took the command, or when the device's shell never read it: nothing of it ran then. Call
    // it once, when ready().
    std::optional<ProcessOutput> run(const std::string& command,
                                     std::chrono::milliseconds time_limit, std::size_t kept_bytes);

  private:
    std::unique_ptr<WaitingChild> child_;
};
