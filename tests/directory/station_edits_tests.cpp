// The station dialogs' edits of the directory file: the directory commands underneath, with
// each refusal tied to the field it concerns, a change in the station's own place, and an
// import that can be stopped.
#include "directory/station_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace {

// The model file, passed as the second half of DirectoryFiles with every edit.
const std::filesystem::path kModel =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";

// Two stations in two layouts, the first spread over indented lines and the second on one line,
// after a declaration and a comment; tests compare the file with this text to show a refusal
// changes no byte and a change rewrites only its own station.
const std::string kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- My stations -->
<stations>
  <station>
    <station_name>Radio K</station_name>
    <genre>college</genre>
    <frequency>770 AM</frequency>
    <stream_url>http://radiok.example.org/live</stream_url>
  </station>
  <station><station_name>WFMU</station_name><genre>community</genre><frequency>91.1 FM</frequency><stream_url>http://wfmu.example.org/</stream_url></station>
</stations>
)";

class StationEditsTest : public ::testing::Test {
  protected:
    // Each test starts from a fresh copy of kDirectory in its own scratch directory.
    StationEditsTest() { dir_.write("stations.xml", kDirectory); }
    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }
    // The file to edit and the model, in that order.
    DirectoryFiles files() const { return {file(), kModel}; }

    TemporaryDirectory dir_;
};

TEST_F(StationEditsTest, AddIsOfferedOnlyWithANameAndAWebAddress) {
    // A form is complete only with a non-blank name and an address whose scheme is http or https
    // in any case and which has something after '://'.
    const struct {
        StationForm form;
        bool complete;
    } cases[] = {
        {{"KEXP", "http://kexp.example.org/stream"}, true},
        {{"KEXP", "HTTPS://kexp.example.org/"}, true},
        {{"  ", "http://kexp.example.org/stream"}, false},
        {{"KEXP", ""}, false},
        {{"KEXP", "kexp.example.org/stream"}, false},
        {{"KEXP", "ftp://kexp.example.org/stream"}, false},
        {{"KEXP", "http://"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form.name + " " + c.form.address);
        EXPECT_EQ(form_is_complete(c.form), c.complete);
    }
}

TEST_F(StationEditsTest, AddRefusesBesideTheFieldAndLeavesTheFileAsItWas) {
    // The RadioK case is refused by name although spelled differently, and its message names the
    // existing 'Radio K', so names are compared with spaces removed.
    const struct {
        StationForm form;
        FormField field;
        std::string says;
    } cases[] = {
        // The address key: scheme and host in any case, an empty path as "/".
        {{"Another", "HTTP://WFMU.example.org"}, FormField::address, "as WFMU"},
        {{"RadioK", "http://new.example.org/"}, FormField::name, "Radio K"},
        {{"WFMU", "http://new.example.org/"}, FormField::name, "of this name already"},
        {{"Bad", "javascript:alert(1)"}, FormField::address, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form.name);
        const EditOutcome outcome = add_station_from_form(files(), c.form);
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.field, c.field);
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
        // Comparing with kDirectory after every case shows a refusal writes nothing, so the cases
        // do not affect one another.
        EXPECT_EQ(read_file(file()), kDirectory);
    }

    // The third and fourth form fields are genre and frequency; the empty frequency is written as
    // '-' and the station follows the file's four-space indentation.
    const EditOutcome added =
        add_station_from_form(files(), {"KEXP", "http://127.0.0.1:9/kexp", "internet", ""});
    ASSERT_TRUE(added.done) << added.message;
    EXPECT_NE(added.message.find("Added KEXP"), std::string::npos) << added.message;
    const std::string text = read_file(file());
    EXPECT_NE(text.find("<station_name>KEXP</station_name>\n    <genre>internet</genre>\n    "
                        "<frequency>-</frequency>"),
              std::string::npos)
        << text;
}

