/*
 * Starts a child process from an argument list and an environment made of this process's own plus
 * overrides, with standard input from /dev/null and standard output and error going to files named
 * after the program in an output directory. The object owns the child: wait_for_exit() reaps it
 * and keeps its exit status, and the destructor kills and reaps one that was not reaped. output()
 * and errors() reread the files on each call, so wait_for_output() can poll them while the child
 * runs.
 */
#include "tests/support/program_run.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temporary_directory.h"

// For arguments[0] "/usr/bin/foo" and output directory D the files are D/foo.stdout and
// D/foo.stderr; an empty argument list makes arguments.at(0) throw std::out_of_range before
// anything starts.
ProgramRun::ProgramRun(const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       const std::filesystem::path& output_directory)
    : stdout_file_(output_directory /
                   (std::filesystem::path(arguments.at(0)).filename().string() + ".stdout")),
      stderr_file_(output_directory /
                   (std::filesystem::path(arguments.at(0)).filename().string() + ".stderr")) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The environment is made here: after the fork only async-signal-safe calls may follow,
    // since the parent may have other threads (setenv allocates).
    std::vector<std::string> entries;
    // An inherited variable is kept only when no override has its name, the name being the text
    // before the first '='.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [given, value] : environment) {
            replaced = replaced || given == name;
        }
        if (!replaced) {
            entries.push_back(text);
        }
    }
    // As with setenv one after the other: the last value given for a name wins.
    for (auto given = environment.begin(); given != environment.end(); ++given) {
        // With overrides {{"A", "1"}, {"A", "2"}} the first is skipped because a later entry has
        // the same name, so the child gets only A=2.
        const bool given_again = std::any_of(given + 1, environment.end(), [&](const auto& later) {
            return later.first == given->first;
        });
        if (!given_again) {
            entries.push_back(given->first + "=" + given->second);
        }
    }
    // The pointers point into `entries`, which must not change again before execve.
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // O_TRUNC gives each run empty files. O_CLOEXEC keeps these descriptors out of any exec; in
    // the child dup2 makes copies on 0, 1 and 2 without that flag, so only those copies survive
    // the exec.
    const int out = ::open(stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + arguments.at(0));
    }
    // PR_SET_PDEATHSIG makes the kernel kill the child once the thread that forked it ends. execve
    // takes argv[0] as a path and does no PATH search; when it fails the child exits with 127,
    // which wait_for_exit() then returns.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
}

// Kills and reaps a child that wait_for_exit() has not reaped, so none is left behind as a zombie.
ProgramRun::~ProgramRun() {
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Polls with WNOHANG every 20 ms. Returns the exit code, or -1 when the child ended by a signal or
// the timeout passed; once reaped, later calls return the kept status at once.
int ProgramRun::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

// Only standard output is searched, and the whole file is read again each time, so text split
// across several writes is still found.
bool ProgramRun::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string ProgramRun::output() const {
    return read_file(stdout_file_);
}

std::string ProgramRun::errors() const {
    return read_file(stderr_file_);
}
