#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// One running program per program directory: the directory holds the user's files (settings,
// station list, spoken text), so two programs on it would overwrite each other's state, and
// the second would serve speech on the fallback port. A later start asks the running one to
// show its window and ends.
//
// Linux: an flock on "wavelark.lock" in the program directory (the kernel drops it when the
// holder ends, a crash included, so no stale lock remains) and a Unix socket "wavelark.socket"
// beside it, mode 0600, that takes "show" requests from programs of the same user only.
// Windows: a named mutex and a message-only window, both named after the program directory.
// Either way programs in different program directories never see each other.
class SingleInstance {
  public:
    virtual ~SingleInstance() = default;

    // Calls `show` on a thread of its own each time a later start asks for the window; a
    // request that came before the call is passed on at once. `show` must not throw.
    virtual void on_show_request(std::function<void()> show) = 0;
};

// What claim_single_instance found.
struct InstanceClaim {
    // This process is the one program of the directory while this lives; nothing when another
    // program holds the directory, or when the claim could not be made at all.
    std::unique_ptr<SingleInstance> instance;
    // Another program holds the directory.
    bool other_running = false;
    // Why no claim could be made (e.g. a read-only directory); empty otherwise.
    std::string error = {};
};

// Claims `program_dir` for this process. Never throws.
InstanceClaim claim_single_instance(const std::filesystem::path& program_dir);

// Asks the program that holds `program_dir` to show its window, waiting up to `limit` for it to
// take the request. Returns whether it did. Never throws.
bool ask_running_instance_to_show(const std::filesystem::path& program_dir,
                                  std::chrono::milliseconds limit);
