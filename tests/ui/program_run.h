#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// One run of an executable in the background, its standard output and error collected in a file
// each. Killed, and waited for, when the object goes if it still runs.
class ProgramRun {
  public:
    // Starts `arguments` (program path first) with this process's environment plus
    // `environment`. Throws std::runtime_error when it cannot be started.
    ProgramRun(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::filesystem::path& output_directory);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits up to `timeout` for the program to end; returns its exit status, or -1 when it still
    // runs (or ended by a signal).
    int wait_for_exit(std::chrono::milliseconds timeout);
    // Waits up to `timeout` until its standard output holds `text`; returns whether it does.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
    std::string output() const;
    std::string errors() const;

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::filesystem::path stdout_file_;
    std::filesystem::path stderr_file_;
};
