// The program menu in the real program: right click on the body, keys through the menu, with the
// test device as the Chumby and the bundled directory service. Favourites, recently played and
// the song history live in the program directory's files across a restart.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/now_playing.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Client points: the college and community choosers, and the speaker grille (body, no control).
const std::pair<int, int> kCollege{200, 133}, kCommunity{200, 163}, kBody{240, 280},
    kClose{331, 333};

std::string station_xml(const std::string& name, const std::string& genre, const std::string& url) {
    return "<station><station_name>" + name + "</station_name><genre>" + genre +
           "</genre><frequency>88.1 FM</frequency><stream_url>" + url + "</stream_url></station>\n";
}

std::string directory_of(const std::vector<std::string>& stations) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    for (const std::string& station : stations) {
        xml += station;
    }
    return xml + "</stations>\n";
}

const std::string kTest = station_xml("KTEST", "college", "http://127.0.0.1:9/ktest.mp3");
const std::string kCommunityStation =
    station_xml("Community", "community", "http://127.0.0.1:9/community.mp3");

class ProgramMenuEndToEndTest : public ProgramFixture {
  protected:
    ProgramMenuEndToEndTest() : ProgramFixture(directory_of({kTest, kCommunityStation})) {}

    int open_menus() { return open_popup_menus(display.name()); }

    // Opens the program menu with a right click on the body, then presses `keys` in it; a
    // "Right" waits for its submenu. Returns when every menu has closed again.
    void use_menu(const std::vector<std::string>& keys) {
        xdotool("mousemove " + at(kBody));
        xdotool("click 3");
        ASSERT_TRUE(wait_for([&] { return open_menus() == 1; }, 10s)) << "no menu";
        int depth = 1;
        for (const std::string& key : keys) {
            xdotool("key " + key);
            if (key == "Right") {
                ++depth;
                ASSERT_TRUE(wait_for([&] { return open_menus() == depth; }, 10s)) << "no submenu";
            }
        }
        ASSERT_TRUE(wait_for([&] { return open_menus() == 0; }, 10s)) << "the menu stays open";
    }

    bool titled(const std::string& title) {
        return wait_for([&] { return xdotool("getwindowname " + window) == title; }, 20s);
    }

    void close_program() {
        click(kClose);
        ASSERT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    }
};

// Down steps in the menu: Favourites, Recently played, then "Add/Remove ..." while a station
// plays (a greyed one is passed over).
const std::vector<std::string> kFavourites = {"Down", "Right"};
const std::vector<std::string> kRecentlyPlayed = {"Down", "Down", "Right"};
const std::vector<std::string> kAddPlaying = {"Down", "Down", "Down", "Return"};

std::vector<std::string> then(std::vector<std::string> keys, std::vector<std::string> more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

TEST_F(ProgramMenuEndToEndTest, RecentlyPlayedAndFavouritesPlayTheirStationsAcrossARestart) {
    TestDevice device;
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();
    const std::vector<std::string> ktest = {"btplay", "http://127.0.0.1:9/ktest.mp3"};
    const std::vector<std::string> community = {"btplay", "http://127.0.0.1:9/community.mp3"};

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    choose(kCommunity, 2);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    ASSERT_TRUE(titled("Community - Wavelark"));

    // The second of the recently played is the first station chosen.
    use_menu(then(kRecentlyPlayed, {"Down", "Return"}));
    ASSERT_TRUE(device.wait_for_commands(3, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(2), ktest);
    ASSERT_TRUE(titled("KTEST - Wavelark"));

    use_menu(kAddPlaying);
    ASSERT_TRUE(wait_for(
        [&] {
            return read_file(program_dir() / "favourites.xml").find("KTEST") != std::string::npos;
        },
        10s));
    close_program();

    // KTEST leaves the directory; the service reads the file again.
    std::ofstream(directory_file) << directory_of({kCommunityStation});
    ASSERT_TRUE(directory_service->wait_for_output("1 stations", 10s))
        << directory_service->output();
    start_program(device.client_environment());
    wait_for_window();

    // The order survived: KTEST first, Community second.
    use_menu(then(kRecentlyPlayed, {"Down", "Return"}));
    ASSERT_TRUE(device.wait_for_commands(4, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(3), community);

    // The favourite plays from its own address, though the directory lists it no more.
    use_menu(then(kFavourites, {"Return"}));
    ASSERT_TRUE(device.wait_for_commands(5, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(4), ktest);
    EXPECT_TRUE(titled("KTEST - Wavelark"));
    close_program();
}

TEST_F(ProgramMenuEndToEndTest, ADamagedFavouritesFileIsSetAsideAndTheProgramStarts) {
    configure("127.0.0.93");
    std::ofstream(program_dir() / "favourites.xml") << "<stations><station>";
    start_directory_service();
    start_program();
    wait_for_window();
    const std::string output = wavelark->output();
    const auto line = output.find("favourites.xml is damaged");
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_EQ(output.find("favourites.xml", output.find('\n', line)), std::string::npos)
        << "one line only: " << output;
    EXPECT_FALSE(fs::exists(program_dir() / "favourites.xml"));
    EXPECT_EQ(read_file(program_dir() / "favourites.xml.damaged"), "<stations><station>");
    close_program();
}

class SongHistoryEndToEndTest : public ProgramMenuEndToEndTest {
  protected:
    SongHistoryEndToEndTest() {
        std::ofstream(directory_file)
            << directory_of({station_xml("KLOOP", "college", stream.address())});
    }

    // The titles history.ini holds, newest first.
    std::vector<std::string> kept_titles() {
        std::vector<std::string> titles;
        for (const std::string& line : lines_of(read_file(program_dir() / "history.ini"))) {
            if (line.starts_with("song = ")) {
                titles.push_back(line.substr(line.rfind('\t') + 1));
            }
        }
        return titles;
    }

    TestStreamServer stream;
};

TEST_F(SongHistoryEndToEndTest, TitlesFromTheStreamAreKeptNewestFirstAcrossARestart) {
    TestDevice device;
    configure(device.address(), true);
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    ASSERT_TRUE(titled("Test Artist - First Song - KLOOP - Wavelark"));
    stream.set_title("Test Artist - Second Song");
    ASSERT_TRUE(wait_for([&] { return kept_titles().size() == 2; }, kNowPlayingInterval + 20s));
    EXPECT_EQ(kept_titles(),
              (std::vector<std::string>{"Test Artist - Second Song", "Test Artist - First Song"}));
    close_program();

    // Started again, the program has the history it kept: a new play of the station adds its
    // title in front of the two.
    start_program(device.client_environment());
    wait_for_window();
    choose(kCollege, 2);
    ASSERT_TRUE(wait_for([&] { return kept_titles().size() == 3; }, 20s)) << wavelark->output();
    EXPECT_EQ(kept_titles(),
              (std::vector<std::string>{"Test Artist - Second Song", "Test Artist - Second Song",
                                        "Test Artist - First Song"}));
    close_program();
}

}  // namespace
