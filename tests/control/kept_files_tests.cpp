// The user's files the program menu keeps: favourites.xml and history.ini, read back, limited,
// and set aside when damaged.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/favourites.h"
#include "control/play_history.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The model file is read from the source tree, so the build has to define WAVELARK_SOURCE_DIR.
const fs::path kModel = fs::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";

RememberedStation station(const std::string& name, const std::string& url = "") {
    return {name, "college", "88.1 FM", url.empty() ? "http://127.0.0.1:9/" + name : url};
}

std::vector<std::string> names(const std::vector<RememberedStation>& stations) {
    std::vector<std::string> result;
    for (const RememberedStation& kept : stations) {
        result.push_back(kept.name);
    }
    return result;
}

TEST(Favourites, AreKeptInOrderInTheDirectorysOwnFormat) {
    TemporaryDirectory directory;
    const fs::path file = directory.path() / kFavouritesFileName;
    // Markup in a name and an address with a query must come back as they were.
    const RememberedStation odd{"R&B <Live>", "internet", "-", "http://127.0.0.1:9/a?b=1&c=2"};
    {
        Favourites favourites(file, kModel);
        favourites.add(station("KTEST"));
        favourites.add(odd);
        favourites.add(station("KTEST"));  // already one
        favourites.add(station("Later"));
        // A station added and then removed leaves no trace in the read-back.
        favourites.remove(station("Later"));
    }
    Favourites read_back(file, kModel);
    // Stations come back in the order they were first added, with the duplicate not stored again.
    EXPECT_EQ(read_back.stations(), (std::vector<RememberedStation>{station("KTEST"), odd}));
    EXPECT_TRUE(read_back.contains(odd));
    // One name at another address is another station.
    EXPECT_FALSE(read_back.contains(station("KTEST", "http://127.0.0.1:9/moved")));
    // The file stores each name in a station_name element.
    EXPECT_NE(directory.read(kFavouritesFileName).find("<station_name>KTEST</station_name>"),
              std::string::npos);

    // The format has no empty directory: the last one removed takes the file along.
    read_back.remove(station("KTEST"));
    read_back.remove(odd);
    // Once the last station is removed the file is gone, and reading the missing file gives an
    // empty list.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(Favourites(file, kModel).stations().empty());
}

