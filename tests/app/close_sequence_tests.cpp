/*
 * Tests run_close_sequence in a forked child, because the sequence ends the process it runs in.
 * The child starts a copy of sleep named plink through run_piped on a detached thread, polls the
 * process list until it appears, writes its pid to a file and closes. The parent then expects exit
 * status 1, a pickled.ini holding the mode that was set, and the client process gone.
 */
#include "app/close_sequence.h"

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/state_file.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;

TEST(CloseSequence, SavesTheSettingsEndsTheWaitingClientAndExitsWithStatusOne) {
    TemporaryDirectory dir;
    const auto client = dir.path() / "plink";
    // A copy under its own name lets the child pick it out of the process list by its path.
    std::filesystem::copy_file("/bin/sleep", client);
    const auto client_pid_file = dir.path() / "client.pid";

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ProcessServices processes;
        Settings config;
        set_default_settings(config);
        config.set("mode", std::string("Winamp"));
        // A play request still waiting for its client when the user closes the window.
        std::thread([&] { processes.run_piped({client.string(), "60"}); }).detach();
        // Polls for up to about five seconds: 500 passes of 10 ms.
        for (int i = 0; i < 500; ++i) {
            for (const ProcessEntry& entry : processes.list()) {
                if (entry.executable == client) {
                    std::FILE* out = std::fopen(client_pid_file.string().c_str(), "w");
                    std::fprintf(out, "%lld", static_cast<long long>(entry.id));
                    std::fclose(out);
                    run_close_sequence(config, processes, dir.path());
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        // Reached only if the client never appeared or the close sequence returned; status 99 then
        // fails the check for 1.
        std::_Exit(99);
    }

    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    auto saved = decode_state_file(dir.read("pickled.ini"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("mode"), SettingValue(std::string("Winamp")));

    const pid_t client_pid = std::stoi(dir.read("client.pid"));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // The client was reparented when the program ended; init reaps it once it is dead.
        gone = ::kill(client_pid, 0) != 0;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the SSH client outlived the program";
}

}  // namespace
