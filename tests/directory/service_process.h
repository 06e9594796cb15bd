#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The program under test: the build's, or another one named by WAVELARK_DIRECTORY_UNDER_TEST
// (e.g. an earlier build, to take the "before" figures of docs/reliability.md).
inline std::filesystem::path directory_program() {
    if (const char* other = std::getenv("WAVELARK_DIRECTORY_UNDER_TEST")) {
        return other;
    }
    return std::filesystem::path(WAVELARK_PROGRAM_DIR) / "wavelark-directory";
}

// The service as a child process with standard output and error on one pipe. Stopped (SIGTERM)
// and reaped when the object goes, also when a test fails half-way.
class ServiceProcess {
  public:
    explicit ServiceProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), directory_program().string());
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            ::execv(argv[0], argv.data());
            std::_Exit(127);
        }
        ::close(ends[1]);
        output_ = ends[0];
    }

    ~ServiceProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // The next line of output without its line feed; empty when none comes within `timeout`.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char buffer[4096];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                return {};
            }
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Waits up to 20 s for the process to end; its exit status, or -1 when a signal ended it
    // or it had to be killed.
    int wait_exit() {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the service and returns its port, read from its first line.
    int port() {
        const std::string line = read_line();
        std::smatch match;
        if (!std::regex_search(line, match, std::regex(":([0-9]+)/xml\\.php$"))) {
            ADD_FAILURE() << "unexpected first line: " << line;
            return 0;
        }
        return std::stoi(match[1].str());
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};
