/*
 * Tests how station records become chooser lists. It covers which genres go into which list, the
 * label formats, the head entries of each list, and sorting by byte value with ties kept in
 * directory order. It also checks the StationChoice each entry yields and how a stream lookup
 * resolves a chosen entry compared with a key. College and community stations are labelled "name -
 * frequency". Internet stations show the bare name in their own list and "name - Internet" in the
 * all-stations list. Each list opens with a title and a " " head, and the all-stations list adds
 * "Random!" after them.
 */
#include "control/chooser_list.h"
#include "stations/stream_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stations/station_directory.h"
#include "xmlmodel/model.h"

namespace {

using Labels = std::vector<std::string>;

// Fills the four fields the lists and the lookup read. The url has a default so that tests which
// never resolve streams can leave it out.
StationRecord station(const char* name, const char* genre, const char* frequency,
                      const char* url = "http://stream.example/") {
    return {
        {"station_name", name}, {"genre", genre}, {"frequency", frequency}, {"stream_url", url}};
}

// Genre matching is exact and case-sensitive, so "Loud" with genre "Internet" is in no list. Both
// WFMU duplicates stay. Byte order puts "KZSU" and "WXYC" before "kzsu". An internet station's
// frequency ("anything") never shows in its label.
TEST(StationLists, LabelsSortsAndHeadsEachList) {
    const std::vector<StationRecord> stations = {
        station("kzsu", "college", "90.1 FM"),
        station("WXYC", "college", "89.3 FM"),
        station("KZSU", "college", "90.1 FM"),
        station("WFMU", "community", "91.1 FM"),
        station("Groove Salad", "internet", "Internet"),
        station("Drone Zone", "internet", "anything"),
        station("Loud", "Internet", "Internet"),
        station("Talk", "news", "1 AM"),
        station("WFMU", "community", "91.1 FM"),
    };
    const StationLists lists = build_station_lists(stations);
    EXPECT_EQ(
        lists.college_stations.labels().to_strings(),
        (Labels{"College Stations", " ", "KZSU - 90.1 FM", "WXYC - 89.3 FM", "kzsu - 90.1 FM"}));
    EXPECT_EQ(lists.community_stations.labels().to_strings(),
              (Labels{"Community Stations", " ", "WFMU - 91.1 FM", "WFMU - 91.1 FM"}));
    EXPECT_EQ(lists.internet_stations.labels().to_strings(),
              (Labels{"Internet Stations", " ", "Drone Zone", "Groove Salad"}));
    EXPECT_EQ(lists.all_stations.labels().to_strings(),
              (Labels{"All Stations", " ", "Random!", "Drone Zone - Internet",
                      "Groove Salad - Internet", "KZSU - 90.1 FM", "WFMU - 91.1 FM",
                      "WFMU - 91.1 FM", "WXYC - 89.3 FM", "kzsu - 90.1 FM"}));
}

// The order is by raw byte value, not by case or locale. "A" < "A b" < "Ab" because a space sorts
// below 'b', "Z" < "ab", and a name whose first byte is above ASCII sorts last. A prefix sorts
// before its extensions, even past the first 16 bytes.
TEST(StationLists, SortsByCharacterCode) {
    const std::vector<StationRecord> stations = {
        station("ab", "internet", "-"),
        station("Ab", "internet", "-"),
        station("A", "internet", "-"),
        station("Z", "internet", "-"),
        station("A b", "internet", "-"),
        station("\xc3\x89t\xc3\xa9", "internet", "-"),
        // Names alike in their first 16 bytes and more.
        station("Radio Station Number Two", "internet", "-"),
        station("Radio Station Number One", "internet", "-"),
        station("Radio Station Numbe", "internet", "-"),
        station("Radio Station Num", "internet", "-"),
        station("Radio Station Nu", "internet", "-"),
    };
    EXPECT_EQ(build_station_lists(stations).internet_stations.labels().to_strings(),
              (Labels{"Internet Stations", " ", "A", "A b", "Ab", "Radio Station Nu",
                      "Radio Station Num", "Radio Station Numbe", "Radio Station Number One",
                      "Radio Station Number Two", "Z", "ab", "\xc3\x89t\xc3\xa9"}));
}

// Only the exact lower-case genres college, community and internet place a station. Capitalised,
// empty or other genres give the same head-only lists as an empty directory.
TEST(StationLists, OnlyOtherGenresGiveOnlyHeads) {
    for (const std::vector<StationRecord>& stations :
         {std::vector<StationRecord>{},
          {station("A", "College", "1"), station("B", "Internet", "2"), station("C", "", "3"),
           station("D", "talk", "4")}}) {
        SCOPED_TRACE(stations.size());
        const StationLists lists = build_station_lists(stations);
        EXPECT_EQ(lists.college_stations.labels().to_strings(), (Labels{"College Stations", " "}));
        EXPECT_EQ(lists.community_stations.labels().to_strings(),
                  (Labels{"Community Stations", " "}));
        EXPECT_EQ(lists.internet_stations.labels().to_strings(),
                  (Labels{"Internet Stations", " "}));
        EXPECT_EQ(lists.all_stations.labels().to_strings(),
                  (Labels{"All Stations", " ", "Random!"}));
    }
}

TEST(StationLists, EachEntryCarriesWhatChoosingItMeans) {
    const std::vector<StationRecord> stations = {
        station("WXYZ Campus Radio", "college", "88.1 FM"),
        station("Left - Right", "community", "91.5"),
        station("Soma Groove", "internet", "-"),
    };
    // The record numbers in the choices below are positions in the input vector: WXYZ is record 0
    // but sorts last.
    const StationLists lists = build_station_lists(stations);
    using Choice = std::optional<StationChoice>;
    // Each station entry knows its record: its place in the directory.
    const std::vector<Choice> all = {std::nullopt,
                                     StationChoice::stop(),
                                     StationChoice::random(),
                                     StationChoice::station("Left - Right", 1),
                                     StationChoice::station("Soma Groove", 2),
                                     StationChoice::station("WXYZ Campus Radio", 0)};
    EXPECT_EQ(lists.all_stations.labels().to_strings(),
              (Labels{"All Stations", " ", "Random!", "Left - Right - 91.5",
                      "Soma Groove - Internet", "WXYZ Campus Radio - 88.1 FM"}));
    // Collects a choice for every index, heads included. The title yields no choice, the " " head
    // yields stop, and "Random!" yields random.
    const auto choices_of = [](const ChooserList& list) {
        std::vector<Choice> choices;
        for (std::size_t i = 0; i < list.size(); ++i) {
            choices.push_back(list.choice(i));
        }
        return choices;
    };
    EXPECT_EQ(choices_of(lists.all_stations), all);
    EXPECT_EQ(choices_of(lists.college_stations),
              (std::vector<Choice>{std::nullopt, StationChoice::stop(),
                                   StationChoice::station("WXYZ Campus Radio", 0)}));

    // Two stations with one label keep the directory's order, each with its own key.
    for (const bool swapped : {false, true}) {
        // Both records give the label "A - B - C", one as name "A" with frequency "B - C" and the
        // other as name "A - B" with frequency "C". Equal labels keep directory order, so
        // whichever comes first in the vector is entry 2 with record 0, in both orders.
        std::vector<StationRecord> same_label = {station("A", "community", "B - C"),
                                                 station("A - B", "community", "C")};
        if (swapped) {
            std::swap(same_label[0], same_label[1]);
        }
        const ChooserList community = build_station_lists(same_label).community_stations;
        EXPECT_EQ(community.labels().to_strings(),
                  (Labels{"Community Stations", " ", "A - B - C", "A - B - C"}));
        EXPECT_EQ(community.choice(2), StationChoice::station(swapped ? "A - B" : "A", 0))
            << swapped;
        EXPECT_EQ(community.choice(3), StationChoice::station(swapped ? "A" : "A - B", 1))
            << swapped;
    }

    // The keys: names without spaces, whole even where a name holds " - ".
    EXPECT_EQ(all[3]->key, "Left-Right");
    // A key only drops the spaces from the name: "Left - Right" becomes "Left-Right", hyphens
    // kept, and is not cut at " - ".
    EXPECT_EQ(all[5]->key, "WXYZCampusRadio");
}

// The talk station at place 0 is in no list but pushes the listed stations to records 1 to 3.
// Building with or without a StationIndex must then give identical labels and choices in every
// list, record numbers included.
TEST(StationLists, KeysFromTheIndexAreTheListsOwn) {
    // An unlisted station first moves every listed one to another place.
    const std::vector<StationRecord> stations = {
        station("Talk Of The Town", "talk", "1"), station("WXYZ Campus Radio", "college", "88.1"),
        station("Left - Right", "community", "91.5"), station("Soma Groove", "internet", "-")};
    const StationLists own_keys = build_station_lists(stations);
    const StationLists index_keys = build_station_lists(stations, StationIndex(stations));
    const auto entries_of = [](const ChooserList& list) {
        std::vector<std::pair<std::string, std::optional<StationChoice>>> entries;
        for (std::size_t i = 0; i < list.size(); ++i) {
            entries.emplace_back(list.label(i), list.choice(i));
        }
        return entries;
    };
    EXPECT_EQ(entries_of(index_keys.all_stations), entries_of(own_keys.all_stations));
    EXPECT_EQ(entries_of(index_keys.college_stations), entries_of(own_keys.college_stations));
    EXPECT_EQ(entries_of(index_keys.community_stations), entries_of(own_keys.community_stations));
    EXPECT_EQ(entries_of(index_keys.internet_stations), entries_of(own_keys.internet_stations));
}

// A suffix can reorder names. "A" sorts before "A" followed by the control byte, but "A -
// Internet" sorts after that name plus " - Internet", because the control byte is below a space.
// So the all-stations order must follow full labels, not bare names.
TEST(StationLists, AllListsSortAsAStableSortOfTheirLabels) {
    // Names from a few bytes that sort around " - " (space, '+', '-', a control byte), many
    // alike in their first 16 bytes, so that the all-stations list cannot always take the
    // internet stations in the order of their bare names; enough stations for every list to be
    // sorted by radix, and few enough names for equal labels.
    const std::string pieces[] = {"A", " ", "+", "-", "\x01", "b", "Radio Station Nu", "Z"};
    // A fixed-seed linear congruential generator makes the 3000 records identical on every run.
    // Returning the upper 16 bits avoids the short cycles of the low bits.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char* const genres[] = {"college", "community", "internet", "talk"};
    std::vector<StationRecord> stations;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        // Each name joins 1 to 4 of only 8 pieces, so many names repeat and equal labels are
        // common.
        for (unsigned n = 1 + next() % 4; n > 0; --n) {
            name += pieces[next() % std::size(pieces)];
        }
        // One frequency in five is "Internet" and the rest are a digit 0 to 6. That branch calls
        // next() a second time, which keeps the sequence fixed but not one call per record.
        const std::string frequency = next() % 5 == 0 ? "Internet" : std::to_string(next() % 7);
        stations.push_back(station(name.c_str(), genres[next() % 4], frequency.c_str()));
    }
    // The same lists the plain way: labels in directory order, sorted stably.
    std::vector<std::pair<std::string, std::uint32_t>> college, community, internet, all;
    // Rebuilds the expected lists directly. Each pair holds a label and its record place, pushed
    // in directory order so the later stable sort keeps ties in that order. Talk stations are
    // skipped, as the lists skip them.
    for (std::uint32_t place = 0; place < stations.size(); ++place) {
        const std::string name(stations[place].text_of("station_name"));
        const std::string_view genre = stations[place].text_of("genre");
        const std::string local = name + " - " + std::string(stations[place].text_of("frequency"));
        if (genre == "college" || genre == "community") {
            (genre == "college" ? college : community).emplace_back(local, place);
            all.emplace_back(local, place);
        } else if (genre == "internet") {
            internet.emplace_back(name, place);
            all.emplace_back(name + " - Internet", place);
        }
    }
    const StationLists lists = build_station_lists(stations);
    // Takes the expected pairs by value, so the stable sort by label only changes this copy. The
    // comparison is std::string's, which orders by byte value as the lists do.
    const auto check = [](const ChooserList& list, std::size_t heads,
                          std::vector<std::pair<std::string, std::uint32_t>> expected) {
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The size must be the head count plus one entry per station. Each later index must then
        // match both the label and the record, so two equal labels in swapped order fail on the
        // record.
        ASSERT_EQ(list.size(), heads + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(list.label(heads + i), expected[i].first) << i;
            ASSERT_EQ(list.choice(heads + i)->record, expected[i].second) << i;
        }
    };
    // The genre lists have 2 heads and the all-stations list has 3, because of "Random!".
    check(lists.college_stations, 2, college);
    check(lists.community_stations, 2, community);
    check(lists.internet_stations, 2, internet);
    check(lists.all_stations, 3, all);

