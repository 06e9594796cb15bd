/*
 * Tests StationRecord's storage of fields and the lookup of stations by key, through StreamLookup
 * and StationIndex. It checks that replace_stations can run while another thread asks for stream
 * addresses. It also covers how decode_station_parameter reads a request's text, and the helpers
 * that take a directory server apart and form addresses from it.
 */
#include "stations/stream_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A record with the four fields of a directory station; the stream address defaults to one shared
// by all.
StationRecord station(const char* name, const char* genre, const char* frequency,
                      const char* url = "http://stream.example/") {
    return {
        {"station_name", name}, {"genre", genre}, {"frequency", frequency}, {"stream_url", url}};
}

// set replaces a field's text, and fields() comes back sorted by name whatever the order of
// setting. An empty text is present as an empty view, while an absent field gives nullopt.
TEST(StationRecord, KeepsOneTextPerFieldInNameOrder) {
    StationRecord record{{"stream_url", "http://a/"}, {"genre", "college"}};
    record.set("station_name", "KEXP");
    record.set("genre", "community");
    record.set("a", "");
    EXPECT_EQ(record.fields(), (std::vector<StationRecord::Field>{{"a", ""},
                                                                  {"genre", "community"},
                                                                  {"station_name", "KEXP"},
                                                                  {"stream_url", "http://a/"}}));
    EXPECT_EQ(record.field("a"), std::string_view());
    EXPECT_EQ(record.field("frequency"), std::nullopt);
    EXPECT_EQ(record.text_of("station_name"), "KEXP");
    // Construction order makes no difference: the fields always come back sorted by name.
    EXPECT_EQ((StationRecord{{"c", "1"}, {"a", "2"}, {"b", "3"}}).fields(),
              (std::vector<StationRecord::Field>{{"a", "2"}, {"b", "3"}, {"c", "1"}}));
    // The list holds genre twice and still equals record, whose genre is "community", so the later
    // of two texts for one name is the one kept.
    EXPECT_EQ(record, (StationRecord{{"station_name", "KEXP"},
                                     {"a", ""},
                                     {"stream_url", "http://a/"},
                                     {"genre", "college"},
                                     {"genre", "community"}}));
}

TEST(StationRecord, KeepsTextsOfEveryLength) {
    const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    // Texts of 0 to 40 bytes and names of 1 to 41; size 10, for example, gives the name
    // "nabcdefghij" and the text "defghijklm", from offset 10 % 7 = 3. The "zz" text shrinks from
    // 40 to 0 bytes as the others grow.
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string name = "n" + bytes.substr(0, size);
        const std::string text = bytes.substr(size % 7, size);
        const StationRecord record{{"a", text}, {name, text}, {"zz", bytes.substr(0, 40 - size)}};
        EXPECT_EQ(record.field("a"), text) << size;
        EXPECT_EQ(record.field(name), text) << size;
        EXPECT_EQ(record.field("zz"), bytes.substr(0, 40 - size)) << size;
        EXPECT_EQ(record.fields().size(), 3u) << size;
    }
}

// Keys drop the spaces of a name but keep its case: "RadioK" finds "Radio K", "WFMU" does not find
// "wfmu", and "Radio K" with its space finds nothing. Of the two WXYC records the first wins.
TEST(StationLookup, FindsTheFirstStationWhoseKeyMatches) {
    const StreamLookup streams(
        {
            station("WXYC", "college", "89.3 FM", "http://first/"),
            station("Radio K", "college", "770 AM", "http://radio-k/"),
            station("WXYC", "college", "89.3 FM", "http://second/"),
            station("wfmu", "community", "91.1 FM", "http://wfmu/"),
        },
        *parse_directory_server("http://h"));
    const struct {
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"WXYC", "http://first/"}, {"RadioK", "http://radio-k/"},
        {"WFMU", std::nullopt},    {"wfmu", "http://wfmu/"},
        {"", std::nullopt},        {"Radio K", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The choice carries no place, so the station is found by key alone.
        EXPECT_EQ(streams.stream_url({StationChoice::Kind::station, c.key, {}}), c.expected);
    }
    // A lookup with no stations answers nothing for any key.
    EXPECT_EQ(StreamLookup().stream_url({StationChoice::Kind::station, "WXYC", {}}), std::nullopt);
}

