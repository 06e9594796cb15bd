/*
 * Checks the player control's text helpers, mapping a 0–100 level to the 0–255 volume and turning
 * a station parameter into the key used in the stream address, and its behavior when no media
 * player can be reached. The fixture points the session bus at a socket that does not exist and
 * puts a shell script named audacious first on PATH. The script records its argument count and
 * arguments in a file beside itself, so a test can tell whether a player was started and with
 * what. Every test uses the one process-wide PlayerControl from test_player_control().
 */
#include "targets/player_control.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_player.h"
#include "tests/targets/player_test_context.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Levels are multiples of 2.5 rounded down (55 gives 137 from 137.5), except that 100 gives the
// full 255 rather than 250.
TEST(WinampVolume, ChooserLevelsGiveThePlayersScale) {
    const struct {
        const char* level;
        int volume;
    } cases[] = {{"100", 255}, {"90", 225}, {"80", 200}, {"70", 175}, {"60", 150}, {"50", 125},
                 {"40", 100},  {"30", 75},  {"20", 50},  {"10", 25},  {"0", 0},    {"55", 137}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(winamp_volume_for_level(c.level), c.volume);
    }
}

TEST(WinampVolume, TextThatIsNoLevelGivesNothing) {
    // Only plain decimal text from 0 to 100 counts: empty text, letters, values over 100, signs,
    // leading spaces, trailing characters and fractions all give nothing.
    for (const char* level : {"", "abc", "101", "-10", "5x", " 50", "50.0"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(winamp_volume_for_level(level), std::nullopt);
    }
}

// With an empty index and RandomKeys::capital_r, any parameter holding "Random" with a capital R
// maps to "random"; lower-case "random" gives "random" as itself, other case forms stay as given,
// and STOP gives an empty key.
TEST(WinampStationKey, OnlyACapitalRandomAsksForTheRandomStream) {
    const struct {
        const char* parameter;
        const char* key;
    } cases[] = {{"Random!", "random"}, {"NotRandomAtAll", "random"},
                 {"random", "random"},  {"therandomshow", "therandomshow"},
                 {"RANDOM", "RANDOM"},  {"STOP", ""},
                 {"KEXP", "KEXP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(winamp_station_key(
                      decode_station_parameter(c.parameter, StationIndex(), RandomKeys::capital_r)),
                  c.key);
    }
}

// The "Random" text that otherwise asks for the random stream keeps its own key when it names a
// station in the index, here "Random Access" written without its space.
TEST(WinampStationKey, AStationWhoseNameHoldsRandomPlaysItself) {
    const StreamLookup streams(
        {{{"station_name", "Random Access"}, {"stream_url", "http://random-access/"}}},
        *parse_directory_server("http://h"));
    for (const auto& [parameter, key] :
         {std::pair{"RandomAccess", "RandomAccess"}, std::pair{"Random!", "random"}}) {
        EXPECT_EQ(winamp_station_key(
                      decode_station_parameter(parameter, streams.index(), RandomKeys::capital_r)),
                  key);
    }
}

// No player on the bus, and a stand-in "audacious" first on PATH that records its arguments.
struct PlayerControlWithoutPlayer : ::testing::Test {
    void SetUp() override {
        // The bus address names a socket path inside the temporary directory that is never
        // created, so no player can be reached over it.
        environment.set("DBUS_SESSION_BUS_ADDRESS",
                        "unix:path=" + (directory.path() / "no-bus").string());
        environment.unset("XDG_RUNTIME_DIR");
        environment.set("PATH", directory.path().string() + ":/usr/bin:/bin");
        // The script writes "$#" and then each argument on its own line to a .tmp file and renames
        // it, so the .args file appears only once it is complete.
        player = directory.write("audacious",
                                 "#!/bin/sh\n"
                                 "printf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\"\n"
                                 "mv \"$0.args.tmp\" \"$0.args\"\n");
        ::chmod(player.c_str(), 0755);
    }

    // The stand-in's argument count and arguments, once it has run.
    std::vector<std::string> recorded_arguments() {
        const std::filesystem::path args = directory.path() / "audacious.args";
        // Gives an empty list when the file never appears, so the matcher fails instead of
        // read_file being handed a missing file.
        if (!wait_for([&] { return std::filesystem::exists(args); }))
            return {};
        return lines_of(read_file(args));
    }

