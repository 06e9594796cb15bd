/*
 * Tests WinampLink and its text helpers against RecordingWindow, a fake PlayerWindow that logs
 * each message as one line and answers user messages from a table keyed by (id, data). LinkFixture
 * builds a link over that fake and then empties the log. That drops the version query the
 * constructor sends, so each test's expected log holds only its own messages. The free functions
 * for version text, playing status, Latin-1 encoding and playlist reading are checked with tables,
 * the last against files in a temporary directory.
 */
#include "targets/winamp_link.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the player's window: records every message and answers user messages from a
// table (anything else gets 0).
class RecordingWindow : public PlayerWindow {
  public:
    // The log is held by reference, so the vector it names must outlive the window. The map gives
    // the reply for each (id, data) pair.
    explicit RecordingWindow(std::vector<std::string>& log,
                             std::map<std::pair<int, PlayerAnswer>, PlayerAnswer> answers = {})
        : log_(log), answers_(std::move(answers)) {}

    PlayerAnswer send_user(int id, PlayerAnswer data) override {
        log_.push_back("user " + std::to_string(id) + " " + std::to_string(data));
        const auto answer = answers_.find({id, data});
        return answer == answers_.end() ? 0 : answer->second;
    }
    PlayerAnswer send_command(int identifier) override {
        log_.push_back("command " + std::to_string(identifier));
        return 0;
    }
    // A fixed title lets getCurrentTrackName be compared with a constant string.
    std::string title() override {
        log_.push_back("title");
        return "1. Some Track - Winamp";
    }
    // The bytes are appended as given, so a trailing zero byte ends up at the end of the logged
    // line.
    void copy_data(std::uint32_t kind, const std::string& bytes) override {
        log_.push_back("copy " + std::to_string(kind) + " " + bytes);
    }

  private:
    std::vector<std::string>& log_;
    std::map<std::pair<int, PlayerAnswer>, PlayerAnswer> answers_;
};

struct LinkFixture : ::testing::Test {
    // The constructor itself sends the version query "user 0 0", which is why the log is emptied
    // only after the link exists.
    WinampLink link_with(std::map<std::pair<int, PlayerAnswer>, PlayerAnswer> answers = {}) {
        WinampLink link(std::make_unique<RecordingWindow>(log, std::move(answers)));
        log.clear();  // the version query of the constructor
        return link;
    }
    std::vector<std::string> log;
};

