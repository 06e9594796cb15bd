/*
 * Tests how the four station choosers' selections change after the user picks an entry in one of
 * them and after a target reports what it started, and which finished requests the status report
 * counts as starts. The fixture builds the chooser lists from four records, two of which share one
 * key, and every test begins from the all-caption selections. The shown_labels helper turns a set
 * of selections into the four texts the choosers would display, so each expectation reads as what
 * the window shows. A blank chooser shows a single space, and "-" would mean no selection at all.
 */
#include "control/chooser_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/status_report.h"

namespace {

// Builds one record from name/value pairs; every record gets the same stream URL, so only the
// name, genre and frequency tell records apart.
StationRecord station(const char* name, const char* genre, const char* frequency) {
    return {{"station_name", name},
            {"genre", genre},
            {"frequency", frequency},
            {"stream_url", "http://stream.example/"}};
}

// The labels the four choosers show for `selections`; "-" for none.
std::vector<std::string> shown_labels(const StationLists& lists,
                                      const ChooserSelections& selections) {
    // The array order is the selection index order: 0 all stations, 1 college, 2 community, 3
    // internet. That is why the tests pass 1 for the college chooser and 2 for the community
    // chooser.
    const ChooserList* choosers[] = {&lists.all_stations, &lists.college_stations,
                                     &lists.community_stations, &lists.internet_stations};
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < kStationChooserCount; ++i) {
        // An empty optional is printed as "-" rather than dereferenced, so a missing selection
        // shows up in the failure message.
        labels.push_back(selections[i] ? std::string(choosers[i]->label(*selections[i])) : "-");
    }
    return labels;
}

struct ChooserSelectionTest : ::testing::Test {
    // Records 0..3; "Radio K" and "RadioK" share one key.
    const std::vector<StationRecord> records = {
        station("KZSU", "college", "90.1 FM"),
        station("WFMU", "community", "91.1 FM"),
        station("Radio K", "college", "770 AM"),
        station("RadioK", "internet", "-"),
    };
    // The lists are rebuilt for every test, because gtest constructs a new fixture for each
    // TEST_F.
    const StationLists lists = build_station_lists(records);
    // As the window starts: each chooser on its caption.
    const ChooserSelections captions = {0, 0, 0, 0};

    // Finds an entry's index from its shown label, for example "KZSU - 90.1 FM" in the college
    // list. A missing label records a failure but still returns 0, the caption, so the test goes
    // on and then fails at its own expectation.
    std::size_t entry(const ChooserList& list, const std::string& label) const {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list.label(i) == label)
                return i;
        }
        ADD_FAILURE() << "no entry " << label;
        return 0;
    }
};

TEST_F(ChooserSelectionTest, AChoiceInOneChooserBlanksTheOthers) {
    // Picking KZSU in chooser 1 blanks choosers 0, 2 and 3, even though they started on their
    // captions.
    const ChooserSelections after = selections_after_choice(
        lists, captions, 1, entry(lists.college_stations, "KZSU - 90.1 FM"));
    EXPECT_EQ(shown_labels(lists, after),
              (std::vector<std::string>{" ", "KZSU - 90.1 FM", " ", " "}));

    // A caption chosen is no choice: the others stay as they were.
    EXPECT_EQ(shown_labels(lists, selections_after_choice(lists, after, 2, 0)),
              (std::vector<std::string>{" ", "KZSU - 90.1 FM", "Community Stations", " "}));
}

TEST_F(ChooserSelectionTest, WhatATargetStartedShowsWhereverItWasChosen) {
    const ChooserSelections college_kzsu = selections_after_choice(
        lists, captions, 1, entry(lists.college_stations, "KZSU - 90.1 FM"));
    // Each case holds the selections shown beforehand, the choice a target reported as started,
    // and the four labels expected afterwards.
    const struct {
        const char* name;
        ChooserSelections shown;
        StationChoice started;
        std::vector<std::string> labels;
    } cases[] = {
        {"the station a chooser shows stays there",
         college_kzsu,
         StationChoice::station("KZSU", 0u),
         {" ", "KZSU - 90.1 FM", " ", " "}},
        {"a station from the menu shows in the all-stations chooser",
         college_kzsu,
         StationChoice::station("WFMU", 1u),
         {"WFMU - 91.1 FM", " ", " ", " "}},
        {"the record tells apart stations of one key",
         captions,
         StationChoice::station("RadioK", 3u),
         {"RadioK - Internet", " ", " ", " "}},
        {"a stop blanks every chooser", college_kzsu, StationChoice::stop(), {" ", " ", " ", " "}},
        {"the random stream shows as Random!",
         college_kzsu,
         StationChoice::random(),
         {"Random!", " ", " ", " "}},
        {"a station no list holds shows nowhere",
         college_kzsu,
         StationChoice::own_station("Gone FM", "http://gone.example/"),
         {" ", " ", " ", " "}},
        {"speech leaves the choice as it was",
         college_kzsu,
         StationChoice::spoken_text(),
         {" ", "KZSU - 90.1 FM", " ", " "}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure raised inside this iteration of the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_labels(lists, selections_after_start(lists, c.shown, c.started)), c.labels);
    }
}

TEST_F(ChooserSelectionTest, TheStatusReportTellsEveryStartOnceAndNothingElse) {
    StatusReport status("10.0.0.5");
    // Passes one play request through both request_sent and request_ended in Winamp mode, with the
    // given outcome, as a real request would.
    const auto play = [&](StationChoice choice, RequestOutcome outcome) {
        const ControlRequest request = ControlRequest::play(std::move(choice));
        status.request_sent(Mode::winamp, request);
        status.request_ended(Mode::winamp, request, outcome);
    };
    // A play that ends done is a start: it becomes last_start with a count of 1.
    play(StationChoice::station("WFMU", 1u), RequestOutcome::done);
    EXPECT_EQ(status.last_start().choice, StationChoice::station("WFMU", 1u));
    EXPECT_EQ(status.last_start().count, 1u);

    // Neither a failure, a superseded request, a volume change nor speech is a start.
    play(StationChoice::station("KZSU", 0u), RequestOutcome::unreachable);
    play(StationChoice::station("KZSU", 0u), RequestOutcome::superseded);
    play(StationChoice::spoken_text(), RequestOutcome::done);
    const ControlRequest volume = ControlRequest::volume(50);
    status.request_sent(Mode::winamp, volume);
    status.request_ended(Mode::winamp, volume, RequestOutcome::done);
    // The count is still 1 after the four requests above, so none of them counted.
    EXPECT_EQ(status.last_start().count, 1u);

    // A stop that ends done is a start: it replaces the last choice and raises the count to 2.
    play(StationChoice::stop(), RequestOutcome::done);
    EXPECT_EQ(status.last_start().choice, StationChoice::stop());
    EXPECT_EQ(status.last_start().count, 2u);
}

}  // namespace
