// Finding stations by typing in the real program's choosers, with a directory of 50,000
// stations, the test device and real input events.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using Commands = std::vector<std::vector<std::string>>;

constexpr int kFillerStations = 50'000;

// Client points inside the station choosers, and one just below the internet chooser: the top
// of the first row of its open list.
const std::pair<int, int> kAll{200, 103}, kCollege{200, 133}, kCommunity{200, 163},
    kInternet{200, 193}, kInternetFirstRow{200, 212}, kVolume{185, 333};

std::string station(const std::string& name, const char* genre, const std::string& frequency,
                    const std::string& stream) {
    return "<station><station_name>" + name + "</station_name><genre>" + genre +
           "</genre><frequency>" + frequency + "</frequency><stream_url>http://127.0.0.1:9/" +
           stream + "</stream_url></station>\n";
}

// Filler stations, none of them holding "kex", "cafe", "groove", "dream", "soul" or "радио",
// around a few that do. In
// the all-stations list, sorted: "Café Olé - 99.9", "Groove Salad - Internet",
// "KEXP - 90.3 FM", "Kexican Radio - Internet", "Station 00000 - 88.0 FM", ..., "WKEX - 1500 AM".
std::string big_directory() {
    const char* genres[] = {"college", "community", "internet"};
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    document += station("WKEX", "community", "1500 AM", "wkex");
    for (int i = 0; i < kFillerStations; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Station %05d", i);
        document += station(name, genres[i % 3], std::to_string(88 + i % 20) + ".0 FM",
                            "s" + std::to_string(i));
        if (i == kFillerStations / 2) {
            document += station("KEXP", "college", "90.3 FM", "kexp");
            document += station("Kexican Radio", "internet", "-", "kexican");
            document += station("Café Olé", "community", "99.9", "cafe");
            document += station("Groove Salad", "internet", "-", "groove");
            document += station("Dream Factory", "internet", "-", "dream");
            document += station("R&amp;B: Soul/Funk 24-7", "internet", "-", "rnb");
            document += station("Радио Ваня", "community", "101.7", "vanya");
        }
    }
    return document + "</stations>\n";
}

Commands plays(std::initializer_list<const char*> streams) {
    Commands commands;
    for (const char* stream : streams) {
        commands.push_back({"btplay", std::string("http://127.0.0.1:9/") + stream});
    }
    return commands;
}

class StationFindingTest : public ProgramFixture {
  protected:
    StationFindingTest() : ProgramFixture(big_directory()) {}

    void SetUp() override {
        configure(device.address());
        start_directory_service();
        start_program(device.client_environment());
        wait_for_window();
    }

    // Opens the chooser at `point` and types `text` into it.
    void type_into(std::pair<int, int> point, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(open_list(point));
        xdotool("type --delay 50 '" + text + "'");
    }

    // Presses keys in the open list.
    void keys(const std::string& names) {
        ASSERT_NO_FATAL_FAILURE(wait_for_list(true));
        xdotool("key --delay 50 " + names);
    }

    // Puts `text` on the display's clipboard for 20 s, as another program would.
    void put_on_clipboard(const std::string& text) {
        const auto script = files.write("clipboard.py",
                                        "import sys, tkinter\n"
                                        "root = tkinter.Tk()\n"
                                        "root.withdraw()\n"
                                        "root.clipboard_clear()\n"
                                        "root.clipboard_append(sys.argv[1])\n"
                                        "root.update()\n"
                                        "open(sys.argv[2], 'w').close()\n"
                                        "root.after(20000, root.destroy)\n"
                                        "root.mainloop()\n");
        const auto owned = files.path() / "clipboard-owned";
        run_on_display(display.name(), "python3 '" + script.string() + "' '" + text + "' '" +
                                           owned.string() + "' >/dev/null 2>&1 &");
        ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(owned); }, 20s));
    }

    // The device's station commands once `count` have come and a volume change made after
    // them has come too: any command the keys before had caused would have come first.
    Commands commands_after(std::size_t count) {
        const auto stations = [&] {
            Commands found;
            for (const auto& command : device.commands()) {
                if (command.at(0) != "chumby_set_volume") {
                    found.push_back(command);
                }
            }
            return found;
        };
        EXPECT_TRUE(wait_for([&] { return stations().size() >= count; }, 20s))
            << wavelark->output();
        // Each change takes the level below the last, from the top.
        choose(kVolume, 1);
        ++volume_changes_;
        EXPECT_TRUE(wait_for(
            [&] { return device.commands().size() - stations().size() == volume_changes_; }, 20s))
            << wavelark->output();
        return stations();
    }

    TestDevice device;
    std::size_t volume_changes_ = 0;
};

