#include "tests/support/test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "base/process.h"
#include "tests/support/temporary_directory.h"

using namespace std::chrono_literals;

namespace {

// Whether process `id` still runs (a zombie has ended).
bool running(const std::string& id) {
    const std::string stat = read_file("/proc/" + id + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.substr(paren + 2, 1) != "Z";
}

bool ends_within(const std::string& id, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running(id)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Lives as long as the test process: its reaper threads outlast a test's scope.
ProcessServices processes;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

ProcessOutput script(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {test_device_script().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return processes.run_piped(command);
}

TEST(TestDeviceScript, StartsAReachableDeviceAndStopEndsWhatRunsOnIt) {
    TemporaryDirectory directory;
    const std::string dir = directory.path().string();

    const std::string started = script({"start", dir}).standard_output;
    EXPECT_NE(started.find("address=127.0.0.2\n"), std::string::npos) << started;
    EXPECT_NE(started.find("PUTTYDIR=" + dir + "/putty\n"), std::string::npos) << started;
    const std::string server = trimmed(directory.read("sshd.pid"));
    ASSERT_TRUE(running(server));

    // A client from outside, as the program under test would run it, leaving a command running.
    directory.write("reactions/btplay", "sleep 600");
    ::setenv("PUTTYDIR", (directory.path() / "putty").c_str(), 1);
    processes.start({"plink", "127.0.0.2", "-l", "root", "chumby_set_volume 7; btplay 'a b'"});
    ::unsetenv("PUTTYDIR");
    // The command is logged before its reaction starts to sleep.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (directory.read("commands.log").find("btplay") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string session = trimmed(directory.read("sessions"));
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(running(session));

    script({"stop", dir});
    EXPECT_FALSE(running(server));
    EXPECT_TRUE(ends_within(session, 5s));
    EXPECT_EQ(script({"commands", dir}).standard_output, "chumby_set_volume 7\nbtplay a b\n");
}

TEST(TestDeviceScript, DeviceStopsByItselfOnceItsOwnerHasGone) {
    TemporaryDirectory directory;
    const ProcessId owner = processes.start({"sleep", "1"});

    script({"start", directory.path().string(), std::to_string(owner)});
    const std::string server = trimmed(directory.read("sshd.pid"));
    ASSERT_TRUE(running(server));

    EXPECT_TRUE(ends_within(server, 20s));
}

}  // namespace
