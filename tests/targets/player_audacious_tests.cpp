// The player link and player control against a real Audacious, started headless on a bus of its
// own by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "targets/player_control.h"
#include "targets/winamp_link.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_player.h"
#include "tests/targets/player_test_context.h"

namespace {

using ::testing::ElementsAre;

// Each test gets its own player through `player`, whose `call` takes a method name and optional
// argument text and returns the reply as text such as "(1,)"; `control` is the one process-wide
// PlayerControl, shared by every test rather than built for each.
struct RealPlayer : ::testing::Test {
    // Points this process at the test's player through `environment`, so WinampLink and `control`
    // reach that player and no other.
    void SetUp() override { player.use_in_this_process(environment); }

    // A tone file in the test's directory.
    std::string tone(const std::string& name, double seconds = 10) {
        // The file is written into `files`, so it lasts only as long as the test's temporary
        // directory.
        const std::filesystem::path path = files.path() / name;
        write_tone_wav(path, seconds);
        return path.string();
    }

    // Appends `uri` to the playlist behind the link's back, and waits until it is there (the
    // player adds entries after the call has returned).
    void add(const std::string& uri) {
        // The reply text is compared rather than a parsed count, so any change in length ends the
        // wait.
        const std::string before = player.call("Length");
        player.call("AddUrl", "('" + uri + "',)");
        ASSERT_TRUE(wait_for([&] { return player.call("Length") != before; }));
    }

    TestPlayer player;
    ScopedEnvironment environment;
    TemporaryDirectory files;
    PlayerControl& control = test_player_control();
};

TEST_F(RealPlayer, LinkReadsVersionAndEmptyState) {
    WinampLink link;
    // The link's version string is wrapped the way the player's reply is, "('...',)", before the
    // two are compared.
    EXPECT_EQ("('" + link.getVersion() + "',)", player.call("Version"));
    EXPECT_EQ(link.getPlayingStatus(), "stopped");
    EXPECT_EQ(link.getNumTracks(), 0);
    // With an empty playlist the current track is -1 and its name empty, not 0 and a file name.
    EXPECT_EQ(link.getCurrentTrack(), -1);
    EXPECT_EQ(link.getCurrentTrackName(), "");
}

TEST_F(RealPlayer, SetVolumeIsReadBackOnThePlayersScale) {
    // The player reports volume on a 0–100 scale as a left/right pair while the link takes 0–255,
    // so 255 reads back as 100, 128 as 50 (50.2) and 25 as 10 (9.8), to the nearest whole number.
    const struct {
        PlayerAnswer level;
        const char* volume;
    } cases[] = {{255, "(100, 100)"}, {128, "(50, 50)"}, {25, "(10, 10)"}, {0, "(0, 0)"}};
    WinampLink link;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        link.setVolume(c.level);
        EXPECT_EQ(player.call("Volume"), c.volume);
    }
}

TEST_F(RealPlayer, VolumeCommandsStepFromTheCurrentVolume) {
    WinampLink link;
    // 128 reads back as 50; one raise gives 52 and two lowers from there give 48, so each command
    // moves the player's volume by 2 from wherever it stands.
    link.setVolume(128);
    link.raisevol();
    EXPECT_EQ(player.call("Volume"), "(52, 52)");
    link.lowervol();
    link.lowervol();
    EXPECT_EQ(player.call("Volume"), "(48, 48)");
}

TEST_F(RealPlayer, OpenedWavPlaysOnlyAfterPlayAndItsPositionAdvances) {
    // A name with non-ASCII UTF-8 bytes checks that the file URI carries them percent-encoded
    // while the track name keeps the raw bytes.
    const std::string wav = tone("caf\xC3\xA9.wav");
    WinampLink link;
    // Opening adds the file but must not start playback, hence the "stopped" check before play().
    link.open(wav);
    EXPECT_EQ(link.getNumTracks(), 1);
    EXPECT_EQ(player.call("SongFilename", "(uint32 0,)"),
              "('file://" + files.path().string() + "/caf%C3%A9.wav',)");
    EXPECT_EQ(link.getPlayingStatus(), "stopped");

    link.play();
    ASSERT_TRUE(wait_for([&] { return link.getPlayingStatus() == "playing"; }));
    // `second` of the track status is the position; waiting for it to pass the first reading by
    // more than 200 proves playback advances, not only that the status says playing.
    const PlayerAnswer first = link.getTrackStatus().second;
    ASSERT_TRUE(wait_for([&] { return link.getTrackStatus().second > first + 200; }));
    // `first` is the track length: 10000 for the default 10-second tone, so positions and lengths
    // are in milliseconds.
    EXPECT_EQ(link.getTrackStatus().first, 10000);
    const auto [rate, bit_rate, channels] = link.C();
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(link.getCurrentTrack(), 0);
    EXPECT_THAT(link.getCurrentTrackName(), ::testing::EndsWith("caf\xC3\xA9"));

    link.pause();
    EXPECT_TRUE(wait_for([&] { return link.getPlayingStatus() == "paused"; }));
    link.stop();
    EXPECT_TRUE(wait_for([&] { return link.getPlayingStatus() == "stopped"; }));
}

