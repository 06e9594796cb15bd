/*
 * Drives the test-device script: run_script() runs its start, stop, restart and rekey subcommands
 * with the device address in the script's environment, and the constructor reads back the address
 * and port the script reports. All other state lives in the device's temporary directory:
 * commands() parses the NUL-separated commands.log, set_reaction() writes files under reactions/,
 * and host_key_fingerprint() reads host_key.pub. The directory is created with the object and
 * removed after the destructor has stopped the server.
 */
#include "tests/support/test_device.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "base/process.h"

namespace {

// Runs "env WAVELARK_TEST_DEVICE_ADDRESS=<address> bash <script> <arguments>", so the address is
// set only for the script and not in this process, and bash runs the script whatever its file
// mode.
ProcessOutput run_script(const std::vector<std::string>& arguments, const std::string& address) {
    std::vector<std::string> command = {"env", "WAVELARK_TEST_DEVICE_ADDRESS=" + address, "bash",
                                        test_device_script().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessServices processes;
    return processes.run_piped(command);
}

// The value of `name=value` in the script's output; empty when it is missing.
std::string assignment(const std::string& output, const std::string& name) {
    // The first matching line wins: with name "port", the line "port=22" gives "22". Matching on
    // name plus "=" keeps "address" from matching a longer name.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + "=")) {
            return line.substr(name.size() + 1);
        }
    }
    return "";
}

}  // namespace

// WAVELARK_TEST_SUPPORT_DIR is a macro that must be defined at build time.
std::filesystem::path test_device_script() {
    return std::filesystem::path(WAVELARK_TEST_SUPPORT_DIR) / "test-device";
}

// Passes this process's id so the script can tie the server to it. The address the script reports
// replaces the one asked for; std::stoi throws when the port is not a number.
TestDevice::TestDevice(std::string address) : address_(std::move(address)) {
    const ProcessOutput started =
        run_script({"start", directory().string(), std::to_string(::getpid())}, address_);
    address_ = assignment(started.standard_output, "address");
    const std::string port = assignment(started.standard_output, "port");
    if (address_.empty() || port.empty()) {
        throw std::runtime_error("the test device did not start: " + started.standard_error);
    }
    port_ = std::stoi(port);
    putty_dir_ = directory() / "putty";
}

TestDevice::~TestDevice() {
    try {
        // Called with the reported address, which may differ from the one given to the
        // constructor.
        run_script({"stop", directory().string()}, address_);
    } catch (const ProcessError&) {
        // The watchdog stops the server once this process has gone.
    }
}

std::vector<std::pair<std::string, std::string>> TestDevice::client_environment() const {
    return {{"PUTTYDIR", putty_dir_.string()}};
}

// The last argument, 1, overwrites a value already set.
void TestDevice::use_in_this_process() const {
    for (const auto& [name, value] : client_environment()) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

std::vector<std::vector<std::string>> TestDevice::commands() const {
    // Each command is logged as its argument count, its name and its arguments, each ended by
    // a NUL byte; a record still being written is left for the next call.
    const std::string log = read_file(directory() / "commands.log");
    // Text after the last NUL forms no item.
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(log.substr(start, end - start));
    }
    std::vector<std::vector<std::string>> commands;
    // A log of "1\0btplay\0a b\0" gives items {"1", "btplay", "a b"}: count 1 needs 1 + 2 = 3
    // items, so the command is {"btplay", "a b"} and i moves to 3.
    for (std::size_t i = 0; i < items.size();) {
        const std::size_t count = std::stoul(items[i]);
        if (i + 2 + count > items.size()) {
            break;
        }
        commands.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i + 1),
                              items.begin() + static_cast<std::ptrdiff_t>(i + 2 + count));
        i += 2 + count;
    }
    return commands;
}

// Polls every 20 ms. The count is checked before the deadline, so commands already logged make
// even a zero timeout return true.
bool TestDevice::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (commands().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void TestDevice::set_reaction(const std::string& command, const std::string& script) const {
    // Replaces any earlier reaction for the command and ends the script with a line feed.
    std::ofstream(directory() / "reactions" / command, std::ios::binary) << script << '\n';
}

std::string TestDevice::host_key_fingerprint() const {
    ProcessServices processes;
    const ProcessOutput listed = processes.run_piped(
        {"ssh-keygen", "-l", "-E", "sha256", "-f", (directory() / "host_key.pub").string()});
    // ssh-keygen -l prints the key size first and the fingerprint second; only the second word is
    // kept and checked.
    std::istringstream words(listed.standard_output);
    std::string bits, fingerprint;
    if (!(words >> bits >> fingerprint) || !fingerprint.starts_with("SHA256:")) {
        throw std::runtime_error("cannot read the device's host key: " + listed.standard_error);
    }
    return fingerprint;
}

void TestDevice::restart() const {
    const ProcessOutput restarted = run_script({"restart", directory().string()}, address_);
    // The presence of sshd.pid in the device directory is taken as the sign that the server is
    // back.
    if (!std::filesystem::exists(directory() / "sshd.pid")) {
        throw std::runtime_error("the test device did not come back: " + restarted.standard_error);
    }
}

std::string TestDevice::change_host_key() const {
    const ProcessOutput changed = run_script({"rekey", directory().string()}, address_);
    // Only the first line of the script's output is taken, and it must be a "SHA256:" fingerprint.
    std::string fingerprint = changed.standard_output.substr(0, changed.standard_output.find('\n'));
    if (!fingerprint.starts_with("SHA256:")) {
        throw std::runtime_error("the test device kept its key: " + changed.standard_error);
    }
    return fingerprint;
}
