// One program per program directory: a second claim finds the first, asks it to show itself,
// and a claim left by an ended holder never blocks the next start.
#include "base/single_instance.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

#ifdef WAVELARK_LINUX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

TEST(SingleInstanceTest, ASecondClaimFindsTheFirstAndItsShowRequestArrives) {
    TemporaryDirectory dir;
    InstanceClaim first = claim_single_instance(dir.path());
    ASSERT_TRUE(first.instance) << first.error;
    EXPECT_FALSE(first.other_running);

    // A request before the window exists is passed on once someone listens.
    const InstanceClaim second = claim_single_instance(dir.path());
    EXPECT_FALSE(second.instance);
    EXPECT_TRUE(second.other_running);
    EXPECT_TRUE(second.error.empty()) << second.error;
    EXPECT_TRUE(ask_running_instance_to_show(dir.path(), 5s));
    std::atomic<int> shown = 0;
    first.instance->on_show_request([&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(ask_running_instance_to_show(dir.path(), 5s));
    EXPECT_EQ(shown, 2);

    // Another program directory is another program's.
    TemporaryDirectory elsewhere;
    const InstanceClaim other = claim_single_instance(elsewhere.path());
    EXPECT_TRUE(other.instance) << other.error;
    EXPECT_FALSE(ask_running_instance_to_show(elsewhere.path() / "none", 100ms));

    // Once the first has gone, the directory is free again, and nobody answers meanwhile.
    first.instance.reset();
    EXPECT_TRUE(claim_single_instance(dir.path()).instance);
}

#ifdef WAVELARK_LINUX
TEST(SingleInstanceTest, AHolderKilledWithoutCleaningUpLeavesNoStaleClaim) {
    TemporaryDirectory dir;
    int claimed[2];
    ASSERT_EQ(::pipe(claimed), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const InstanceClaim claim = claim_single_instance(dir.path());
        const char result = claim.instance ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(claimed[1], &result, 1);
        if (claim.instance) {
            ::pause();
        }
        ::_exit(0);
    }
    ::close(claimed[1]);
    char result = 0;
    const bool told = ::read(claimed[0], &result, 1) == 1;
    ::close(claimed[0]);
    ASSERT_TRUE(told && result == 'y') << "the holder could not claim the directory";
    // The holder is ended however the test goes on, so it keeps no output of this test open.
    struct Holder {
        pid_t pid;
        void end() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~Holder() { end(); }
    } running{holder};
    EXPECT_TRUE(claim_single_instance(dir.path()).other_running);
    // Only the user may reach the socket.
    struct stat socket_state {};
    ASSERT_EQ(::stat((dir.path() / "wavelark.socket").c_str(), &socket_state), 0);
    EXPECT_EQ(socket_state.st_mode & 0777, 0600u);
    running.end();

    // The socket file stays behind; the next claim takes its name over and answers on it.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "wavelark.socket"));
    InstanceClaim next = claim_single_instance(dir.path());
    ASSERT_TRUE(next.instance) << next.error;
    std::atomic<int> shown = 0;
    next.instance->on_show_request([&] { ++shown; });
    EXPECT_TRUE(ask_running_instance_to_show(dir.path(), 5s));
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, AProgramDirectoryOfAnyPathLengthWorks) {
    // Longer than a socket address holds.
    TemporaryDirectory dir;
    const std::filesystem::path deep = dir.path() / std::string(120, 'd') / std::string(60, 'e');
    std::filesystem::create_directories(deep);
    InstanceClaim first = claim_single_instance(deep);
    ASSERT_TRUE(first.instance) << first.error;
    std::atomic<int> shown = 0;
    first.instance->on_show_request([&] { ++shown; });
    EXPECT_TRUE(claim_single_instance(deep).other_running);
    EXPECT_TRUE(ask_running_instance_to_show(deep, 5s));
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, AReadOnlyPlaceSaysWhyAndClaimsNothing) {
    const InstanceClaim claim = claim_single_instance("/proc/self");
    EXPECT_FALSE(claim.instance);
    EXPECT_FALSE(claim.other_running);
    EXPECT_NE(claim.error.find("wavelark.lock"), std::string::npos) << claim.error;
}
#endif

}  // namespace
