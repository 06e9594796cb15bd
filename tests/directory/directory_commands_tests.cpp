/*
 * Tests the station directory's editing commands (import_stations, add_station, remove_station and
 * check_directory) along with the edit lock, the table of keys and the element size count that the
 * import relies on. Each fixture test writes a directory file into a temporary directory and runs
 * a command with string streams for its output and errors. It then reads the file back through the
 * model, as the program does, or compares its bytes with what was written. A command returns 0 on
 * success and 1 on failure, and a failure must leave the file byte for byte as it was. Tests that
 * run several cases rewrite the file before each one, because a case may change it.
 */
#include "directory/directory_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

#include "directory/directory_document.h"
#include "directory/edit_lock.h"
#include "directory/text_table.h"
#include "stations/station_choice.h"
#include "stations/station_directory.h"
#include "tests/support/temporary_directory.h"
#include "xmlmodel/model.h"

namespace {

// Sample inputs in several playlist formats, named after what they hold.
const std::filesystem::path kSamples =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "tests" / "data" / "import";
const std::filesystem::path kModel =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";

// A hand-written directory with a comment, an extra field and a station on one line, all of
// which an edit must keep.
const std::string kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- My stations -->
<stations>
  <station>
    <station_name>KALX</station_name>
    <genre>college</genre>
    <frequency>90.7 FM</frequency>
    <stream_url>http://in-directory.example.org/stream</stream_url>
    <note>kept as written</note>
  </station>
  <station><station_name>WFMU</station_name><genre>community</genre><frequency>91.1 FM</frequency><stream_url>http://wfmu.example.org/</stream_url></station>
</stations>
)";

class DirectoryCommandsTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }
    // The directory file and the model, with every other setting of DirectoryFiles left at its
    // default.
    DirectoryFiles files() const { return {file(), kModel}; }

    // The stations of the file as the program extracts them.
    std::vector<StationRecord> stations() const {
        // Each call loads the file afresh, so it always shows what the last command left on disk.
        quillmap::Model model(kModel);
        return stations_from_result(model.load(file()));
    }

    // Takes names of sample files and turns them into paths under kSamples; inputs is taken by
    // value so the caller's list stays as given.
    int import(std::vector<std::string> inputs, const StationDefaults& defaults = {}) {
        for (std::string& input : inputs) {
            input = (kSamples / input).string();
        }
        return import_stations(files(), inputs, defaults, out_, err_);
    }

    TemporaryDirectory dir_;
    // Collect what the commands print; tests clear them with str("") before checking a new
    // command.
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(DirectoryCommandsTest, ImportAddsNewStationsAndKeepsWhatIsThere) {
    dir_.write("stations.xml", kDirectory);
    // The defaults give a genre and frequency to every imported station; err_ is shown if the
    // import fails.
    ASSERT_EQ(import({"duplicates.m3u", "hostile.m3u"}, {"college", "88.1 FM"}), 0) << err_.str();

    // 3 stations added and 8 skipped across both inputs, with entries already in the file and
    // entries repeated within the input counted apart from the 6 refused addresses.
    EXPECT_NE(out_.str().find("Added 3 stations to " + file().string() +
                              "; skipped 8: 1 already in the directory, 1 repeated in the "
                              "input, 6 without an http or https address.\n"),
              std::string::npos)
        << out_.str();
    // A refused entry is reported on out_ with its input and line, not as an error, and the import
    // still succeeds.
    EXPECT_NE(out_.str().find("hostile.m3u: line 3: refused file:///etc/passwd: its scheme is "
                              "file:, not http or https\n"),
              std::string::npos)
        << out_.str();

    // The file as it was up to the root's end tag, and the new stations before it.
    const std::string text = read_file(file());
    // Everything before the root's end tag, including the comment, the extra note and the one-line
    // station, must come through unchanged.
    const std::string before_end = kDirectory.substr(0, kDirectory.rfind("</stations>"));
    EXPECT_EQ(text.substr(0, before_end.size()), before_end);
    const auto records = stations();
    // The two stations already there come first in their order, then the new ones in input order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"KALX", "http://in-directory.example.org/stream"},
        {"WFMU", "http://wfmu.example.org/"},
        {"First", "http://dup.example.org/live"},
        {"New one", "http://new.example.org/stream"},
        {"Fine", "https://fine.example.org/live"}};
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(records[i].text_of("station_name"), expected[i].first);
        EXPECT_EQ(records[i].text_of("stream_url"), expected[i].second);
        // Only the imported stations, from index 2 on, carry the defaults.
        if (i >= 2) {
            EXPECT_EQ(records[i].text_of("genre"), "college");
            EXPECT_EQ(records[i].text_of("frequency"), "88.1 FM");
        }
    }

    // Importing the same again adds nothing and leaves the file alone.
    const auto modified = std::filesystem::last_write_time(file());
    out_.str("");
    // All four entries of duplicates.m3u are now in the directory, so the import succeeds without
    // anything to write.
    ASSERT_EQ(import({"duplicates.m3u"}), 0);
    EXPECT_NE(out_.str().find("Added 0 stations to " + file().string() +
                              "; skipped 4: 4 already in the directory; the file is "
                              "unchanged.\n"),
              std::string::npos)
        << out_.str();
    // The write time stays the same, so the file was not rewritten.
    EXPECT_EQ(std::filesystem::last_write_time(file()), modified);
}

