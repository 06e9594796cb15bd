// The program menu's entries and what they do, with recording targets in place of the device
// and the player, and the sleep timer on a clock the test moves.
#include "control/program_menu.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/state_file.h"

namespace {

using namespace std::chrono_literals;

// Every play request a target was given, as "chumby KEY" or "winamp KEY|ADDRESS".
class Plays {
  public:
    // Notifies waiters after each play, so wait_for wakes as soon as the count is reached.
    void add(std::string play) {
        const std::lock_guard lock(mutex_);
        plays_.push_back(std::move(play));
        changed_.notify_all();
    }
    // Gives up after five seconds and returns what was recorded so far. A missing play then shows
    // as a failed comparison, not a hang.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return plays_.size() >= count; });
        return plays_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> plays_;
};

// A station carrying its own stream address (one kept outside the directory) is shown as
// key|address. A directory station is shown by key alone.
std::string described(const StationChoice& choice) {
    switch (choice.kind) {
        case StationChoice::Kind::stop:
            return "STOP";
        case StationChoice::Kind::random:
            return "random";
        case StationChoice::Kind::spoken_text:
            return "tts";
        case StationChoice::Kind::station:
            break;
    }
    return choice.key + (choice.own_stream_url.empty() ? "" : "|" + choice.own_stream_url);
}

std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> result;
    for (const MenuEntry& entry : entries) {
        result.push_back(entry.kind == MenuEntry::Kind::separator ? "---" : entry.label);
    }
    return result;
}

// Throws rather than returning a default, so a missing entry fails the test with its label.
const MenuEntry& entry(const std::vector<MenuEntry>& entries, const std::string& label) {
    for (const MenuEntry& candidate : entries) {
        if (candidate.label == label) {
            return candidate;
        }
    }
    throw std::runtime_error("no menu entry " + label);
}

class ProgramMenuTest : public ::testing::Test {
  protected:
    // Winamp mode sends plays to the winamp target. The playing observer tells the menu what the
    // status reports as playing, which drives "Recently played" and "Add ... to favourites".
    ProgramMenuTest() {
        set_default_settings(config);
        config.set("mode", "Winamp");
        status.set_playing_observer([this](const std::optional<StationChoice>& station,
                                           const std::string&) { menu.station_playing(station); });
    }

    // Each target's plays go through noting_plays, which passes every sent choice to
    // menu.choice_sent. The lambdas capture this and reach menu, declared later; they run only
    // once a test calls them, after the fixture is built.
    PlaybackTarget target(std::string name) {
        return noting_plays({.play =
                                 [this, name](const StationChoice& choice,
                                              const OutcomeReport& report, const StillWanted&) {
                                     // Told first, so that a play seen here is counted.
                                     report(RequestOutcome::done);
                                     // The prefix shows which target got the play, so the mode in
                                     // use can be checked.
                                     plays.add(name + " " + described(choice));
                                 },
                             .set_volume = [](int, const OutcomeReport&) {}},
                            [this](const StationChoice& choice) { menu.choice_sent(choice); });
    }

    // The song history callback only counts openings.
    std::vector<MenuEntry> entries() {
        return menu.entries([this] { ++song_history_opened; });
    }

    Settings config;
    Plays plays;
    // Positions matter: StationChoice::station("KTEST", 0) and ("Other One", 1) refer to these two
    // entries in order.
    StreamLookup streams{{{{"station_name", "KTEST"},
                           {"genre", "college"},
                           {"frequency", "88.1"},
                           {"stream_url", "http://127.0.0.1:9/ktest"}},
                          {{"station_name", "Other One"},
                           {"genre", "internet"},
                           {"frequency", "-"},
                           {"stream_url", "http://127.0.0.1:9/other"}}},
                         *parse_directory_server("http://127.0.0.1:8731")};
    StatusReport status{
        "127.0.0.2", [this](const StationChoice& choice) { return streams.station_name(choice); }};
    bool closed = false;
    ControlActions actions{config,
                           {.chumby = target("chumby"),
                            .winamp = target("winamp"),
                            .speak = [](std::string) {},
                            .close = [this] { closed = true; }},
                           &status};
    Favourites favourites;
    PlayHistory history;
    // The test's own clock: the sleep timer reads it through its third callback, and tests move it
    // forward by hand.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // When the timer fires, it stops through the actions, as a STOP chosen in a chooser would. It
    // names its target from the mode of the moment.
    SleepTimer sleep_timer{[this] { actions.on_station(StationChoice::stop()); },
                           [this] { return sleep_target_name(current_mode(config)); },
                           [this] { return now; }};
    ProgramMenu menu{actions, streams, favourites, history, sleep_timer};
    int song_history_opened = 0;
};

