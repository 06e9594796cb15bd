#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temporary_directory.h"

// A private D-Bus session bus for a test, as dbus-run-session gives one: a dbus-daemon with the
// session configuration, listening on a socket in a directory of its own. Killed and waited for
// when the object goes, and by the system if the creating thread ends first.
class TestSessionBus {
  public:
    // Starts the bus and returns once it takes connections. Throws std::runtime_error when it
    // does not within 30 s.
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    // The address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // Runs `gdbus ARGUMENTS` (shell words) on this bus and returns its standard output. Throws
    // std::runtime_error, with its error output, when it fails or takes over 20 s.
    std::string gdbus(const std::string& arguments) const;

  private:
    TemporaryDirectory directory_;
    std::string address_;
    pid_t pid_ = -1;
};
