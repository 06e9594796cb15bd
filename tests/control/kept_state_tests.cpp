// What the remote keeps across runs: the volume, the station playing at the close and the
// window's place, through the settings map and the state file; and the rule that brings a
// window kept off every screen back onto one.
#include "control/kept_state.h"

#include <gtest/gtest.h>

#include "control/control_actions.h"
#include "settings/state_file.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(KeptStateTest, VolumeStationAndPlaceSurviveTheStateFileAndOldFilesStillLoad) {
    TemporaryDirectory dir;
    {
        Settings config;
        set_default_settings(config);
        keep_volume(config, 70);
        keep_station(config, RememberedStation{"Radio K", "college", "88.1", "http://k/live"});
        // A negative x is kept as given: storing a place does not pull it onto a screen, that is
        // left to place_on_screens.
        keep_window_position(config, {-300, 40});
        ASSERT_TRUE(persistent_config_write(config, dir.path()));
    }
    // Replacing configuration.ini with only a resume line still loads the volume, station and
    // place checked below, so they do not depend on that file's contents.
    dir.write("configuration.ini", "[general]\nresume = 1\n");
    Settings next;
    set_default_settings(next);
    persistent_config_load(next, dir.path());
    EXPECT_EQ(kept_volume(next), 70);
    ASSERT_TRUE(kept_station(next));
    EXPECT_EQ(kept_station(next)->name, "Radio K");
    EXPECT_EQ(kept_station(next)->stream_url, "http://k/live");
    EXPECT_EQ(kept_window_position(next), (ScreenPoint{-300, 40}));
    EXPECT_TRUE(resume_enabled(next));

    // A state file of an older program (mode and voice only) keeps nothing else, and a stop
    // leaves no station to resume.
    dir.write("pickled.ini", encode_state_file({{"mode", std::string("Winamp")},
                                                {"voice_number", std::int64_t{2}}}));
    // With no resume line in configuration.ini, resume_enabled reads false.
    dir.write("configuration.ini", "[general]\n");
    Settings old;
    set_default_settings(old);
    persistent_config_load(old, dir.path());
    EXPECT_EQ(old.text("mode"), "Winamp");
    EXPECT_FALSE(kept_volume(old));
    EXPECT_FALSE(kept_station(old));
    EXPECT_FALSE(kept_window_position(old));
    EXPECT_FALSE(resume_enabled(old));
    // Keeping no station clears the one kept before, as a stop does.
    keep_station(next, std::nullopt);
    EXPECT_FALSE(kept_station(next));
}

// Text below zero, above 100, not a number or empty reads as no kept volume at all, not as a
// clamped or default level.
TEST(KeptStateTest, OnlyLevelsOfTheChooserCountAsAKeptVolume) {
    for (const char* text : {"-1", "101", "loud", ""}) {
        SCOPED_TRACE(text);
        Settings config;
        // Written straight through the key, past keep_volume, so the reading side alone is tested.
        config.set(kKeptVolumeKey, std::string(text));
        EXPECT_FALSE(kept_volume(config));
    }
}

TEST(KeptStateTest, AWindowOffEveryScreenIsPulledBackOntoTheNearest) {
    // Screens are {x, y, width, height}: the second starts at x 1920 and is 1280 wide.
    const std::vector<ScreenRect> two_screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const int width = 380, height = 360;
    struct Case {
        const char* name;
        ScreenPoint kept;
        std::vector<ScreenRect> screens;
        ScreenPoint expected;
    };
    // Worked cases for a 380 by 360 window: a kept x of 2500 with only a 1920-wide screen left
    // becomes 1920 - 380 = 1540, and y 5000 becomes 1080 - 360 = 720. Far above and left clamps to
    // 0, 0. A window larger than its screen goes to the top left. At -300, 80 pixels still lie on
    // the first screen, so it stays. With no screens known the kept place is returned unchanged.
    const Case cases[] = {
        {"on the first screen", {100, 200}, two_screens, {100, 200}},
        {"on the second screen", {2500, 300}, two_screens, {2500, 300}},
        {"mostly off but graspable", {-300, 10}, two_screens, {-300, 10}},
        {"a second screen since unplugged", {2500, 300}, {{0, 0, 1920, 1080}}, {1540, 300}},
        {"far below", {100, 5000}, two_screens, {100, 720}},
        {"above and left", {-2000, -2000}, two_screens, {0, 0}},
        {"only a sliver shows", {1900, 1070}, {{0, 0, 1920, 1080}}, {1540, 720}},
        {"larger than the screen", {500, 400}, {{0, 0, 320, 240}}, {0, 0}},
        {"no screens known", {-5000, 7}, {}, {-5000, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_on_screens(c.kept, width, height, c.screens), c.expected);
    }
}

TEST(KeptStateTest, TheActionsKeepTheVolumeAndTheWindowsPlaceAndWriteThemAtOnce) {
    Settings config;
    set_default_settings(config);
    int saves = 0;
    ControlActions actions(
        config,
        ControlTargets{
            .chumby = {.play = {},
                       .set_volume =
                           [](int, const OutcomeReport& report) { report(RequestOutcome::done); }},
            .winamp = {},
            .speak = {},
            .close = {},
            .save_state = [&] { ++saves; },
        });
    // No level keeps nothing and writes nothing.
    actions.on_volume(std::nullopt);
    EXPECT_FALSE(kept_volume(config));
    EXPECT_EQ(saves, 0);
    actions.on_volume(40);
    EXPECT_EQ(kept_volume(config), 40);
    EXPECT_EQ(saves, 1);
    // Moves on the way are kept in the map; the end of a drag writes them.
    actions.on_window_moved(10, 20, false);
    EXPECT_EQ(saves, 1);
    // The true flag marks the end of a drag. Only then is save_state called, so a drag writes the
    // state once, not at every move.
    actions.on_window_moved(30, 40, true);
    EXPECT_EQ(kept_window_position(config), (ScreenPoint{30, 40}));
    EXPECT_EQ(saves, 2);
}

}  // namespace