TEST_F(StationEditsTest, AChangeStaysInTheStationsPlaceAndKeepsTheRestOfTheFile) {
    const StationForm before{"WFMU", "http://wfmu.example.org/", "community", "91.1 FM"};
    // The station's own name and address are no conflict with itself.
    const EditOutcome kept = change_station_from_form(
        files(), before, {"WFMU", "http://wfmu.example.org/", "internet", ""});
    ASSERT_TRUE(kept.done) << kept.message;

    // Another station's address, given in different case, conflicts and is shown beside the
    // address field.
    const EditOutcome taken = change_station_from_form(
        files(), before, {"WFMU", "http://RADIOK.example.org/live", "community", "91.1 FM"});
    EXPECT_FALSE(taken.done);
    EXPECT_EQ(taken.field, FormField::address);

    // This earlier form matches the file as the first change left it: genre internet and the empty
    // frequency stored as '-'.
    const EditOutcome renamed = change_station_from_form(
        files(), {"WFMU", "http://wfmu.example.org/", "internet", "-"},
        {"Free Form & Co", "http://wfmu.example.org/hi", "community", "91.1 FM"});
    ASSERT_TRUE(renamed.done) << renamed.message;
    const std::string text = read_file(file());
    // The rewritten station is laid out over indented lines, with & escaped as &amp;, in the last
    // place where WFMU stood.
    const std::string changed =
        "<station>\n    <station_name>Free Form &amp; Co</station_name>\n    "
        "<genre>community</genre>\n    <frequency>91.1 FM</frequency>\n    "
        "<stream_url>http://wfmu.example.org/hi</stream_url>\n  </station>\n</stations>\n";
    // Everything before WFMU's line must be unchanged, including the declaration, the comment and
    // Radio K's layout.
    EXPECT_EQ(text, kDirectory.substr(0, kDirectory.find("<station><station_name>WFMU")) + changed);

    // A station that is gone meanwhile is not made again.
    const EditOutcome gone = change_station_from_form(files(), before, before);
    EXPECT_FALSE(gone.done);
    // The station is now called Free Form & Co, so the WFMU form finds nothing.
    EXPECT_NE(gone.message.find("no station named WFMU"), std::string::npos) << gone.message;
}

TEST_F(StationEditsTest, RemoveGoesThroughTheRemoveCommand) {
    const EditOutcome removed =
        remove_station_from_form(files(), {"WFMU", "http://wfmu.example.org/"});
    ASSERT_TRUE(removed.done) << removed.message;
    EXPECT_EQ(read_file(file()).find("WFMU"), std::string::npos);
    // The last station stays: a directory without stations is not valid.
    const EditOutcome last = remove_station_from_form(files(), {"Radio K", ""});
    EXPECT_FALSE(last.done);
    EXPECT_NE(read_file(file()).find("Radio K"), std::string::npos);
}

// Stops the import after `stop_after` entries.
class StoppingProgress : public ImportProgress {
  public:
    explicit StoppingProgress(std::size_t stop_after) : stop_after_(stop_after) {}
    // Counts every call and answers false from call stop_after + 1 on; with 2, the third entry
    // stops the import.
    bool carry_on(std::size_t, std::size_t) override { return ++seen_ <= stop_after_; }
    // Records, per input read, its index, its entry count and how many were added.
    void input_read(std::size_t input, std::size_t entries, std::size_t added) override {
        inputs.push_back({input, entries, added});
    }
    std::vector<std::vector<std::size_t>> inputs;

  private:
    std::size_t stop_after_;
    std::size_t seen_ = 0;
};

TEST_F(StationEditsTest, AnImportNamesItsCountsAndAStoppedOneWritesNothing) {
    const auto m3u = dir_.write("mine.m3u",
                                "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/one\n"
                                "#EXTINF:-1,WFMU again\nhttp://wfmu.example.org/\n"
                                "file:///etc/passwd\n");
    // The second CSV row quotes a name holding a comma, which must stay one field.
    const auto csv = dir_.write("pyradio.csv",
                                "Two,http://127.0.0.1:9/two\n"
                                "\"Three, with a comma\",http://127.0.0.1:9/three\n");

    // Stopping after two entries is still inside the first file, and a stopped import writes
    // nothing at all.
    StoppingProgress stopping(2);
    const ImportSummary stopped =
        import_station_files(files(), {m3u.string(), csv.string()}, &stopping);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.written);
    EXPECT_NE(stopped.headline.find("stopped"), std::string::npos) << stopped.headline;
    EXPECT_EQ(read_file(file()), kDirectory);

    StoppingProgress following(1000);
    const ImportSummary summary =
        import_station_files(files(), {m3u.string(), csv.string()}, &following);
    EXPECT_TRUE(summary.written);
    // 3 of 5: One, Two and Three are added; the repeated WFMU address and the refused file URL are
    // not.
    EXPECT_EQ(summary.headline, "Added 3 of 5 stations from mine.m3u and pyradio.csv");
    EXPECT_NE(summary.details.find("mine.m3u: line 6: refused file:///etc/passwd"),
              std::string::npos)
        << summary.details;
    // {0, 3, 1}: the playlist had three entries and one was added; {1, 2, 2}: both CSV rows were
    // added.
    EXPECT_EQ(following.inputs, (std::vector<std::vector<std::size_t>>{{0, 3, 1}, {1, 2, 2}}));
    EXPECT_NE(read_file(file()).find("Three, with a comma"), std::string::npos);

    // Both CSV stations now exist, so nothing is added and the file is not written; a null
    // progress is accepted.
    const ImportSummary one = import_station_files(files(), {csv.string()}, nullptr);
    EXPECT_EQ(one.headline, "Added 0 of 2 stations from pyradio.csv");
    EXPECT_FALSE(one.written);
}

}  // namespace