TEST_F(StationFindingTest, TypedTextNarrowsTheAllStationsChooserAndReturnPlaysOnce) {
    // The first of "KEXP", "Kexican Radio", "WKEX" is highlighted.
    type_into(kAll, "kex");
    keys("Return");
    EXPECT_EQ(commands_after(1), plays({"kexp"}));

    // Nothing matches "kexx"; Backspace gives the three back, and Down moves among them only.
    type_into(kAll, "kexx");
    keys("BackSpace Down Return");
    EXPECT_EQ(commands_after(2), plays({"kexp", "kexican"}));
    type_into(kAll, "KEX");
    keys("Down Down Return");
    EXPECT_EQ(commands_after(3), plays({"kexp", "kexican", "wkex"}));

    // Escape plays nothing and gives the whole list back: the chosen entry ("WKEX", the last)
    // is highlighted again, and the entry above it is the last filler station.
    type_into(kAll, "kex");
    keys("Escape");
    ASSERT_NO_FATAL_FAILURE(open_list(kAll));
    keys("Up Return");
    EXPECT_EQ(commands_after(4), plays({"kexp", "kexican", "wkex",
                                        ("s" + std::to_string(kFillerStations - 1)).c_str()}));
}

TEST_F(StationFindingTest, EachStationChooserFindsItsOwnEntries) {
    // An accented label is found by its plain letters.
    type_into(kCommunity, "cafe");
    keys("Return");
    EXPECT_EQ(commands_after(1), plays({"cafe"}));
    // Only the internet station: the college "KEXP" is not in this list.
    type_into(kInternet, "kex");
    keys("Return");
    EXPECT_EQ(commands_after(2), plays({"cafe", "kexican"}));
    type_into(kCollege, "kex");
    keys("Return");
    EXPECT_EQ(commands_after(3), plays({"cafe", "kexican", "kexp"}));
}

TEST_F(StationFindingTest, TextThatMatchesNothingPlaysNothing) {
    type_into(kCollege, "xyz");
    keys("Return Down Return");
    keys("Escape");
    // The caption is still what the chooser shows, so one step down is the stop entry.
    ASSERT_NO_FATAL_FAILURE(open_list(kCollege));
    keys("Down Return");
    EXPECT_EQ(commands_after(1), (Commands{{"btplay", "STOP"}}));
}

TEST_F(StationFindingTest, MouseAndKeyboardTakeTheSameEntry) {
    // By mouse: the only match is the first row.
    type_into(kInternet, "groove");
    click_in_list(kInternetFirstRow);
    EXPECT_EQ(commands_after(1), plays({"groove"}));
    // By keyboard from the whole list: one below "Groove Salad" is "Kexican Radio".
    ASSERT_NO_FATAL_FAILURE(open_list(kInternet));
    keys("Down Return");
    EXPECT_EQ(commands_after(2), plays({"groove", "kexican"}));
    // A click in the open, unnarrowed list; the list scrolls the chosen entry to its top row.
    ASSERT_NO_FATAL_FAILURE(open_list(kInternet));
    click_in_list(kInternetFirstRow);
    EXPECT_EQ(commands_after(3), plays({"groove", "kexican", "kexican"}));
}

TEST_F(StationFindingTest, TextWithSpacesPunctuationAndOtherScriptsFindsTheStation) {
    type_into(kAll, "dream factory");
    keys("Return");
    EXPECT_EQ(commands_after(1), plays({"dream"}));
    type_into(kInternet, "r&b: soul/funk 24-7");
    keys("Return");
    EXPECT_EQ(commands_after(2), plays({"dream", "rnb"}));
    // Typing counts after a text that matches nothing: one Backspace leaves "kexx", which plays
    // nothing, where "kex" would play KEXP.
    type_into(kAll, "kexx");
    xdotool("type --delay 50 'y'");
    keys("BackSpace Return Escape");
    type_into(kAll, "dream f");
    keys("Return");
    EXPECT_EQ(commands_after(3), plays({"dream", "rnb", "dream"}));
    // Another script, pasted over two lines (xdotool types letters missing from the keyboard
    // map only through a racy remapping, so they come from the clipboard).
    put_on_clipboard("  РАДИО\nваня ");
    type_into(kCommunity, "");
    keys("ctrl+v Return");
    EXPECT_EQ(commands_after(4), plays({"dream", "rnb", "dream", "vanya"}));
}

}  // namespace
