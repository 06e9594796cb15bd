/*
 * Runs a private dbus-daemon that listens on a Unix socket inside its own temporary directory and
 * writes its output to bus.log. The constructor returns only once that socket file exists. gdbus
 * then runs the gdbus tool through a shell, pointed at the same socket.
 */
#include "tests/support/test_session_bus.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/wait_for.h"

TestSessionBus::TestSessionBus() {
    const std::string socket = (directory_.path() / "bus").string();
    address_ = "unix:path=" + socket;
    const std::string listen = "--address=" + address_;
    const std::string log = (directory_.path() / "bus.log").string();
    // O_CLOEXEC keeps this descriptor itself out of the daemon. dup2 copies it onto 1 and 2
    // without that flag, so the log still receives the daemon's output after execlp.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot start dbus-daemon");
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", listen.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    // The daemon creates the socket file only once it listens, so the file's existence is the
    // readiness test. On timeout the log usually says why it failed.
    if (!wait_for([&] { return std::filesystem::is_socket(socket); }, std::chrono::seconds(30))) {
        throw std::runtime_error("the test session bus did not start: " +
                                 directory_.read("bus.log"));
    }
}

TestSessionBus::~TestSessionBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::string TestSessionBus::gdbus(const std::string& arguments) const {
    const std::string errors = (directory_.path() / "gdbus.err").string();
    // The address and the error file are wrapped in single quotes for the shell, but `arguments`
    // goes in unquoted, so the shell splits it into words. timeout ends a hung call after 20 s
    // with a nonzero status.
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' timeout 20 gdbus " +
                                arguments + " 2>'" + errors + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run gdbus");
    }
    std::string output;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    // pclose returns the shell's wait status, so any nonzero exit lands here, including the one
    // from timeout.
    if (status != 0) {
        throw std::runtime_error("gdbus " + arguments + " failed: " + read_file(errors));
    }
    return output;
}
