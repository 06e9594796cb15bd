// The station choosers of the real program under a private X server: what they show, what the
// wheel does over them, and the blank entry in the player mode.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_device.h"
#include "tests/support/test_player.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>KTEST</station_name><genre>college</genre>
    <frequency>88.1 FM</frequency><stream_url>http://127.0.0.1:9/ktest.mp3</stream_url></station>
  <station><station_name>NetOnly</station_name><genre>internet</genre>
    <frequency>-</frequency><stream_url>http://127.0.0.1:9/netonly.ogg</stream_url></station>
</stations>
)";

// Client points inside the controls.
const std::pair<int, int> kAllStations{200, 103}, kCollege{200, 133}, kInternet{200, 193},
    kVolume{185, 333};

class ChooserDisplayTest : public ProgramFixture {
  protected:
    ChooserDisplayTest() : ProgramFixture(kDirectory) {}

    // The number of colours in the text area of the station chooser whose place starts at
    // client point (120, `top`): 1 while it shows the blank entry.
    int text_colours(int top) {
        const std::string crop =
            "180x14+" + std::to_string(origin_x + 126) + "+" + std::to_string(origin_y + top + 6);
        return std::stoi(run_on_display(display.name(),
                                        "import -window root -crop " + crop + " -format %k info:"));
    }
};

TEST_F(ChooserDisplayTest, InThePlayerModeTheBlankEntryStopsThePlayerAndAddsNothingToItsPlaylist) {
    TestPlayer player;
    ScopedEnvironment player_environment;
    player.use_in_this_process(player_environment);
    configure("127.0.0.93");
    std::ofstream(program_dir() / "configuration.ini", std::ios::app) << "mode = Winamp\n";
    start_directory_service();
    start_program();
    wait_for_window();

    const std::filesystem::path tone = files.path() / "tone.wav";
    write_tone_wav(tone, 60);
    player.call("AddUrl", "('file://" + tone.string() + "',)");
    ASSERT_TRUE(wait_for([&] { return player.call("Length") == "(1,)"; }, 20s));
    player.call("Play");
    ASSERT_TRUE(wait_for([&] { return player.call("Status") == "('playing',)"; }, 20s));

    // The college chooser's blank entry, one below its caption.
    choose(kCollege, 1);
    EXPECT_TRUE(wait_for([&] { return player.call("Status") == "('stopped',)"; }, 20s))
        << wavelark->output();
    EXPECT_TRUE(wavelark->wait_for_output("Stopped the media player", 10s)) << wavelark->output();

    // No player was started with an address for it (each start writes its command line
    // first): the playlist holds the tone alone.
    EXPECT_EQ(wavelark->output().find("audacious\" "), std::string::npos) << wavelark->output();
    EXPECT_EQ(player.call("Length"), "(1,)");
    EXPECT_EQ(player.call("SongFilename", "(uint32 0,)"), "('file://" + tone.string() + "',)");
}

TEST_F(ChooserDisplayTest, AWheelNotchOverAClosedChooserSendsNothing) {
    TestDevice device;
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();

    // Notches both ways over a closed station chooser and the closed volume chooser.
    for (const auto& point : {kCollege, kAllStations, kVolume}) {
        xdotool("mousemove " + at(point) + " click 5 click 5 click 4");
    }
    // A later choice of another kind, which nothing before it can have replaced: once it has
    // reached the device, anything the notches had sent would have reached it first.
    choose(kVolume, 3);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    choose(kInternet, 2);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands(),
              (std::vector<std::vector<std::string>>{
                  {"chumby_set_volume", "80"}, {"btplay", "http://127.0.0.1:9/netonly.ogg"}}));
}

TEST_F(ChooserDisplayTest, AChoiceInTheCollegeChooserBlanksTheAllStationsChooser) {
    TestDevice device;
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();
    // Its caption shows at first.
    ASSERT_TRUE(wait_for([&] { return text_colours(90) > 1; }, 10s));

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_TRUE(wait_for([&] { return text_colours(90) == 1; }, 10s)) << text_colours(90);
    EXPECT_GT(text_colours(120), 1);

    // The internet chooser shows its blank entry now, so Return takes it: the device stops,
    // and the college chooser shows its blank entry too.
    choose(kInternet, 0);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"btplay", "STOP"}));
    EXPECT_TRUE(wait_for([&] { return text_colours(120) == 1; }, 10s)) << text_colours(120);
}

}  // namespace