TEST_F(DirectoryCommandsTest, ImportWritesEscapedTextThatTheProgramReadsBack) {
    // Four formats in one import. The names and addresses hold &, <, quotes and commas, so they
    // read back equal only if the import escaped them.
    ASSERT_EQ(
        import({"playlist.xspf", "radio-browser.json", "radio-browser.csv", "headerless.csv"}), 0)
        << err_.str();
    const auto records = stations();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Live & Loud FM", "http://live.example.fm/stream.mp3?user=me&quality=high"},
        {"radio.example.de", "https://radio.example.de/hq.ogg"},
        {"Radio Swiss Jazz", "http://stream.srg-ssr.example.ch/m/rsj/mp3_128?resolved=1"},
        {"radio.example.pl", "http://radio.example.pl:8000/rock"},
        {"Ελληνικό Ραδιόφωνο <Athens>", "http://athens.example.gr/live"},
        {"The \"Quoted\", Station", "http://quoted.example.org/live"},
        {"Name, with comma", "http://comma.example.org/stream"},
        {"Radio Ñandú", "http://nandu.example.es:8000/live"},
        {"The \"Quoted\" One", "https://quoted.example.net/live.aac"},
        {"WFMU", "http://stream0.wfmu.example.org/freeform-128k"}};
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(records[i].text_of("station_name"), expected[i].first);
        EXPECT_EQ(records[i].text_of("stream_url"), expected[i].second);
        // With no defaults given, the import writes the genre internet and the frequency -.
        EXPECT_EQ(records[i].text_of("genre"), "internet");
        EXPECT_EQ(records[i].text_of("frequency"), "-");
    }
}

