// Adding, changing, removing and importing stations from the program menu of the real program,
// with its own bundled directory service on the program directory's stations.xml and the test
// device as the Chumby: every change reaches stations.xml and the choosers without a restart.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Client points: the all-stations and college choosers, and the speaker grille (no control).
const std::pair<int, int> kAll{200, 103}, kCollege{200, 133}, kBody{240, 280};

std::string station_xml(const std::string& name, const std::string& genre,
                        const std::string& stream) {
    return "<station><station_name>" + name + "</station_name><genre>" + genre +
           "</genre><frequency>88.1 FM</frequency><stream_url>http://127.0.0.1:9/" + stream +
           "</stream_url></station>\n";
}

const std::string kDirectory = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n" +
                               station_xml("KTEST", "college", "ktest") +
                               station_xml("Community", "community", "community") +
                               station_xml("Third", "community", "third") + "</stations>\n";

using Commands = std::vector<std::vector<std::string>>;

// Down steps from the top of the program menu to "Add a station..." (greyed items are passed
// over): Favourites, Recently played, Song history..., Sleep timer, then the station items,
// with "Add NAME to favourites" one more while a station plays.
std::vector<std::string> to_station_item(int item, bool playing) {
    return std::vector<std::string>(4 + (playing ? 1 : 0) + item + 1, "Down");
}

class StationEditingTest : public ProgramFixture {
  protected:
    StationEditingTest() : ProgramFixture(kDirectory) {
        // The program's own directory file, which the bundled service it starts serves.
        std::ofstream(program_dir() / "stations.xml") << kDirectory;
    }

    void start() {
        configure(device.address());
        start_program(device.client_environment());
        wait_for_window();
    }

    std::string stations_xml() const { return read_file(program_dir() / "stations.xml"); }

    int open_menus() { return open_popup_menus(display.name()); }

    // Opens the program menu on the body and presses `keys`, then Return.
    void choose_in_menu(const std::vector<std::string>& keys) {
        xdotool("mousemove " + at(kBody));
        xdotool("click 3");
        ASSERT_TRUE(wait_for([&] { return open_menus() == 1; }, 10s)) << "no menu";
        for (const std::string& key : keys) {
            xdotool("key " + key);
        }
        xdotool("key Return");
        ASSERT_TRUE(wait_for([&] { return open_menus() == 0; }, 10s)) << "the menu stays open";
    }

    // The window titled `title` once it is up, with the keyboard focus.
    std::string focus_window(const std::string& title) {
        const std::string id = xdotool("search --sync --onlyvisible --name '^" + title + "$'");
        xdotool("windowfocus --sync " + id);
        return id;
    }