TEST(WinampLinkText, VersionTextPutsAFullStopAfterTheFirstHexDigit) {
    const struct {
        PlayerAnswer answer;
        const char* text;
    } cases[] = {{0x566, "5.66"}, {0x5091, "5.091"}, {0x42, "4.2"}, {0x2a0, "2.a0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(version_text(c.answer), c.text);
    }
}

TEST(WinampLinkText, PlayingStatusMapsOnlyOneAndThree) {
    const struct {
        PlayerAnswer answer;
        const char* text;
    } cases[] = {{1, "playing"}, {3, "paused"}, {2, "stopped"}, {0, "stopped"}, {-1, "stopped"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(playing_status_text(c.answer), c.text);
    }
}

TEST(WinampLinkText, Latin1EncodingRefusesWhatItCannotHold) {
    // Each two-byte UTF-8 sequence that fits in one byte becomes that byte. A character above that
    // range, a bare high byte that is not valid UTF-8, and a cut-off sequence must all throw.
    EXPECT_EQ(encode_latin1("/music/caf\xC3\xA9 \xC2\xA0x.wav"), "/music/caf\xE9 \xA0x.wav");
    for (const char* text : {"\xE6\x97\xA5", "\xC4\x80", "caf\xE9", "\xC3"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(encode_latin1(text), WinampLinkError);
    }
}

// The table answers {0,0} with 0x566. Two getVersion calls with a single "user 0 0" in the log
// show that the version is read once, in the constructor, and kept.
TEST_F(LinkFixture, ConstructorReadsTheVersionOnce) {
    WinampLink link(std::make_unique<RecordingWindow>(
        log, std::map<std::pair<int, PlayerAnswer>, PlayerAnswer>{{{0, 0}, 0x566}}));
    EXPECT_EQ(link.getVersion(), "5.66");
    EXPECT_EQ(link.getVersion(), "5.66");
    EXPECT_THAT(log, ElementsAre("user 0 0"));
}

TEST_F(LinkFixture, EveryCommandNameSendsItsIdentifier) {
    using Operation = PlayerAnswer (WinampLink::*)();
    // Each row calls the command both by name and through a pointer to its member function, and
    // both calls must send the same identifier.
    const struct {
        const char* name;
        Operation operation;
        int identifier;
    } cases[] = {
        {"prev", &WinampLink::prev, 40044},         {"next", &WinampLink::next, 40048},
        {"play", &WinampLink::play, 40045},         {"pause", &WinampLink::pause, 40046},
        {"stop", &WinampLink::stop, 40047},         {"fadeout", &WinampLink::fadeout, 40157},
        {"forward", &WinampLink::forward, 40148},   {"rewind", &WinampLink::rewind, 40144},
        {"raisevol", &WinampLink::raisevol, 40058}, {"lowervol", &WinampLink::lowervol, 40059},
    };
    WinampLink link = link_with();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the log holds exactly the two lines from command() and the
        // direct call.
        log.clear();
        link.command(c.name);
        (link.*c.operation)();
        const std::string sent = "command " + std::to_string(c.identifier);
        EXPECT_THAT(log, ElementsAre(sent, sent));
    }
}

TEST_F(LinkFixture, UnknownCommandNameRaisesNoSuchWinampCommand) {
    WinampLink link = link_with();
    // Names are matched exactly: upper case, an unknown word, empty text and a trailing space are
    // all rejected.
    for (const char* name : {"PLAY", "volume", "", "play "}) {
        SCOPED_TRACE(name);
        try {
            link.command(name);
            ADD_FAILURE() << "no error";
        } catch (const NoSuchWinampCommand& error) {
            // The error's text is the bare class name.
            EXPECT_STREQ(error.what(), "NoSuchWinampCommand");
        }
    }
    // A rejected name sends nothing to the window.
    EXPECT_THAT(log, IsEmpty());
}

TEST_F(LinkFixture, QueriesSendTheirUserMessagesAndShapeTheAnswers) {
    // 105 with data 1 answers in seconds, and getTrackStatus turns 215 into 215000. 105 with data
    // 0 passes through unchanged as 61234.
    WinampLink link = link_with({{{104, 0}, 3},
                                 {{105, 1}, 215},
                                 {{105, 0}, 61234},
                                 {{124, 0}, 7},
                                 {{125, 0}, 2},
                                 {{126, 0}, 44100},
                                 {{126, 1}, 128},
                                 {{126, 2}, 2}});
    EXPECT_EQ(link.getPlayingStatus(), "paused");
    EXPECT_EQ(link.getTrackStatus(), std::make_pair(PlayerAnswer{215000}, PlayerAnswer{61234}));
    EXPECT_EQ(link.getNumTracks(), 7);
    EXPECT_EQ(link.getCurrentTrack(), 2);
    // C() asks 126 with data 0, 1 and 2 and returns the three replies in that order.
    EXPECT_EQ(link.C(), std::make_tuple(PlayerAnswer{44100}, PlayerAnswer{128}, PlayerAnswer{2}));
    EXPECT_EQ(link.getCurrentTrackName(), "1. Some Track - Winamp");
    // The log fixes the message order for each getter; the title read sends no user message.
    EXPECT_THAT(log, ElementsAre("user 104 0", "user 105 1", "user 105 0", "user 124 0",
                                 "user 125 0", "user 126 0", "user 126 1", "user 126 2", "title"));
}

TEST_F(LinkFixture, SettersPassTheirValueAsData) {
    WinampLink link = link_with();
    link.setVolume(255);
    link.setCurrentTrack(4);
    link.seekWithinTrack(90500);
    link.dumpList();
    link.playlist_clear();
    link.usercommand(250, 9);
    // Each setter sends its value as the data of one user message. dumpList and playlist_clear
    // send 0 as data, under ids 120 and 101.
    EXPECT_THAT(log, ElementsAre("user 122 255", "user 121 4", "user 106 90500", "user 120 0",
                                 "user 101 0", "user 250 9"));
}

TEST_F(LinkFixture, OpenStopsClearsThenHandsOverTheLatin1PathWithItsZeroByte) {
    WinampLink link = link_with();
    // Open sends the stop command, then clears the playlist, then copies the path under kind 100
    // as Latin-1 with a trailing zero byte.
    link.open("C:\\Music\\Caf\xC3\xA9.mp3");
    EXPECT_THAT(log, ElementsAre("command 40047", "user 101 0",
                                 std::string("copy 100 C:\\Music\\Caf\xE9.mp3") + '\0'));
}

TEST_F(LinkFixture, OpenOfAPathBeyondLatin1FailsBeforeHandingItOver) {
    WinampLink link = link_with();
    // Stop and clear have already gone out when encoding fails, but no copy is sent.
    EXPECT_THROW(link.open("/music/\xE6\x97\xA5\xE6\x9C\xAC.wav"), WinampLinkError);
    EXPECT_THAT(log, ElementsAre("command 40047", "user 101 0"));
}

// The same file name is rewritten for every row, so each read sees only its own contents. Lines
// starting with # are skipped and empty lines are kept. A final unterminated line is kept whole,
// and a carriage return before a line feed is dropped.
TEST(GetTrackList, ReadsEntriesInFileOrder) {
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> entries;
    } cases[] = {
        {"comments skipped",
         "#EXTM3U\n#EXTINF:10,One\none.mp3\n#EXTINF:-1,Two\nhttp://two\n",
         {"one.mp3", "http://two"}},
        {"empty lines kept", "a.mp3\n\nb.mp3\n", {"a.mp3", "", "b.mp3"}},
        {"last line without terminator kept whole", "a.mp3\nb.mp3", {"a.mp3", "b.mp3"}},
        {"single unterminated line", "x", {"x"}},
        {"windows line ends",
         "#EXTM3U\r\nC:\\a.mp3\r\n\r\nC:\\b.mp3\r\n",
         {"C:\\a.mp3", "", "C:\\b.mp3"}},
        {"hash only at the start skips", "a#b.mp3\n #c.mp3\n", {"a#b.mp3", " #c.mp3"}},
        {"empty file", "", {}},
    };
    TemporaryDirectory directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getTrackList(directory.write("list.m3u", c.contents)), c.entries);
    }
}

TEST(GetTrackList, MissingFileRaisesAnError) {
    TemporaryDirectory directory;
    // A missing file throws, unlike an empty file, which gives an empty list.
    EXPECT_THROW(getTrackList(directory.path() / "absent.m3u"), WinampLinkError);
}

}  // namespace