TEST_F(RealPlayer, SeekAndSkipMoveWithinTheTrack) {
    WinampLink link;
    link.open(tone("long.wav", 30));
    link.play();
    ASSERT_TRUE(wait_for([&] { return link.getPlayingStatus() == "playing"; }));
    // From 12000, forward() must reach at least 17000 and two rewind() calls must land at 7000 or
    // more but below 12000, which fits skips of 5000 with some play time in between.
    link.seekWithinTrack(12000);
    EXPECT_TRUE(wait_for([&] { return link.getTrackStatus().second >= 12000; }));
    link.forward();
    EXPECT_TRUE(wait_for([&] { return link.getTrackStatus().second >= 17000; }));
    link.rewind();
    link.rewind();
    EXPECT_TRUE(wait_for([&] {
        const PlayerAnswer position = link.getTrackStatus().second;
        return position >= 7000 && position < 12000;
    }));
}

TEST_F(RealPlayer, FadeoutStopsAndPutsTheVolumeBack) {
    WinampLink link;
    link.open(tone("fade.wav"));
    link.setVolume(255);
    link.play();
    ASSERT_TRUE(wait_for([&] { return link.getPlayingStatus() == "playing"; }));
    link.fadeout();
    // Checked right after fadeout() returns, without waiting, so the fade must be over and the
    // volume restored by then: 255 reads back as 100 again.
    EXPECT_EQ(link.getPlayingStatus(), "stopped");
    EXPECT_EQ(player.call("Volume"), "(100, 100)");
}

TEST_F(RealPlayer, TrackChoiceOutsideThePlaylistLeavesPlaybackAlone) {
    WinampLink link;
    link.open(tone("one.wav"));
    // The second entry is added straight on the player, so the playlist holds two entries although
    // the link opened only one.
    add("file://" + tone("two.wav"));
    ASSERT_EQ(link.getNumTracks(), 2);
    link.play();
    ASSERT_TRUE(wait_for([&] { return link.getPlayingStatus() == "playing"; }));

    // 7 lies past the two-entry playlist: playback and the current track, 0, must stay as they
    // were.
    link.setCurrentTrack(7);
    EXPECT_EQ(link.getPlayingStatus(), "playing");
    EXPECT_EQ(link.getCurrentTrack(), 0);
    link.setCurrentTrack(1);
    EXPECT_TRUE(wait_for([&] { return link.getCurrentTrack() == 1; }));
    link.prev();
    EXPECT_TRUE(wait_for([&] { return link.getCurrentTrack() == 0; }));
    link.next();
    EXPECT_TRUE(wait_for([&] { return link.getCurrentTrack() == 1; }));
}

TEST_F(RealPlayer, PlaylistIsDumpedReadAndCleared) {
    const std::string wav = tone("one.wav");
    WinampLink link;
    link.open(wav);
    // Port 1 is only stored as a playlist entry, never played, so nothing needs to listen there.
    add("http://127.0.0.1:1/chumby/KEXP");
    ASSERT_EQ(link.getNumTracks(), 2);

    // dumpList() is expected to write winamp.m3u under the player's config home; getTrackList
    // reads the entries back in order, the local file as a plain path and the stream as its
    // address.
    link.dumpList();
    EXPECT_EQ(dumped_playlist_path(), player.config_home() / "audacious" / "winamp.m3u");
    EXPECT_THAT(getTrackList(dumped_playlist_path()),
                ElementsAre(wav, "http://127.0.0.1:1/chumby/KEXP"));

    link.playlist_clear();
    EXPECT_EQ(link.getNumTracks(), 0);
}

TEST_F(RealPlayer, ControlWinampSetsTheVolumeAndSaysSo) {
    ::testing::internal::CaptureStdout();
    // Level 50 becomes 125 on the 0–255 scale, which the player shows as 49 (125 × 100 / 255 ≈
    // 49.0).
    control.control_winamp("volume", "50");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Setting winamp volume to 125\n\n");
    EXPECT_EQ(player.call("Volume"), "(49, 49)");
}

TEST_F(RealPlayer, ControlWinampPlayHandsTheAddressToTheRunningPlayer) {
    ::testing::internal::CaptureStdout();
    control.control_winamp("play", "KEXP");
    ::testing::internal::GetCapturedStdout();
    const std::string address = "('http://127.0.0.1:1/chumby/KEXP',)";
    EXPECT_TRUE(wait_for([&] {
        return player.call("Length") == "(1,)" &&
               player.call("SongFilename", "(uint32 0,)") == address;
    })) << player.call("Length");
}

TEST_F(RealPlayer, StopStopsThePlayerAndAddsNothingToItsPlaylist) {
    add("file://" + tone("station.wav"));
    player.call("Play");
    ASSERT_TRUE(wait_for([&] { return player.call("Status") == "('playing',)"; }));
    std::optional<RequestOutcome> outcome;
    ::testing::internal::CaptureStdout();
    control.control_winamp("play", "STOP");
    // Both ways of stopping are taken in turn; each writes the same line, and the callback reports
    // done.
    control.play(StationChoice::stop(), [&](RequestOutcome told) { outcome = told; });
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
                ElementsAre("Stopped the media player", "Stopped the media player"));
    EXPECT_EQ(outcome, RequestOutcome::done);
    EXPECT_TRUE(wait_for([&] { return player.call("Status") == "('stopped',)"; }));
    // No player was started with an address (its command line would have come first), so
    // nothing reached the playlist.
    EXPECT_EQ(player.call("Length"), "(1,)");
}

TEST_F(RealPlayer, StartPlayerPlaysASpokenFileInTheRunningPlayer) {
    const std::string wav = tone("output.wav");
    ::testing::internal::CaptureStdout();
    control.start_player(wav);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(wait_for([&] { return player.call("Status") == "('playing',)"; }));
    EXPECT_EQ(player.call("SongFilename", "(uint32 0,)"), "('file://" + wav + "',)");
}

}  // namespace