    // Internet stations in the same order with " - Internet" behind their names or not.
    std::vector<StationRecord> plain;
    all.clear();
    // 600 stations draw from 400 names, every third one internet, so the same name often appears
    // in both genres. "Station 7 - 88.1 FM" must then come before "Station 7 - Internet", since
    // '8' sorts below 'I', whatever their directory order.
    for (std::uint32_t place = 0; place < 600; ++place) {
        const std::string name = "Station " + std::to_string(next() % 400);
        const bool online = place % 3 == 0;
        plain.push_back(station(name.c_str(), online ? "internet" : "college", "88.1 FM"));
        all.emplace_back(name + (online ? " - Internet" : " - 88.1 FM"), place);
    }
    check(build_station_lists(plain).all_stations, 3, all);
}

TEST(StationLists, TheSampleDirectoryFillsEachList) {
    // The sample directory and its XML model are read from the source tree's assets through the
    // same extraction the program uses. WAVELARK_SOURCE_DIR must name that tree.
    const std::filesystem::path assets = std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets";
    std::ifstream file(assets / "stations.xml", std::ios::binary);
    std::ostringstream document;
    document << file.rdbuf();
    quillmap::Model model(assets / "xml-model.xml");
    const std::vector<StationRecord> stations =
        extract_stations(model, document.str(), "stations.xml");
    const StationLists lists = build_station_lists(stations);
    const auto has = [](const std::vector<std::string>& list, const char* label) {
        return std::find(list.begin(), list.end(), label) != list.end();
    };
    // One known station per list shows that real records reach each list with the expected label
    // format.
    EXPECT_TRUE(has(lists.college_stations.labels().to_strings(), "Radio K - 770 AM"));
    EXPECT_TRUE(has(lists.community_stations.labels().to_strings(), "KEXP - 90.3 FM"));
    EXPECT_TRUE(has(lists.internet_stations.labels().to_strings(), "Groove Salad"));
    // The size check that follows counts every record except the one of another genre, plus the 3
    // heads.
    EXPECT_TRUE(has(lists.all_stations.labels().to_strings(), "Groove Salad - Internet"));
    // One station of another genre is in the directory and in no list.
    EXPECT_EQ(lists.all_stations.size(), stations.size() - 1 + 3);
}