TEST(Favourites, ADamagedFileIsSetAsideInOneLine) {
    const std::pair<const char*, std::string> cases[] = {
        {"not well-formed", "<stations><station>"},
        {"a field missing",
         "<stations><station><station_name>A</station_name><genre>college"
         "</genre><frequency>1</frequency></station></stations>"},
        {"not XML at all", std::string("\x00\xff", 2)},
    };
    for (const auto& [what, contents] : cases) {
        SCOPED_TRACE(what);
        TemporaryDirectory directory;
        const fs::path file = directory.write(kFavouritesFileName, contents);
        ::testing::internal::CaptureStdout();
        Favourites favourites(file, kModel);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(favourites.stations().empty());
        // The whole report about the damaged file fits on exactly one line.
        EXPECT_EQ(lines_of(output).size(), 1u) << output;
        EXPECT_NE(output.find("favourites.xml is damaged"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(file));
        // The contents are kept, unchanged, under the same name with ".damaged" appended.
        EXPECT_EQ(directory.read("favourites.xml.damaged"), contents);
        // The next change writes a good file again, the damaged one stays for the user.
        favourites.add(station("KTEST"));
        EXPECT_EQ(names(Favourites(file, kModel).stations()), std::vector<std::string>{"KTEST"});
        EXPECT_TRUE(fs::exists(directory.path() / "favourites.xml.damaged"));
    }
}

TEST(PlayHistory, KeepsTheLastTenDifferentStationsNewestFirstAcrossARestart) {
    TemporaryDirectory directory;
    const fs::path file = directory.path() / kHistoryFileName;
    {
        PlayHistory history(file);
        // Plays S0 to S11, twelve stations, but only ten are kept.
        for (int i = 0; i < 12; ++i) {
            history.played(station("S" + std::to_string(i)));
        }
        history.played(station("S5"));  // again: to the front, not twice
        // The tab in the name comes back as a space. Traced: the newest are "Tab Name" and then
        // S5, moved to the front, then S11 down to S6 and then S4 and S3, so S2, S1 and S0 are
        // dropped.
        history.played(station("Tab\tName"));
    }
    PlayHistory read_back(file);
    EXPECT_EQ(names(read_back.recently_played()),
              (std::vector<std::string>{"Tab Name", "S5", "S11", "S10", "S9", "S8", "S7", "S6",
                                        "S4", "S3"}));
}

TEST(PlayHistory, CountsEachTitleOncePerPlayAndKeepsTheLast500) {
    TemporaryDirectory directory;
    const fs::path file = directory.path() / kHistoryFileName;
    const auto at = std::chrono::system_clock::time_point(1'800'000'000s);
    {
        PlayHistory history(file);
        history.played(station("KTEST"));
        history.heard("KTEST", "First", at);
        // The same title heard again in the same play is not counted a second time.
        history.heard("KTEST", "First", at + 25s);  // read again in the same play
        history.heard("KTEST", "Second", at + 50s);
        // An empty title is not recorded.
        history.heard("KTEST", "", at + 60s);
        history.played(station("KTEST"));  // a new play hears it again
        history.heard("KTEST", "Second", at + 70s);
    }
    PlayHistory read_back(file);
    // Songs come back newest first.
    EXPECT_EQ(read_back.songs(), (std::vector<HeardSong>{{at + 70s, "KTEST", "Second"},
                                                         {at + 50s, "KTEST", "Second"},
                                                         {at, "KTEST", "First"}}));

    // 600 more songs on top of the three already stored. Only the 500 newest remain, Song 100 to
    // Song 599, so all three earlier songs are dropped.
    for (int i = 0; i < 600; ++i) {
        read_back.heard("KTEST", "Song " + std::to_string(i), at + std::chrono::seconds(100 + i));
    }
    // The file is read again while read_back is still alive, so every heard call must already have
    // written it.
    const std::vector<HeardSong> songs = PlayHistory(file).songs();
    ASSERT_EQ(songs.size(), kSongHistoryLength);
    EXPECT_EQ(songs.front().title, "Song 599");
    EXPECT_EQ(songs.back().title, "Song 100");
}

TEST(PlayHistory, ADamagedFileIsSetAsideInOneLine) {
    const std::pair<const char*, std::string> cases[] = {
        {"a line of no known form", "[recently_played]\nsomething else\n"},
        {"a station without its fields", "[recently_played]\nstation = A\tcollege\n"},
        {"a song without a time", "[song_history]\nsong = soon\tA\tB\n"},
        {"an entry outside its section", "station = A\tcollege\t1\thttp://127.0.0.1:9/\n"},
    };
    for (const auto& [what, contents] : cases) {
        SCOPED_TRACE(what);
        TemporaryDirectory directory;
        const fs::path file = directory.write(kHistoryFileName, contents);
        ::testing::internal::CaptureStdout();
        PlayHistory history(file);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(history.recently_played().empty());
        EXPECT_EQ(lines_of(output).size(), 1u) << output;
        EXPECT_NE(output.find("history.ini is damaged"), std::string::npos) << output;
        EXPECT_EQ(directory.read("history.ini.damaged"), contents);
    }
}

TEST(PlayHistory, ReadsWhatItWroteWithWindowsLineEndings) {
    std::vector<RememberedStation> recent;
    std::vector<HeardSong> songs;
    // Builds the document from one station and one song, then rewrites every line ending as CRLF.
    // Reading it must strip the carriage returns and keep the " - " inside the title.
    std::string document = history_document(
        {station("A")}, {{std::chrono::system_clock::time_point(5s), "A", "Title - Song"}});
    std::string crlf;
    for (const char c : document) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    read_history_document(crlf, recent, songs);
    EXPECT_EQ(recent, std::vector<RememberedStation>{station("A")});
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].title, "Title - Song");
}

}  // namespace