    TemporaryDirectory directory;
    ScopedEnvironment environment;
    std::filesystem::path player;
    PlayerControl& control = test_player_control();
};

TEST_F(PlayerControlWithoutPlayer, VolumeWritesOneLineAndStartsNothing) {
    ::testing::internal::CaptureStdout();
    control.control_winamp("volume", "50");
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("Cannot set the winamp volume: no media player is running"));
    // Waits 300 ms for an .args file that must not appear, showing that no player was started.
    EXPECT_FALSE(
        wait_for([&] { return std::filesystem::exists(directory.path() / "audacious.args"); },
                 std::chrono::milliseconds(300)));
}

TEST_F(PlayerControlWithoutPlayer, PlayStartsThePlayerWithTheStationAddress) {
    const struct {
        const char* parameter;
        const char* address;
    } cases[] = {{"KEXP", "http://127.0.0.1:1/chumby/KEXP"},
                 {"Random!", "http://127.0.0.1:1/chumby/random"},
                 {"therandomshow", "http://127.0.0.1:1/chumby/therandomshow"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        // The previous case's record is removed, so recorded_arguments waits for this case's run
        // rather than reading an old file.
        std::filesystem::remove(directory.path() / "audacious.args");
        ::testing::internal::CaptureStdout();
        control.control_winamp("play", c.parameter);
        const std::string output = ::testing::internal::GetCapturedStdout();
        // The shown command quotes the player path but not the address and is followed by an empty
        // line; the count "1" shows the address arrived as one argument.
        EXPECT_THAT(lines_of(output), ElementsAre("\"" + player.string() + "\" " + c.address, ""));
        EXPECT_THAT(recorded_arguments(), ElementsAre("1", c.address));
    }
}

TEST_F(PlayerControlWithoutPlayer, StopStartsNoPlayerAndSaysNothingWasStopped) {
    std::optional<RequestOutcome> outcome;
    ::testing::internal::CaptureStdout();
    control.control_winamp("play", "STOP");
    control.play(StationChoice::stop(), [&](RequestOutcome told) { outcome = told; });
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
                ElementsAre(StartsWith("Cannot stop the media player: "),
                            StartsWith("Cannot stop the media player: ")));
    // not_sent, where a running player gives done, because the stop reached no player.
    EXPECT_EQ(outcome, RequestOutcome::not_sent);
    // A later start shows the player stand-in runs when asked: the stop asked for none.
    control.control_winamp("play", "KEXP");
    EXPECT_THAT(recorded_arguments(), ElementsAre("1", "http://127.0.0.1:1/chumby/KEXP"));
}

TEST_F(PlayerControlWithoutPlayer, FilePathIsShownQuotedAndPassedAsOneArgument) {
    // The space in "my speech" makes the path need quoting: it is shown in quotes yet passed as a
    // single argument.
    const std::string wav = (directory.path() / "my speech" / "output.wav").string();
    ::testing::internal::CaptureStdout();
    control.start_player(wav);
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
                ElementsAre("\"" + player.string() + "\" \"" + wav + "\"", ""));
    EXPECT_THAT(recorded_arguments(), ElementsAre("1", wav));
}

TEST_F(PlayerControlWithoutPlayer, MissingPlayerAbandonsPlayWithOneLine) {
    // With the script gone and PATH holding only its directory, no audacious can be found, and the
    // shown command names the bare "audacious".
    std::filesystem::remove(player);
    environment.set("PATH", directory.path().string());
    ::testing::internal::CaptureStdout();
    // control_winamp reports the failed start as a line and does not throw, whereas start_player
    // lets the ProcessError out.
    EXPECT_NO_THROW(control.control_winamp("play", "KEXP"));
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
                ElementsAre("\"audacious\" http://127.0.0.1:1/chumby/KEXP", "",
                            StartsWith("Cannot start the media player: ")));
    EXPECT_THROW(control.start_player("/tmp/output.wav"), ProcessError);
}

TEST_F(PlayerControlWithoutPlayer, UnknownActionWritesOneLine) {
    ::testing::internal::CaptureStdout();
    // An action outside the known ones writes one line that names it.
    control.control_winamp("rewind", "");
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
                ElementsAre(HasSubstr("Unknown winamp action \"rewind\"")));
}

}  // namespace