TEST(StationLookup, ManyStationsFindTheirFirstRecordByKey) {
    // Enough records for the index to be sorted by radix, keys alike in their first 16 bytes,
    // names that share a key, and records without a name.
    const std::string pieces[] = {"A", " ", "b", "Radio Station Nu", "\x01", "Z9"};
    // A fixed seed, so every run builds the same 2000 records.
    std::uint32_t seed = 777;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<StationRecord> records;
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (unsigned n = 1 + next() % 4; n > 0; --n) {
            name += pieces[next() % std::size(pieces)];
        }
        // Every 97th record, the first among them, has no station_name and must be skipped by the
        // index.
        if (i % 97 == 0) {
            records.push_back({{"genre", "college"}});
        } else {
            records.push_back(station(name.c_str(), "college", "1"));
        }
    }
    const StationIndex index(records);
    for (std::uint32_t place = 0; place < records.size(); ++place) {
        const auto name = records[place].field("station_name");
        if (!name) {
            continue;
        }
        const std::string key = station_key_for_name(*name);
        std::uint32_t first = 0;
        // A plain scan for the first record with the same key, as the reference for index.find; it
        // always stops, at the latest at place itself.
        while (!records[first].field("station_name") ||
               station_key_for_name(records[first].text_of("station_name")) != key) {
            ++first;
        }
        ASSERT_EQ(index.find(key), first) << key;
    }
    // No piece holds a "Q", so no key can be "Q".
    EXPECT_EQ(index.find("Q"), std::nullopt);
    // A key has no spaces, so this text, with its spaces, cannot be a key.
    EXPECT_EQ(index.find("Radio Station Nu"), std::nullopt);
    // No piece holds an "X", so this key matches none of the names built from up to four pieces.
    EXPECT_EQ(index.find("RadioStationNuRadioStationNuRadioStationNuRadioStationNuX"),
              std::nullopt);
}