// With nothing played and no favourites, both submenus show one greyed "(none yet)". "Add to
// favourites" is greyed, and the sleep timer's "Off" is checked.
TEST_F(ProgramMenuTest, ListsItsItemsInOrderFromTheStateOfTheMoment) {
    std::vector<MenuEntry> menu_now = entries();
    EXPECT_EQ(labels(menu_now),
              (std::vector<std::string>{"Favourites", "Recently played", "Add to favourites",
                                        "Song history...", "Sleep timer", "---", "Quit"}));
    for (const char* empty : {"Favourites", "Recently played"}) {
        SCOPED_TRACE(empty);
        const MenuEntry& submenu = entry(menu_now, empty);
        ASSERT_EQ(submenu.entries.size(), 1u);
        EXPECT_EQ(submenu.entries[0].label, "(none yet)");
        EXPECT_FALSE(submenu.entries[0].enabled);
    }
    EXPECT_FALSE(entry(menu_now, "Add to favourites").enabled);
    EXPECT_EQ(
        labels(entry(menu_now, "Sleep timer").entries),
        (std::vector<std::string>{"Off", "15 minutes", "30 minutes", "60 minutes", "90 minutes"}));
    EXPECT_TRUE(entry(menu_now, "Sleep timer").entries[0].checked);

    entry(menu_now, "Song history...").run();
    EXPECT_EQ(song_history_opened, 1);
    entry(menu_now, "Quit").run();
    EXPECT_TRUE(closed);
}

// Editing items go after the first separator, and a second separator keeps "Quit" apart.
TEST_F(ProgramMenuTest, TheStationItemsFollowTheFirstSeparatorAndAreGreyedForAnotherComputer) {
    std::vector<std::string> ran;
    const auto items = [&](bool editable) {
        return StationEditingItems{.editable = editable,
                                   .add = [&] { ran.push_back("add"); },
                                   .edit = [&] { ran.push_back("edit"); },
                                   .import = [&] { ran.push_back("import"); }};
    };
    menu.set_station_editing(items(true));
    std::vector<MenuEntry> menu_now = entries();
    EXPECT_EQ(labels(menu_now),
              (std::vector<std::string>{"Favourites", "Recently played", "Add to favourites",
                                        "Song history...", "Sleep timer", "---", "Add a station...",
                                        "Edit stations...", "Import stations...", "---", "Quit"}));
    for (const char* label : {"Add a station...", "Edit stations...", "Import stations..."}) {
        ASSERT_TRUE(entry(menu_now, label).enabled) << label;
        entry(menu_now, label).run();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"add", "edit", "import"}));

    // When not editable, each item stays listed but greyed, and a greyed note entry is added.
    menu.set_station_editing(items(false));
    menu_now = entries();
    for (const char* label : {"Add a station...", "Edit stations...", "Import stations...",
                              "Stations are edited on the directory's own computer"}) {
        EXPECT_FALSE(entry(menu_now, label).enabled) << label;
    }
}

TEST_F(ProgramMenuTest, RecentlyPlayedAndFavouritesPlayTheirStationsOnTheTarget) {
    // Random!, STOP and speech are no stations played. Each choice waits for the one before it
    // to go out: a choice made while the one before waits is sent in its place.
    actions.on_station(StationChoice::station("KTEST", 0));
    plays.wait_for(1);
    actions.on_station(StationChoice::random());
    plays.wait_for(2);
    actions.on_station(StationChoice::station("Other One", 1));
    plays.wait_for(3);
    actions.on_station(StationChoice::stop());
    plays.wait_for(4);
    // Speech goes out as a play too, the fifth, but like Random! and STOP it is not added to the
    // recently played list.
    actions.play_spoken_file("/nonexistent/output.wav");
    plays.wait_for(5);
    EXPECT_EQ(labels(entry(entries(), "Recently played").entries),
              (std::vector<std::string>{"Other One", "KTEST"}));

    // The second entry plays the first station again, as its chooser does.
    entry(entries(), "Recently played").entries[1].run();
    EXPECT_EQ(plays.wait_for(6).back(), "winamp KTEST");
    EXPECT_EQ(labels(entry(entries(), "Recently played").entries),
              (std::vector<std::string>{"KTEST", "Other One"}));

    // What plays can be added, and then removed.
    ASSERT_EQ(entry(entries(), "Add KTEST to favourites").enabled, true);
    entry(entries(), "Add KTEST to favourites").run();
    EXPECT_EQ(labels(entry(entries(), "Favourites").entries), std::vector<std::string>{"KTEST"});
    entry(entries(), "Remove KTEST from favourites").run();
    EXPECT_EQ(labels(entry(entries(), "Favourites").entries),
              std::vector<std::string>{"(none yet)"});
    // The blank entry leaves nothing to add.
    actions.on_station(StationChoice::stop());
    plays.wait_for(7);
    EXPECT_FALSE(entry(entries(), "Add to favourites").enabled);
}

