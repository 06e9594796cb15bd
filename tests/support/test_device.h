#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temporary_directory.h"

// A stand-in for the device: a real OpenSSH server on a free port of 127.0.0.2 (port 22 when
// free) with its own configuration, host key and authorised key, started by the test-device
// script beside this file. Every command runs through /bin/sh with fake `btplay` and
// `chumby_set_volume` first on PATH, which log their arguments. plink reaches it with no option
// once PUTTYDIR names putty_dir(). The server stops, with every command still running on it,
// when the object goes, and by itself shortly after this process ends in any other way.
class TestDevice {
  public:
    // Starts the device on `address` (a loopback address). Throws std::runtime_error, with the
    // script's error output, when the server cannot be started.
    explicit TestDevice(std::string address = "127.0.0.2");
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // The address to give the client as its host, e.g. "127.0.0.2".
    const std::string& address() const { return address_; }
    // The server's TCP port (already in the client's settings).
    int port() const { return port_; }
    // The directory plink must find in its PUTTYDIR environment variable.
    const std::filesystem::path& putty_dir() const { return putty_dir_; }
    // The environment a client process needs: name and value of each variable.
    std::vector<std::pair<std::string, std::string>> client_environment() const;
    // Sets client_environment() in this process's environment, for clients started from here.
    // Call it before starting threads: the environment is not thread-safe.
    void use_in_this_process() const;

    // Every command run on the device so far, in order: its name, then each argument exactly.
    std::vector<std::vector<std::string>> commands() const;
    // Waits up to `timeout` until at least `count` commands have been logged; returns whether
    // they were.
    bool wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const;
    // Makes `command` ("btplay" or "chumby_set_volume") run the shell text `script` after it has
    // logged itself, with its arguments as "$@": e.g. "sleep 30" or "echo done; echo oops >&2".
    void set_reaction(const std::string& command, const std::string& script) const;

    // The SHA-256 fingerprint of the host key the server offers now, as ssh-keygen -l -E sha256
    // gives it ("SHA256:..."). Throws std::runtime_error when it cannot be read.
    std::string host_key_fingerprint() const;
    // Gives the running server a new host key and returns its fingerprint; the client settings
    // in putty_dir() go on trusting the old one. Throws std::runtime_error when the server does
    // not come back.
    std::string change_host_key() const;
    // Restarts the server as a reboot of the device would: every connection to it ends, and it
    // listens again on the same port with the same key. Throws std::runtime_error when it does
    // not come back.
    void restart() const;

    // The device's own directory (keys, configuration, log).
    const std::filesystem::path& directory() const { return directory_.path(); }

  private:
    TemporaryDirectory directory_;
    std::string address_;
    int port_ = 0;
    std::filesystem::path putty_dir_;
};

// The test-device script: `test-device start DIR [OWNER_PID]` / `stop DIR` / `commands DIR`.
std::filesystem::path test_device_script();