    bool window_shown(const std::string& title) {
        try {
            return !xdotool("search --onlyvisible --name '^" + title + "$'").empty();
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    void type(const std::string& text) { xdotool("type --delay 30 '" + text + "'"); }

    // The number of times the output holds `line`.
    std::size_t times_said(const std::string& line) {
        const std::string output = wavelark->output();
        std::size_t count = 0;
        for (std::size_t at = output.find(line); at != std::string::npos;
             at = output.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

    // Waits until the program has downloaded the directory again `count` times in all.
    void wait_for_reloads(std::size_t count) {
        ASSERT_TRUE(wait_for([&] { return times_said("Updated the stations from") >= count; }, 20s))
            << wavelark->output();
    }

    // Types `text` into the all-stations chooser and takes the first entry found.
    void play_found(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(open_list(kAll));
        type(text);
        xdotool("key --delay 50 Return");
        ASSERT_NO_FATAL_FAILURE(wait_for_list(false));
    }

    TestDevice device;
};

TEST_F(StationEditingTest, AnAddedStationIsFoundAtOnceAndPlaysAndItsAddressCannotBeAddedAgain) {
    start();
    ASSERT_NO_FATAL_FAILURE(choose_in_menu(to_station_item(0, false)));
    focus_window("Add a station");
    type("Loopback FM");
    xdotool("key Tab");
    type("http://127.0.0.1:9/loopback");
    xdotool("key Return");
    ASSERT_TRUE(wait_for(
        [&] { return stations_xml().find("<station_name>Loopback FM") != std::string::npos; }, 20s))
        << wavelark->output();
    ASSERT_NO_FATAL_FAILURE(wait_for_reloads(1));

    ASSERT_NO_FATAL_FAILURE(play_found("loopback"));
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/loopback"}));

    // The same address under another name: refused in the dialog, which stays open.
    const std::string before = stations_xml();
    ASSERT_NO_FATAL_FAILURE(choose_in_menu(to_station_item(0, true)));
    focus_window("Add a station");
    type("Another Name");
    xdotool("key Tab");
    type("HTTP://127.0.0.1:9/loopback");
    xdotool("key Return");
    ASSERT_TRUE(
        wavelark->wait_for_output("The directory has this address already, as Loopback FM", 20s))
        << wavelark->output();
    EXPECT_TRUE(window_shown("Add a station"));
    EXPECT_EQ(stations_xml(), before);
    xdotool("key Escape");
    EXPECT_TRUE(wait_for([&] { return !window_shown("Add a station"); }, 10s));
}

TEST_F(StationEditingTest, StationsImportedThroughTheFileChooserAreInTheChoosers) {
    const fs::path m3u = files.write("mine.m3u",
                                     "#EXTM3U\n#EXTINF:-1,Imported One\nhttp://127.0.0.1:9/one\n"
                                     "#EXTINF:-1,Imported Two\nhttp://127.0.0.1:9/two\n");
    // A headerless list as other radio programs keep it: name,url[,anything].
    const fs::path csv =
        files.write("pyradio.csv",
                    "# my stations\n\"Comma, Radio\",http://127.0.0.1:9/comma,jazz\n"
                    "KTEST again,http://127.0.0.1:9/ktest\n");
    start();
    std::size_t reloads = 0;
    for (const auto& [file, headline] :
         {std::pair{m3u, "Added 2 of 2 stations from mine.m3u"},
          std::pair{csv, "Added 1 of 2 stations from pyradio.csv"}}) {
        SCOPED_TRACE(file.string());
        ASSERT_NO_FATAL_FAILURE(choose_in_menu(to_station_item(2, false)));
        // The system's file chooser: its location field takes a typed path.
        focus_window("Import stations");
        xdotool("key ctrl+l");
        type(file.string());
        xdotool("key Return");
        ASSERT_TRUE(wavelark->wait_for_output(headline, 30s)) << wavelark->output();
        // The box says it too, and what was skipped.
        focus_window("Import stations");
        xdotool("key Return");
        ASSERT_TRUE(wait_for([&] { return !window_shown("Import stations"); }, 10s));
        ASSERT_NO_FATAL_FAILURE(wait_for_reloads(++reloads));
    }
    EXPECT_NE(stations_xml().find("Comma, Radio"), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(play_found("comma, r"));
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    ASSERT_NO_FATAL_FAILURE(play_found("imported two"));
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands(), (Commands{{"btplay", "http://127.0.0.1:9/comma"},
                                           {"btplay", "http://127.0.0.1:9/two"}}));
}

TEST_F(StationEditingTest, ARenameAndARemoveReachTheFileAndTheChoosersWhileAStationPlays) {
    start();
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();

    ASSERT_NO_FATAL_FAILURE(choose_in_menu(to_station_item(1, true)));
    const std::string edit = focus_window("Edit stations");
    type("commun");
    // Return in the find field changes the station found.
    xdotool("key Return");
    focus_window("Change Community");
    xdotool("key ctrl+a");
    type("Renamed Community");
    xdotool("key Return");
    ASSERT_TRUE(wait_for(
        [&] { return stations_xml().find("Renamed Community") != std::string::npos; }, 20s))
        << wavelark->output();

    xdotool("windowfocus --sync " + edit);
    xdotool("key ctrl+a");
    type("third");
    xdotool("key alt+r");
    focus_window("Remove a station");
    xdotool("key Return");
    ASSERT_TRUE(wait_for([&] { return stations_xml().find("Third") == std::string::npos; }, 20s))
        << wavelark->output();
    xdotool("windowfocus --sync " + edit + " key Escape");
    ASSERT_TRUE(wavelark->wait_for_output(
        "Updated the stations from http://127.0.0.1:8731/xml.php: 2 stations", 20s))
        << wavelark->output();

    // KTEST plays on: nothing was sent to the device, and the window still names it.
    EXPECT_EQ(device.commands().size(), 1u);
    EXPECT_TRUE(
        wait_for([&] { return xdotool("getwindowname " + window) == "KTEST - Wavelark"; }, 10s));
    ASSERT_NO_FATAL_FAILURE(play_found("renamed"));
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/community"}));
}

TEST_F(StationEditingTest, AnotherComputersDirectoryGreysTheStationItems) {
    // Another computer, inside this test's own network.
    ASSERT_EQ(std::system("ip addr add 10.11.12.13/32 dev lo"), 0);
    directory_service = std::make_unique<ProgramRun>(
        std::vector<std::string>{std::string(WAVELARK_PROGRAM_DIR) + "/wavelark-directory",
                                 "--file", directory_file.string(), "--address", "10.11.12.13"},
        std::vector<std::pair<std::string, std::string>>{}, files.path());
    ASSERT_TRUE(wait_for([] { return accepts_connections("10.11.12.13", kDirectoryPort); }, 60s))
        << directory_service->errors();
    configure(device.address());
    std::ofstream(program_dir() / "configuration.ini", std::ios::app)
        << "directory_server = http://10.11.12.13:8731\n";
    start_program(device.client_environment());
    wait_for_window();

    // The keys that reach "Add a station..." where it can be chosen pass over the greyed
    // station items to the next item that can be chosen, "Settings...".
    ASSERT_NO_FATAL_FAILURE(choose_in_menu(to_station_item(0, false)));
    EXPECT_TRUE(wait_for([&] { return window_shown("Wavelark settings"); }, 10s))
        << wavelark->output();
    EXPECT_FALSE(window_shown("Add a station"));
}

}  // namespace