TEST(StationLookup, AChooserEntryPlaysItsOwnStationWhereKeysCollide) {
    // "Radio K" and "RadioK" share the key "RadioK": the key finds the first, the entry its own.
    const std::vector<StationRecord> records = {
        station("Radio K", "college", "770 AM", "http://radio-k/"),
        station("RadioK", "internet", "-", "http://radiok-online/"),
    };
    // Only the key index inside the lookup depends on keys. A chooser entry carries its record
    // number, so it resolves to that record directly.
    const StreamLookup streams(records, *parse_directory_server("http://h"));
    const ChooserList internet = build_station_lists(records).internet_stations;
    // Index 2 is the first station entry after the two heads, which here is record 1, "RadioK".
    const std::optional<StationChoice> chosen = internet.choice(2);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(streams.stream_url(*chosen), "http://radiok-online/");
    EXPECT_EQ(streams.station_name(*chosen), "RadioK");
    // Decoding "RadioK" as a key goes through the index, which returns the first record with that
    // key: "Radio K", record 0. That is why the entry and the key give different streams.
    const StationChoice by_key =
        decode_station_parameter("RadioK", streams.index(), RandomKeys::any_case);
    EXPECT_EQ(streams.stream_url(by_key), "http://radio-k/");
    EXPECT_EQ(streams.station_name(by_key), "Radio K");
}

}  // namespace
