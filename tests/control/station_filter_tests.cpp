#include "control/station_filter.h"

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
        // Greek and Cyrillic capitals are lowered too; the final sigma is a sigma.
        {"ΡΑΔΙΟΦΩΝΟ Λόγος", "ραδιοφωνο λόγοσ"},
        {"РАДИО Ёлка Ѐ", "радио ёлка ѐ"},
        // Tabs, line breaks and the no-break space find what a space finds.
        {"a\tb\r\nc\xC2\xA0"
         "d",
         "a b  c d"},
        // Everything else is kept as it is.
        {"× ÷ 日本 ☕ 1-2/3", "× ÷ 日本 ☕ 1-2/3"},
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
    const StationFilter filter(TextList{"All Stations", " ", "Random!", "Café del Mar - Internet",
                                        "KEXP - 90.3 FM", "Kex Radio - 101.1", "WKEX - 88.5",
                                        "kexp - 90.3 FM", "Radio Ñandú - 99.0"});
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
        // Spaces and punctuation are part of the text to find.
        {"del mar", {3}},
        {"radio - 1", {5}},
        {"kex radio", {5}},
        {"kexradio", {}},
        {"- 90.3 fm", {4, 7}},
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

TEST(StationFilter, FindsAnyScriptAndPastedText) {
    const StationFilter filter(TextList{"Радио Ваня - 101.7", "Ελληνικό Ράδιο", "日本のラジオ",
                                        "Dream Factory - Internet", "R&B: Soul/Funk 24-7"});
    EXPECT_EQ(filter.matching_entries("радио"), (Indexes{0}));
    EXPECT_EQ(filter.matching_entries("ВАНЯ"), (Indexes{0}));
    EXPECT_EQ(filter.matching_entries("ελληνικό"), (Indexes{1}));
    EXPECT_EQ(filter.matching_entries("ラジオ"), (Indexes{2}));
    EXPECT_EQ(filter.matching_entries("r&b: soul/funk 24-7"), (Indexes{4}));
    EXPECT_EQ(filter.matching_entries(clean_pasted_text("  Dream\r\n  Factory\t\n")), (Indexes{3}));
}

TEST(CleanPastedText, KeepsOneLineOfBoundedText) {
    EXPECT_EQ(clean_pasted_text(" \tDream \r\nFactory \n"), "Dream Factory");
    EXPECT_EQ(clean_pasted_text("\n\n"), "");
    EXPECT_EQ(clean_pasted_text("Café\x7F Ω"), "Café Ω");
    // A long paste is cut between characters: "é" is two bytes.
    const std::string long_text = "a" + std::string(kMaxPastedBytes, 'x');
    EXPECT_EQ(clean_pasted_text(long_text).size(), kMaxPastedBytes);
    std::string accents;
    while (accents.size() <= kMaxPastedBytes) {
        accents += "é";
    }
    const std::string cut = clean_pasted_text("x" + accents);
    EXPECT_EQ(cut.size(), kMaxPastedBytes - 1);
    EXPECT_EQ(cut.substr(cut.size() - 2), "é");
}

}  // namespace