// The worker keeps asking with a choice made for the first list, while the main thread swaps
// between two lists in which place 1 holds WFMU and then KEXP. Only WFMU's old or new address may
// come back, never that of the station at the stale place.
TEST(StationLookup, ReplacedStationsAnswerWhileWorkersAsk) {
    StreamLookup streams({station("Radio K", "college", "770 AM", "http://radio-k/"),
                          station("WFMU", "community", "91.1 FM", "http://wfmu/")},
                         *parse_directory_server("http://h"));
    // A choice made before the change: WFMU at place 1.
    const StationChoice wfmu = StationChoice::station("WFMU", 1);
    std::atomic<bool> asking{true};
    std::thread worker([&] {
        while (asking) {
            const auto url = streams.stream_url(wfmu);
            ASSERT_TRUE(url == "http://wfmu/" || url == "http://wfmu-new/") << url.value_or("-");
            // Decoding runs against the same lookup during the swaps as well.
            streams.decode("WFMU", RandomKeys::any_case);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Radio K removed: WFMU moves to place 0, and place 1 is nobody's or another's.
        streams.replace_stations({station("WFMU", "community", "91.1 FM", "http://wfmu-new/"),
                                  station("KEXP", "internet", "-", "http://kexp/")});
        streams.replace_stations({station("Radio K", "college", "770 AM", "http://radio-k/"),
                                  station("WFMU", "community", "91.1 FM", "http://wfmu/")});
    }
    streams.replace_stations({station("WFMU", "community", "91.1 FM", "http://wfmu-new/"),
                              station("KEXP", "internet", "-", "http://kexp/")});
    // Set only after the last replacement, so that list is the one the final checks read.
    asking = false;
    worker.join();
    EXPECT_EQ(streams.station_name(wfmu), "WFMU");
    EXPECT_EQ(streams.stream_url(wfmu), "http://wfmu-new/");
}

// One call gives the whole choice. "tts" gives spoken text, and known keys give their places, as
// "KEXP" at 2 and "RandomAccess" at 1. "myRaNdOmKey" is random under any_case but an unplaced
// station under capital_r, and "Nowhere" is an unplaced station under either.
TEST(StationChoice, TheTextParameterIsDecodedOnce) {
    const StationIndex index({station("tts", "internet", "-"),
                              station("Random Access", "internet", "-"),
                              station("KEXP", "internet", "-")});
    using Kind = StationChoice::Kind;
    const struct {
        const char* parameter;
        RandomKeys rule;
        StationChoice expected;
    } cases[] = {
        {"tts", RandomKeys::any_case, StationChoice::spoken_text()},
        {"STOP", RandomKeys::capital_r, StationChoice::stop()},
        {"KEXP", RandomKeys::any_case, {Kind::station, "KEXP", 2}},
        {"RandomAccess", RandomKeys::any_case, {Kind::station, "RandomAccess", 1}},
        {"Random!", RandomKeys::capital_r, StationChoice::random()},
        {"myRaNdOmKey", RandomKeys::any_case, StationChoice::random()},
        {"myRaNdOmKey", RandomKeys::capital_r, {Kind::station, "myRaNdOmKey", {}}},
        {"therandomshow", RandomKeys::capital_r, {Kind::station, "therandomshow", {}}},
        {"Nowhere", RandomKeys::any_case, {Kind::station, "Nowhere", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(decode_station_parameter(c.parameter, index, c.rule), c.expected);
    }
}

// Any 127.x.x.x address, localhost and [::1] count as loopback, with the scheme and host matched
// without regard to case. "127.example" is a name, not an address, and a text that is no address
// is not loopback.
TEST(StationAddresses, LoopbackServersAreTold) {
    const struct {
        const char* server;
        bool loopback;
    } cases[] = {{"http://127.0.0.1:8731", true},
                 {"http://127.1.2.3", true},
                 {"http://localhost:80/", true},
                 {"http://[::1]:8731", true},
                 {"http://192.168.2.10:8731", false},
                 {"https://radio.example", false},
                 {"http://127.example", false},
                 {"HTTP://LOCALHOST", true},
                 {"not an address", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(is_loopback_server(c.server), c.loopback);
    }
}

// http and https are accepted in any case, while file and mms are rejected. The text is kept as it
// was given, and an IPv6 host keeps its brackets.
TEST(StationAddresses, ADirectoryServerIsTakenApartOnce) {
    const struct {
        const char* text;
        bool valid;
        bool loopback;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:8731", true, true, "127.0.0.1"},
        {"HTTPS://radio.example", true, false, "radio.example"},
        {"http://[::1]:8731", true, true, "[::1]"},
        {"http://192.168.2.10:8731", true, false, "192.168.2.10"},
        {"file:///etc", false, false, ""},
        {"mms://127.0.0.1", false, false, ""},
        {"not an address", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DirectoryServer> server = parse_directory_server(c.text);
        ASSERT_EQ(server.has_value(), c.valid);
        if (server) {
            EXPECT_EQ(server->text, c.text);
            EXPECT_EQ(server->loopback, c.loopback);
            EXPECT_EQ(server->address.host, c.host);
        }
    }
}

TEST(StationAddresses, FormedFromTheServer) {
    EXPECT_EQ(directory_address("http://127.0.0.1:8731"), "http://127.0.0.1:8731/xml.php");
    EXPECT_EQ(random_stream_address("http://h"), "http://h/chumby/random");
    EXPECT_EQ(station_address("http://h", "RadioK"), "http://h/chumby/RadioK");
    // Reserved characters and non-ASCII bytes are percent-encoded: "#" becomes %23, "/" becomes
    // %2F, "%" becomes %25, and the UTF-8 bytes C3 A9 become %C3%A9.
    EXPECT_EQ(station_address("http://h", "Radio#1?a=b%/\xc3\xa9"),
              "http://h/chumby/Radio%231%3Fa%3Db%25%2F%C3%A9");
}

}  // namespace
