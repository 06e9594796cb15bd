#include "tests/support/test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include "base/process.h"
#include "tests/support/private_network.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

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

// The test process's own plink share folder (tests/support/private_network.h): a shared
// connection kept by a plink of this test is used by the test's later commands, and lives in a
// folder mounted for this process over the machine's.
TEST(TestProcess, KeepsItsPlinkSharedConnectionsToItself) {
    const std::vector<std::string> folders = plink_share_folders();
    ASSERT_FALSE(folders.empty());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // A file system of its own over the folder: the machine's folder stays below it.
        struct stat own = {}, tmp = {};
        ASSERT_EQ(::stat(folder.c_str(), &own), 0);
        ASSERT_EQ(::stat("/tmp", &tmp), 0);
        EXPECT_NE(own.st_dev, tmp.st_dev) << "the folder is the machine's own";
        EXPECT_EQ(own.st_mode & 0777, 0700u);
    }

    TestDevice device;
    device.use_in_this_process();
    const ProcessId upstream =
        processes.start({"plink", device.address(), "-l", "root", "-share", "-N", "-batch"});
    const auto sockets = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.front())) {
            count += entry.is_socket();
        }
        return count;
    };
    EXPECT_TRUE(wait_for([&] { return sockets() == 1; }, 30s)) << "no upstream in " << folders[0];
    const ProcessOutput ran = processes.run_piped(
        {"plink", device.address(), "-l", "root", "-share", "-batch", "btplay shared"});
    ::unsetenv("PUTTYDIR");
    processes.terminate_child(upstream);
    EXPECT_EQ(device.commands(), (std::vector<std::vector<std::string>>{{"btplay", "shared"}}))
        << ran.standard_error;
    const std::string log = read_file(device.directory() / "sshd.log");
    std::size_t logins = 0;
    for (std::size_t at = 0; (at = log.find("Accepted publickey", at)) != std::string::npos; ++at) {
        ++logins;
    }
    EXPECT_EQ(logins, 1u) << "the command did not go through the shared connection";
}

}  // namespace