TEST_F(ProgramMenuTest, AFavouriteTheDirectoryNoLongerListsPlaysByItsOwnAddress) {
    // Gone is not in the directory, so it can only play by the address kept with it.
    favourites.add({"Gone", "community", "101.1", "http://127.0.0.1:9/gone"});
    // Same name, another address: not the directory's station.
    favourites.add({"KTEST", "college", "88.1", "http://127.0.0.1:9/ktest-old"});
    favourites.add({"KTEST", "college", "88.1", "http://127.0.0.1:9/ktest"});
    const std::vector<MenuEntry> listed = entry(entries(), "Favourites").entries;
    ASSERT_EQ(listed.size(), 3u);
    std::size_t played = 0;
    for (const MenuEntry& favourite : listed) {
        favourite.run();
        plays.wait_for(++played);
    }
    // Only the favourite matching a directory station in both name and address plays by key alone;
    // the other two carry their own address.
    EXPECT_EQ(plays.wait_for(3), (std::vector<std::string>{
                                     "winamp Gone|http://127.0.0.1:9/gone",
                                     "winamp KTEST|http://127.0.0.1:9/ktest-old", "winamp KTEST"}));
    // The view names the station kept outside the directory by its own name, and the menu
    // offers to remove it (it is a favourite), with its genre kept for the history.
    listed[0].run();
    plays.wait_for(4);
    EXPECT_EQ(status.view().playing, "Gone");
    EXPECT_NO_THROW(entry(entries(), "Remove Gone from favourites"));
    // The history keeps the favourite's own genre and frequency, not values taken from the
    // directory.
    EXPECT_EQ(history.recently_played().front(),
              (RememberedStation{"Gone", "community", "101.1", "http://127.0.0.1:9/gone"}));
}

TEST_F(ProgramMenuTest, TheSleepTimerStopsTheTargetAtItsTime) {
    // Chumby mode sends the stop to the chumby target and names the Chumby in the timer's lines.
    config.set("mode", "Chumby");
    ::testing::internal::CaptureStdout();
    entry(entry(entries(), "Sleep timer").entries, "15 minutes").run();
    const std::string set_line = ::testing::internal::GetCapturedStdout();
    const std::string at = clock_time(now + 15min);
    EXPECT_EQ(set_line, "The sleep timer stops the Chumby at " + at + "\n");
    EXPECT_EQ(sleep_timer.status_line(), "Sleep timer: stops at " + at);
    EXPECT_TRUE(entry(entry(entries(), "Sleep timer").entries, "15 minutes").checked);

    // Choosing a station does not end it.
    actions.on_station(StationChoice::station("KTEST", 0));
    plays.wait_for(1);
    // One second short of the 15 minutes, so check must not fire yet.
    now += 14min + 59s;
    sleep_timer.check();
    EXPECT_EQ(sleep_timer.status_line(), "Sleep timer: stops at " + at);

    now += 1s;
    ::testing::internal::CaptureStdout();
    sleep_timer.check();
    // The second check at the same moment sends and prints nothing more, as the single stop and
    // single line below show.
    sleep_timer.check();
    EXPECT_EQ(plays.wait_for(2), (std::vector<std::string>{"chumby KTEST", "chumby STOP"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The sleep timer stopped the Chumby\n");
    EXPECT_EQ(sleep_timer.status_line(), "Stopped by the sleep timer");
    // Once fired, the timer goes back to Off.
    EXPECT_TRUE(entry(entry(entries(), "Sleep timer").entries, "Off").checked);

    // The next station ends the note.
    actions.on_station(StationChoice::station("KTEST", 0));
    plays.wait_for(3);
    // The "Stopped by the sleep timer" note lasts only until the next station is chosen.
    EXPECT_EQ(sleep_timer.status_line(), "");
}

// In the fixture's Winamp mode, the lines name "the player".
TEST_F(ProgramMenuTest, OffEndsTheSleepTimerAndThePlayerIsNamed) {
    ::testing::internal::CaptureStdout();
    entry(entry(entries(), "Sleep timer").entries, "90 minutes").run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "The sleep timer stops the player at " + clock_time(now + 90min) + "\n");
    entry(entry(entries(), "Sleep timer").entries, "Off").run();
    // Two hours, well past the 90 minutes set, must not stop anything once the timer is off.
    now += 2h;
    sleep_timer.check();
    EXPECT_EQ(sleep_timer.status_line(), "");
    EXPECT_EQ(sleep_timer.minutes(), std::nullopt);
}

}  // namespace
