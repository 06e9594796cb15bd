// The playing station's title in the real program's window: a station of the directory streams
// from a loopback stream server, the test device plays it, and the program reads the title from
// the stream itself.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/now_playing.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

std::string directory_with_stream(const std::string& stream_address) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>KLOOP</station_name><genre>college</genre>
    <frequency>88.1 FM</frequency><stream_url>)" +
           stream_address + R"(</stream_url></station>
</stations>
)";
}

// Client points of the college chooser (caption, blank, KLOOP).
const std::pair<int, int> kCollege{200, 133};

class NowPlayingWindowTest : public ProgramFixture {
  protected:
    NowPlayingWindowTest() : ProgramFixture("") {
        directory_file = files.write("stations.xml", directory_with_stream(stream.address()));
    }

    bool titled(const std::string& title, std::chrono::milliseconds timeout) {
        return wait_for([&] { return xdotool("getwindowname " + window) == title; }, timeout);
    }

    TestStreamServer stream;
};

TEST_F(NowPlayingWindowTest, TheTitleFollowsTheStreamUntilStop) {
    TestDevice device;
    configure(device.address(), true);
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_TRUE(titled("Test Artist - First Song - KLOOP - Wavelark", 10s))
        << xdotool("getwindowname " + window);

    // The next read, one interval later, brings the new title.
    stream.set_title("Test Artist - Second Song");
    EXPECT_TRUE(titled("Test Artist - Second Song - KLOOP - Wavelark", kNowPlayingInterval + 10s))
        << xdotool("getwindowname " + window);
    EXPECT_TRUE(wait_for([&] { return stream.open_connections() == 0; }, 10s));

    // The blank entry stops the device, the title and the reading.
    ASSERT_NO_FATAL_FAILURE(open_list(kCollege));
    xdotool("key Up Return");
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"btplay", "STOP"}));
    EXPECT_TRUE(titled("Wavelark", 10s)) << xdotool("getwindowname " + window);
    const int connections_at_stop = stream.connections();
    std::this_thread::sleep_for(kNowPlayingInterval + 2s);
    EXPECT_EQ(stream.connections(), connections_at_stop);
}

}  // namespace
