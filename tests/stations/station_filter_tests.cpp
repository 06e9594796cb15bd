#include "stations/station_filter.h"

#include <gtest/gtest.h>

namespace {

using Indexes = std::vector<std::size_t>;

TEST(FoldForFinding, LowersAndDropsAccentsOfLatinLetters) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"KEXP - 90.3 FM", "kexp - 90.3 fm"},
        {"Café Olé", "cafe ole"},
        {"ÀÉÎÕÜ àéîõü Ññ Çç", "aeiou aeiou nn cc"},
        {"Straße Æther Œuvre Þing", "strasse aether oeuvre thing"},
        {"Łódź Dvořák Ħal Ŧ ſ", "lodz dvorak hal t s"},
        // Outside the table: kept as they are, upper case too.
        {"× ÷ Ω Я 日本", "× ÷ Ω Я 日本"},
        // Broken UTF-8: a lead byte without its follower is kept.
        {"a\xC3", "a\xC3"},
        {"\xC3(", "\xC3("},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fold_for_finding(c.text), c.folded);
    }
}

TEST(StationFilter, FindsEntriesContainingTheTypedTextInListOrder) {
    const StationFilter filter(TextList{
        "All Stations", " ", "Random!", "Café del Mar - Internet", "KEXP - 90.3 FM",
        "Kex Radio - 101.1", "WKEX - 88.5", "kexp - 90.3 FM", "Radio Ñandú - 99.0"});
    const struct {
        const char* typed;
        Indexes matches;
    } cases[] = {
        {"kex", {4, 5, 6, 7}},
        {"KEX", {4, 5, 6, 7}},
        {"cafe", {3}},
        {"CAFÉ", {3}},
        {"nandu", {8}},
        {"ñandú", {8}},
        // The frequency is part of the label.
        {"90.3", {4, 7}},
        {"stations", {0}},
        {"!", {2}},
        // Each matching entry once, however often it holds the text.
        {"a", {0, 2, 3, 5, 8}},
        {" - ", {3, 4, 5, 6, 7, 8}},
        // The text must lie inside one label, never across two.
        {"fmkex", {}},
        {"xyz", {}},
        {"internet - ", {}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(filter.matching_entries(c.typed), c.matches);
    }
}

TEST(StationFilter, FindsAtBothEndsOfTheLabels) {
    const StationFilter filter(TextList{"ab", "", "ba", "b"});
    EXPECT_EQ(filter.matching_entries("b"), (Indexes{0, 2, 3}));
    EXPECT_EQ(filter.matching_entries("ab"), (Indexes{0}));
    EXPECT_EQ(filter.matching_entries("ba"), (Indexes{2}));
    EXPECT_EQ(filter.matching_entries("bab"), (Indexes{}));
    EXPECT_EQ(StationFilter(TextList{}).matching_entries("a"), (Indexes{}));
}

}  // namespace