TEST_F(DirectoryCommandsTest, AFailedImportLeavesTheFileAsItWas) {
    TemporaryDirectory inputs;
    // An input one byte over kMaxPlaylistBytes; resize_file pads the two-byte file with zero
    // bytes, so only its size matters.
    const auto too_large = inputs.write("huge.json", "[]");
    std::filesystem::resize_file(too_large, kMaxPlaylistBytes + 1);
    // Each error names the place it was found, the size limit, or the system's reason for not
    // opening the file.
    const struct {
        std::string input;
        std::string error;
    } cases[] = {
        {(kSamples / "truncated.json").string(), "line 2, column 699: not well-formed JSON"},
        {(kSamples / "broken-quote.csv").string(), "line 4, column 7: not well-formed CSV"},
        {(kSamples / "not-well-formed.xspf").string(), "line 5, column 45: not well-formed XML"},
        {too_large.string(), "larger than 256 MiB"},
        // The reason after it is the system's own.
        {(inputs.path() / "missing.m3u").string(), "cannot open it: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Rewritten every round so that each case starts from kDirectory.
        dir_.write("stations.xml", kDirectory);
        err_.str("");
        // A good input first: nothing of it may be written either.
        EXPECT_EQ(import_stations(files(), {(kSamples / "extended.m3u").string(), c.input}, {},
                                  out_, err_),
                  1);
        // rfind from position 0 matches only at the start, so the error must begin with the
        // failing input's path.
        EXPECT_EQ(err_.str().rfind(c.input + ": ", 0), 0u) << err_.str();
        EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("Nothing was imported; " + file().string() + " is unchanged."),
                  std::string::npos);
        EXPECT_EQ(read_file(file()), kDirectory);
    }

    // An input whose every entry is refused fails, with the reasons; duplicates alone do not.
    dir_.write("stations.xml", kDirectory);
    out_.str("");
    err_.str("");
    // Every entry of all-refused.csv is refused, so the import fails with 1.
    EXPECT_EQ(import({"all-refused.csv"}), 1);
    EXPECT_NE(out_.str().find("all-refused.csv: line 2: refused file:///home/me/radio.mp3: its "
                              "scheme is file:, not http or https\n"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("all-refused.csv: line 5: refused: a line without a stream address "
                              "in its second column\n"),
              std::string::npos)
        << out_.str();
    // The reasons go to out_, and the summary with its count of 4 refused entries goes to err_.
    EXPECT_NE(err_.str().find("No station could be taken: 4 entries refused, for the reasons "
                              "above; " +
                              file().string() + " is unchanged."),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(read_file(file()), kDirectory);
    // Fills the directory with the stations of duplicates.m3u.
    ASSERT_EQ(import({"duplicates.m3u"}), 0) << err_.str();
    const std::string with_duplicates = read_file(file());
    // Now every entry of duplicates.m3u is already present and every entry of all-refused.csv is
    // refused. Since not every entry was refused, the import still returns 0, and it writes
    // nothing.
    EXPECT_EQ(import({"duplicates.m3u", "all-refused.csv"}), 0) << err_.str();
    EXPECT_EQ(read_file(file()), with_duplicates);

    // Stations the model would refuse are not written: this one wants a number as frequency.
    const auto numeric = dir_.write("numeric-model.xml",
                                    "<stations qm-nest=\"nest\"><station><station_name>+"
                                    "</station_name><genre>+</genre><frequency>float</frequency>"
                                    "<stream_url>+</stream_url></station></stations>");
    // With no directory file the import would create one; the model's refusal must stop that too.
    std::filesystem::remove(file());
    err_.str("");
    EXPECT_EQ(
        import_stations({file(), numeric}, {(kSamples / "extended.m3u").string()}, {}, out_, err_),
        1);
    // The model's own message comes after the input line of the refused entry.
    EXPECT_NE(err_.str().find("extended.m3u: line 3: the model refuses this station: Unable to "
                              "convert the text of `frequency` to `float`"),
              std::string::npos)
        << err_.str();
    EXPECT_FALSE(std::filesystem::exists(file()));

    // An invalid directory file is not built upon.
    const std::string broken =
        "<stations><station><station_name>A</station_name></station>"
        "</stations>";
    dir_.write("stations.xml", broken);
    err_.str("");
    // The import checks the existing file before building on it, and its error names the line of
    // the station that lacks a genre.
    EXPECT_EQ(import({"extended.m3u"}), 1);
    EXPECT_NE(err_.str().find("line 1: '`station` is missing subordinate element `genre`"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(read_file(file()), broken);
}

TEST_F(DirectoryCommandsTest, AddAndRemoveOneStation) {
    dir_.write("stations.xml", kDirectory);
    // The name and address are full of markup characters; they are written escaped and must read
    // back as given.
    EXPECT_EQ(add_station(files(), "Jazz & <Blues>", "http://jazz.example.org/live?a=1&b=2",
                          {"community", "101.5 FM"}, out_, err_),
              0)
        << err_.str();
    EXPECT_EQ(out_.str(), "Added Jazz & <Blues> (http://jazz.example.org/live?a=1&b=2) to " +
                              file().string() + "\n");
    auto records = stations();
    ASSERT_EQ(records.size(), 3u);
    // Comparing the whole record also fixes the order of the four fields the add writes.
    EXPECT_EQ(records[2], (StationRecord{{"station_name", "Jazz & <Blues>"},
                                         {"genre", "community"},
                                         {"frequency", "101.5 FM"},
                                         {"stream_url", "http://jazz.example.org/live?a=1&b=2"}}));
    // An empty name is replaced by the host of the address.
    EXPECT_EQ(add_station(files(), "", "http://blank.example.org/", {}, out_, err_), 0);
    EXPECT_EQ(stations().back().text_of("station_name"), "blank.example.org");

    const struct {
        const char* name;
        const char* url;
        const char* error;
    } refused[] = {
        {"Again", "HTTP://JAZZ.example.org/live?a=1&b=2", "is already in"},
        {"Script", "javascript:alert(1)", "Refused javascript:alert(1): its scheme is"},
        {"Local", "/home/me/radio.mp3", "a relative address"},
    };
    // Each refused add must leave this text as it is.
    const std::string with_both = read_file(file());
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        err_.str("");
        EXPECT_EQ(add_station(files(), c.name, c.url, {}, out_, err_), 1);
        EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
        EXPECT_EQ(read_file(file()), with_both);
    }

    // Removing gives back the file as it was written, lines and all.
    out_.str("");
    // The name matches with its surrounding spaces ignored.
    EXPECT_EQ(remove_station(files(), "  Jazz & <Blues> ", out_, err_), 0);
    EXPECT_EQ(remove_station(files(), "blank.example.org", out_, err_), 0);
    // Removing both added stations gives back kDirectory exactly, so add and remove touch only the
    // station's own text.
    EXPECT_EQ(read_file(file()), kDirectory);
    EXPECT_EQ(out_.str(), "Removed 1 station named Jazz & <Blues> from " + file().string() +
                              "\nRemoved 1 station named blank.example.org from " +
                              file().string() + "\n");

    EXPECT_EQ(remove_station(files(), "WFMU", out_, err_), 0);  // the one-line station
    EXPECT_EQ(stations().size(), 1u);
    err_.str("");
    // A name that no station has fails with 1.
    EXPECT_EQ(remove_station(files(), "Nobody", out_, err_), 1);
    EXPECT_NE(err_.str().find("There is no station named Nobody"), std::string::npos);
    // KALX is the last station left; removing it would leave none, so the remove is refused and
    // the station stays.
    EXPECT_EQ(remove_station(files(), "KALX", out_, err_), 1);
    EXPECT_NE(err_.str().find("a directory without stations is not valid"), std::string::npos);
    EXPECT_EQ(stations().size(), 1u);
}

// A station's key is its name without spaces; import and add never make a second station of a
// key, and check finds the pairs a hand edit made.
TEST_F(DirectoryCommandsTest, AnEditWaitsABoundedTimeForAnotherEditor) {
    dir_.write("stations.xml", kDirectory);
    // Another editor: a second handle on the lock file counts as one, in this process too.
    std::optional<EditLock> other(std::in_place, file());
    DirectoryFiles bounded = files();
    // The wait is limited to 300 ms instead of the default, and the message names that wait.
    bounded.lock_wait = std::chrono::milliseconds(300);
    // Fails with 1 after the wait; the message first says it is waiting, then that it gave up.
    EXPECT_EQ(add_station(bounded, "Late", "http://late.example.org/", {}, out_, err_), 1);
    EXPECT_EQ(err_.str(),
              "Waiting for another program that is editing the stations...\n" + file().string() +
                  ": another program is editing the stations (it still held " +
                  EditLock::lock_file(file()).string() + " after 300 ms); it is unchanged\n");
    EXPECT_EQ(read_file(file()), kDirectory);

    // One that lets go while the edit waits lets it through.
    int told = 0;
    // The callback runs when the new lock finds the file held; resetting other there frees the
    // lock, so the constructor gets it within its 10 s.
    const EditLock mine(file(), std::chrono::seconds(10), [&] {
        ++told;
        other.reset();
    });
    // told counts the callback's calls: 1 shows the lock had to wait and was told exactly once.
    EXPECT_EQ(told, 1);
}

TEST_F(DirectoryCommandsTest, StationKeysStayUnique) {
    dir_.write("stations.xml", kDirectory);
    const std::string name = file().string();
    // KA LX without its space is KALX, the key of a station already present, so the add keeps the
    // station under the name KA LX (2).
    EXPECT_EQ(add_station(files(), "KA LX", "http://second-kalx.example.org/", {}, out_, err_), 0)
        << err_.str();
    EXPECT_EQ(out_.str(), "Added KA LX (2) (http://second-kalx.example.org/) to " + name +
                              ", renamed from KA LX: its key is taken by KALX (line 4)\n");

    // Three entries of one title and one whose host names it after a station already there.
    dir_.write("same.m3u",
               "#EXTM3U\n#EXTINF:-1,Radio K\nhttp://k1.example.org/\n#EXTINF:-1,RadioK\n"
               "http://k2.example.org/\n#EXTINF:-1,Radio K\nhttp://k3.example.org/\n"
               "http://WFMU/live\n");
    out_.str("");
    // The m3u holds Radio K, RadioK, Radio K again, and an address with no title, whose name
    // becomes its host WFMU.
    ASSERT_EQ(import_stations(files(), {(dir_.path() / "same.m3u").string()}, {}, out_, err_), 0)
        << err_.str();
    const std::string input = (dir_.path() / "same.m3u").string();
    EXPECT_NE(out_.str().find(input + ": line 5: renamed RadioK to RadioK (2): its key is taken "
                                      "by Radio K\n"),
              std::string::npos)
        << out_.str();
    // Three are renamed: RadioK, the second Radio K (which becomes Radio K (3), key RadioK(3)),
    // and WFMU.
    EXPECT_NE(out_.str().find("(3 renamed, their keys being taken)"), std::string::npos)
        << out_.str();
    // insert returns false for a key seen before, so every station's key must be new.
    std::set<std::string> keys;
    for (const StationRecord& station : stations()) {
        EXPECT_TRUE(keys.insert(station_key_for_name(station.text_of("station_name"))).second)
            << station.text_of("station_name");
    }
    EXPECT_TRUE(keys.contains("RadioK(3)"));
    EXPECT_TRUE(keys.contains("WFMU(2)")) << "a station named after its host";

    std::ostringstream checked;
    // The directory with its renamed stations passes the check.
    EXPECT_EQ(check_directory(files(), checked), 0) << checked.str();

    // A hand edit that gives two stations one key.
    std::string edited = read_file(file());
    // 23 is the length of <station_name>KA LX (2); the new name K ALX has the key KALX again.
    edited.replace(edited.find("<station_name>KA LX (2)"), 23, "<station_name>K ALX");
    dir_.write("stations.xml", edited);
    checked.str("");
    EXPECT_EQ(check_directory(files(), checked), 1);
    // The check names the later station together with the earlier one's line, and says that
    // choosing the key plays the first.
    EXPECT_NE(checked.str().find(": K ALX has the key of KALX (line 4), KALX: choosing it plays "
                                 "KALX\n"),
              std::string::npos)
        << checked.str();
}

// The JSON reader counts a record's line only for a message: the messages about records far
// into an export (one record a line, after thousands of others with non-ASCII names) still name
// each record's own line and column.
TEST_F(DirectoryCommandsTest, MessagesAboutLateJsonRecordsNameTheirLines) {
    // Builds a JSON array of 5000 records, one per line: record renamed gets record 7's name,
    // record refused an ftp address, and record odd a frequency that is not a number.
    const auto export_with = [](std::size_t renamed, std::size_t refused, std::size_t odd) {
        std::string text = "[\n";
        for (std::size_t i = 0; i < 5000; ++i) {
            const std::string name = "Caf\xC3\xA9 " + std::to_string(i == renamed ? 7 : i);
            const std::string url = i == refused ? "ftp://refused.example/"
                                                 : "http://s" + std::to_string(i) + ".example/";
            const std::string frequency = i == odd ? "FM" : "88.1";
            text += " {\"name\":\"" + name + "\",\"url\":\"" + url + "\",\"frequency\":\"" +
                    frequency + "\"}" + (i + 1 < 5000 ? ",\n" : "]\n");
        }
        return text;
    };
    // Record i stands on line i + 2, at column 2.
    const auto input = dir_.write("late.json", export_with(3999, 4499, 4299));
    dir_.write("stations.xml", kDirectory);
    // Renames and a single refusal do not make the import fail.
    ASSERT_EQ(import_stations(files(), {input.string()}, {}, out_, err_), 0) << err_.str();
    EXPECT_NE(out_.str().find(input.string() + ": line 4501, column 2: refused "
                                               "ftp://refused.example/: its scheme is ftp:, not "
                                               "http or https\n"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find(input.string() + ": line 4001, column 2: renamed Caf\xC3\xA9 7 to "
                                               "Caf\xC3\xA9 7 (2): its key is taken by "
                                               "Caf\xC3\xA9 7\n"),
              std::string::npos)
        << out_.str();

    // A model that wants a number as frequency refuses the record of "FM", on its line.
    const auto numeric = dir_.write("numeric-model.xml",
                                    "<stations qm-nest=\"nest\"><station><station_name>+"
                                    "</station_name><genre>+</genre><frequency>float</frequency>"
                                    "<stream_url>+</stream_url></station></stations>");
    // (A new directory: the frequencies of this one are no numbers.)
    std::filesystem::remove(file());
    err_.str("");
    EXPECT_EQ(import_stations({file(), numeric}, {input.string()}, {}, out_, err_), 1);
    EXPECT_EQ(err_.str().rfind(input.string() + ": line 4301, column 2: the model refuses this "
                                                "station: Unable to convert the text of "
                                                "`frequency` to `float`",
                               0),
              0u)
        << err_.str();
    // The import stops before creating any directory file.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The import counts each new station's element by its size before it makes the element.
TEST(StationElement, ItsSizeIsTheSizeOfItsText) {
    // Markup characters, multi-byte text and all-empty fields, whose escaped size differs from
    // their plain size.
    const StationEntry stations[] = {
        {"Plain", "http://a.example/", "internet", "-", {}, {}},
        {"Rock & Roll <Live> \"Tom's\"", "http://b.example/?a=1&b=2", "college", "88.1 FM", {}, {}},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "https://c.example/'x'", "community", "&&", {}, {}},
        {"", "", "", "", {}, {}},
    };
    for (const StationEntry& station : stations) {
        SCOPED_TRACE(station.name);
        std::string element;
        append_station_element(element, station);
        // Checked against the element actually appended, for each station above.
        EXPECT_EQ(station_element_size(station), element.size());
    }
}

// The import's table of keys: each key once, its first value kept, found again after the table
// has grown many times.
TEST(TextTable, KeepsTheFirstEntryOfEachKey) {
    TextTable table;
    // 100000 distinct keys, each inserted with its own value and the number i.
    for (int i = 0; i < 100000; ++i) {
        const auto [entry, added] =
            table.insert("key " + std::to_string(i), "value " + std::to_string(i), i);
        ASSERT_TRUE(added);
        EXPECT_EQ(entry.value, "value " + std::to_string(i));
    }
    const std::string long_key(5 << 20, 'k');  // larger than a block of the table
    // A 5 MiB key and the empty key are both accepted as new.
    EXPECT_TRUE(table.insert(long_key, "long", 7).second);
    EXPECT_TRUE(table.insert("", "empty", 8).second);
    // A second insert of an existing key is refused and returns the entry already there, with its
    // value and number unchanged.
    const auto [again, added] = table.insert("key 77", "other", 1);
    EXPECT_FALSE(added);
    EXPECT_EQ(again.value, "value 77");
    EXPECT_EQ(again.number, 77u);
    // 100000 keys plus the long key and the empty key.
    EXPECT_EQ(table.size(), 100002u);
    // find fills this entry when it returns true.
    TextTable::Entry found;
    ASSERT_TRUE(table.find("key 99999", found));
    EXPECT_EQ(found.value, "value 99999");
    ASSERT_TRUE(table.find(long_key, found));
    EXPECT_EQ(found.number, 7u);
    ASSERT_TRUE(table.find("", found));
    EXPECT_EQ(found.value, "empty");
    // Keys run only up to 99999, so key 100000 was never inserted; an empty table contains
    // nothing.
    EXPECT_FALSE(table.contains("key 100000"));
    EXPECT_FALSE(TextTable().contains("key 1"));
}

// The directory may be exactly as large as the program downloads; one byte more and the import
// is refused, the file left byte for byte as it was.
TEST_F(DirectoryCommandsTest, AnImportOneByteOverTheLimitWritesNothing) {
    // The size of one imported station's element, using the genre and frequency an import without
    // defaults writes.
    const auto element_size = [](const std::string& name, const std::string& url) {
        std::string element;
        append_station_element(element, StationEntry{name, url, "internet", "-", {}, {}});
        return element.size();
    };
    for (const std::size_t over : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(over);
        // Stations of long names up to `over` bytes past the limit, the last one's name
        // making up the difference.
        const std::size_t target = kMaxDirectoryBytes + over;
        const std::string long_name(4000, 'N');
        std::string playlist = "#EXTM3U\n";
        // The file starts as kDirectory, and each station adds exactly its element's size.
        std::size_t size = kDirectory.size();
        for (std::size_t i = 0;; ++i) {
            const std::string url = "http://s" + std::to_string(i) + ".example/";
            std::string name = long_name + " " + std::to_string(i);
            const std::size_t element = element_size(name, url);
            // When less than two elements' worth remains, this is the last station, and its name
            // is padded with x (one byte each) to fill the rest. With 7000 bytes left and a
            // 4100-byte element, 7000 < 8200, so 2900 x are appended.
            if (target - size < 2 * element) {
                name.append(target - size - element, 'x');
                // Proves the padded element ends exactly at the target.
                ASSERT_EQ(size + element_size(name, url), target);
                playlist += "#EXTINF:-1," + name + "\n" + url + "\n";
                break;
            }
            playlist += "#EXTINF:-1," + name + "\n" + url + "\n";
            size += element;
        }
        const auto input = dir_.write("limit.m3u", playlist);
        dir_.write("stations.xml", kDirectory);
        out_.str("");
        err_.str("");
        const int status = import_stations(files(), {input.string()}, {}, out_, err_);
        if (over == 0) {
            EXPECT_EQ(status, 0) << err_.str();
            // At the limit the import succeeds, and the file is exactly kMaxDirectoryBytes long.
            EXPECT_EQ(std::filesystem::file_size(file()), kMaxDirectoryBytes);
        } else {
            EXPECT_EQ(status, 1);
            // One byte over, the import is refused with 1 and nothing is written.
            EXPECT_EQ(err_.str(), file().string() +
                                      ": the directory would be more than 64 MiB, more than the "
                                      "program downloads; it is unchanged\n");
            EXPECT_EQ(read_file(file()), kDirectory);
        }
    }
}

TEST_F(DirectoryCommandsTest, CheckGivesTheFirstProblemWithItsLine) {
    const std::string name = file().string();
    // The file name inside the model's quoted message, its backslashes (Windows) escaped.
    std::string quoted_name;
    // Doubles each backslash, as the model's message writes the path escaped; a path without
    // backslashes is unchanged.
    for (const char c : name) {
        quoted_name += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    // Each case reports only its first problem with that problem's line; for a missing field or a
    // blank text, the line is where the station element starts, not the field's own line.
    const struct {
        const char* what;
        std::string text;
        int status;
        std::string output;
    } cases[] = {
        {"valid", kDirectory, 0, name + ": a valid station directory of 2 stations\n"},
        {"not well-formed", "<stations>\n  <station>\n  </stations>\n", 1,
         name + ": line 3, column 5: not well-formed XML: mismatched tag\n"},
        {"no stations", "<?xml version=\"1.0\"?>\n\n<stations>\n</stations>\n", 1,
         name + ": line 3: '`stations` has no subordinate elements (" + quoted_name + ")'\n"},
        {"second station lacks its genre",
         "<stations>\n"
         "  <station><station_name>A</station_name><genre>college</genre>"
         "<frequency>1</frequency><stream_url>http://a/</stream_url></station>\n"
         "\n"
         "  <station><station_name>B</station_name>"
         "<frequency>1</frequency><stream_url>http://b/</stream_url></station>\n"
         "</stations>\n",
         1,
         name + ": line 4: '`station` is missing subordinate element `genre` (" + quoted_name +
             ")'\n"},
        {"blank frequency",
         "<stations>\n  <station>\n    <station_name>A</station_name>\n    <genre>college</genre>"
         "\n    <frequency>  </frequency>\n    <stream_url>http://a/</stream_url>\n"
         "  </station>\n</stations>\n",
         1,
         name + ": line 2: '`frequency` does not have the required text value (" + quoted_name +
             ")'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("stations.xml", c.text);
        std::ostringstream out;
        // The check's status is 1 for any problem and 0 for a valid directory.
        EXPECT_EQ(check_directory(files(), out), c.status);
        EXPECT_EQ(out.str(), c.output);
    }
    // A missing file is reported as its own problem, with status 1.
    std::filesystem::remove(file());
    std::ostringstream out;
    EXPECT_EQ(check_directory(files(), out), 1);
    EXPECT_EQ(out.str(), name + ": there is no such directory file\n");
}

}  // namespace
