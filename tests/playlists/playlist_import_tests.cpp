#include "playlists/playlist_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temporary_directory.h"

namespace {

const std::filesystem::path kSamples =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "tests" / "data" / "import";

std::string without_spaces_at_ends(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos
               ? std::string()
               : std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

struct Station {
    std::string name;
    std::string url;
    std::size_t line;
};

struct Refused {
    std::size_t line;
    std::string address;
    std::string reason;  // a part of the reason
};

TEST(PlaylistImport, ReadsEachFormatFromASample) {
    const struct {
        const char* file;
        PlaylistFormat format;
        std::vector<Station> stations;
        std::vector<Refused> refused;
    } cases[] = {
        {"extended.m3u",
         PlaylistFormat::extended_m3u,
         {{"WFMU 91.1 Freeform", "http://stream0.wfmu.org/freeform-128k", 3},
          {"ice.somafm.example.com", "https://ice.somafm.example.com:443/groovesalad-128-mp3", 6},
          {"Radio Paradise - Main Mix (AAC 320)", "http://stream.radioparadise.example.com/aac-320",
           9}},
         {}},
        {"plain.m3u",
         PlaylistFormat::m3u,
         {{"kexp-mp3-128.example.org", "http://kexp-mp3-128.example.org/kexp128.mp3", 3},
          {"wbgo.example.org", "http://wbgo.example.org:8000/jazz", 4}},
         {}},
        {"stations.pls",
         PlaylistFormat::pls,
         {{"KZSC Santa Cruz", "http://icecast.example.net:8000/main.mp3", 6},
          {"Second Relay", "http://relay.example.net:8000/live", 3},
          {"secure.example.net", "https://secure.example.net/stream?format=aac&bitrate=96", 9}},
         {}},
        {"playlist.xspf",
         PlaylistFormat::xspf,
         {{"Live & Loud FM", "http://live.example.fm/stream.mp3?user=me&quality=high", 5},
          {"radio.example.de", "https://radio.example.de/hq.ogg", 10}},
         {{16, "", "without a location"}}},
        {"radio-browser.json",
         PlaylistFormat::json_export,
         {{"Radio Swiss Jazz", "http://stream.srg-ssr.example.ch/m/rsj/mp3_128?resolved=1", 2},
          {"radio.example.pl", "http://radio.example.pl:8000/rock", 3},
          {"Ελληνικό Ραδιόφωνο <Athens>", "http://athens.example.gr/live", 4}},
         {{5, "file:///home/me/music.mp3", "file:"}}},
        {"radio-browser.csv",
         PlaylistFormat::csv_export,
         {{"Radio Swiss Jazz", "http://stream.srg-ssr.example.ch/m/rsj/mp3_128?resolved=1", 2},
          {"radio.example.pl", "http://radio.example.pl:8000/rock", 3},
          {"The \"Quoted\", Station", "http://quoted.example.org/live", 4}},
         {{6, "javascript:alert(1)", "javascript:"}}},
        // The lists other radio programs keep: no header, '#' comments, the name first.
        {"headerless.csv",
         PlaylistFormat::csv_list,
         {{"Name, with comma", "http://comma.example.org/stream", 2},
          {"Radio Ñandú", "http://nandu.example.es:8000/live", 3},
          {"The \"Quoted\" One", "https://quoted.example.net/live.aac", 6},
          {"WFMU", "http://stream0.wfmu.example.org/freeform-128k", 7}},
         {{8, "streams/relative.mp3", "a relative address"},
          {9, "", "a line without a stream address in its second column"}}},
        {"all-refused.csv",
         PlaylistFormat::csv_list,
         {},
         {{2, "file:///home/me/radio.mp3", "file:"},
          {3, "javascript:alert(1)", "javascript:"},
          {4, "rtsp://media.example.org/live", "rtsp:"},
          {5, "", "second column"}}},
        // Lines of other formats are refused for what they are, not as M3U addresses.
        {"misplaced-lines.m3u",
         PlaylistFormat::extended_m3u,
         {{"Fine", "http://fine.example.org/live", 3}},
         {{4, "Night Jazz,http://csv.example.org/stream,mp3", "a line of a CSV station list"},
          {5, "File1=http://pls.example.org/live", "a line of a PLS playlist"},
          {6, "[playlist]", "a line of a PLS playlist"}}},
        {"mixed-endings-bom.m3u",
         PlaylistFormat::extended_m3u,
         {{"Café del Mar", "http://cafe.example.es/stream", 3},
          {"Second", "http://second.example.es/stream", 5}},
         {}},
        {"windows-1252.m3u",
         PlaylistFormat::extended_m3u,
         {{"Café €uro “Hits”", "http://cafe.example.fr/stream", 3}},
         {}},
        {"hostile.m3u",
         PlaylistFormat::extended_m3u,
         {{"Fine", "https://fine.example.org/live", 15}},
         {{3, "file:///etc/passwd", "file:"},
          {5, "javascript:alert(document.cookie)", "javascript:"},
          {7, "streams/live.mp3", "relative"},
          {9, "rtsp://media.example.org/live", "rtsp:"},
          {11, "http:///path", "no host"},
          {13, "http://bad example.org/", "white space"}}},
    };
    const StationDefaults defaults{"college", "88.1 FM"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const PlaylistContents contents =
            read_playlist(read_playlist_bytes(kSamples / c.file), defaults);
        EXPECT_EQ(contents.format, c.format);
        ASSERT_EQ(contents.stations.size(), c.stations.size());
        for (std::size_t i = 0; i < c.stations.size(); ++i) {
            SCOPED_TRACE(c.stations[i].name);
            EXPECT_EQ(contents.stations[i].name, c.stations[i].name);
            EXPECT_EQ(contents.stations[i].url, c.stations[i].url);
            EXPECT_EQ(contents.stations[i].position.line, c.stations[i].line);
            EXPECT_EQ(contents.stations[i].genre, "college");
            EXPECT_EQ(contents.stations[i].frequency, "88.1 FM");
        }
        ASSERT_EQ(contents.refused.size(), c.refused.size());
        for (std::size_t i = 0; i < c.refused.size(); ++i) {
            SCOPED_TRACE(c.refused[i].address);
            EXPECT_EQ(contents.refused[i].position.line, c.refused[i].line);
            EXPECT_EQ(contents.refused[i].address, c.refused[i].address);
            EXPECT_NE(contents.refused[i].reason.find(c.refused[i].reason), std::string::npos)
                << contents.refused[i].reason;
        }
    }
}

// The program's own format (favourites.xml, another remote's stations.xml) keeps each
// station's genre and frequency; what the directory cannot take falls back to the defaults.
TEST(PlaylistImport, AStationDirectoryKeepsItsGenresAndFrequencies) {
    const std::string directory =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<stations>\n"
        "  <station><station_name>WXYC</station_name><genre>college</genre>\n"
        "    <frequency>89.3 FM</frequency><stream_url>http://wxyc.example.org/live</stream_url>\n"
        "  </station>\n"
        "  <station><station_name>Jazz &amp; More</station_name><genre>jazz</genre>\n"
        "    <frequency> </frequency><stream_url>https://jazz.example.org/hq</stream_url>\n"
        "  </station>\n"
        "  <station><station_name>No Stream</station_name><genre>community</genre></station>\n"
        "  <station><station_name>Local</station_name><genre>community</genre>\n"
        "    <frequency>101.1</frequency><stream_url>file:///tmp/x.mp3</stream_url></station>\n"
        "</stations>\n";
    const PlaylistContents contents =
        read_playlist(PlaylistBytes(std::string(directory)), StationDefaults{"internet", "-"});
    EXPECT_EQ(contents.format, PlaylistFormat::station_directory);
    ASSERT_EQ(contents.stations.size(), 2u);
    EXPECT_EQ(contents.stations[0].name, "WXYC");
    EXPECT_EQ(contents.stations[0].url, "http://wxyc.example.org/live");
    EXPECT_EQ(contents.stations[0].genre, "college");
    EXPECT_EQ(contents.stations[0].frequency, "89.3 FM");
    EXPECT_EQ(contents.stations[0].position.line, 3u);
    EXPECT_EQ(contents.stations[1].name, "Jazz & More");
    EXPECT_EQ(contents.stations[1].genre, "internet");
    EXPECT_EQ(contents.stations[1].frequency, "-");
    ASSERT_EQ(contents.refused.size(), 2u);
    EXPECT_EQ(contents.refused[0].position.line, 9u);
    EXPECT_NE(contents.refused[0].reason.find("without a stream_url"), std::string::npos);
    EXPECT_EQ(contents.refused[1].address, "file:///tmp/x.mp3");
}

// XSPF, the JSON and the CSV exports keep the kind their genre or tags name, and a frequency
// where they carry one; a station whose tags name no kind gets the import's defaults.
TEST(PlaylistImport, ExportsAndXspfKeepTheKindTheirGenreOrTagsName) {
    const struct {
        const char* name;
        std::string text;
        PlaylistFormat format;
    } cases[] = {
        {"XSPF",
         "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
         "<track><location>http://a.example.org/</location><title>A</title>\n"
         "  <meta rel=\"http://example.org/terms/genre\">College Radio</meta>\n"
         "  <meta rel=\"http://example.org/terms/frequency\">88.1 FM</meta></track>\n"
         "<track><location>http://b.example.org/</location><title>B</title>\n"
         "  <extension application=\"http://example.org/app\"><genre>jazz</genre>"
         "<genre>community</genre></extension></track>\n"
         "<track><location>http://c.example.org/</location><title>C</title>"
         "<annotation>college, but not a genre</annotation></track>\n"
         "</trackList></playlist>\n",
         PlaylistFormat::xspf},
        {"JSON export",
         R"([{"name":"A","url":"http://a.example.org/","tags":"indie,College Radio,rock",
             "frequency":"88.1 FM"},
            {"name":"B","url":"http://b.example.org/","tags":"collegerock","genre":"Community"},
            {"name":"C","url":"http://c.example.org/","tags":"jazz,smooth jazz"}])",
         PlaylistFormat::json_export},
        {"CSV export",
         "name,url,tags,frequency\n"
         "A,http://a.example.org/,\"indie,college\",88.1 FM\n"
         "B,http://b.example.org/,community radio;talk,\n"
         "C,http://c.example.org/,\"jazz,smooth jazz\",\n",
         PlaylistFormat::csv_export},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistContents contents =
            read_playlist(PlaylistBytes(std::string(c.text)), StationDefaults{"internet", "-"});
        EXPECT_EQ(contents.format, c.format);
        ASSERT_EQ(contents.stations.size(), 3u);
        EXPECT_EQ(contents.stations[0].genre, "college");
        EXPECT_EQ(contents.stations[0].frequency, "88.1 FM");
        EXPECT_EQ(contents.stations[1].genre, "community");
        EXPECT_EQ(contents.stations[1].frequency, "-");
        EXPECT_EQ(contents.stations[2].genre, "internet");
    }
}

TEST(PlaylistImport, AKindIsTheFirstTagThatHoldsOneAsAWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"college", "college"},
        {"Jazz; COMMUNITY radio / college", "community"},
        {"internet only|college", "internet"},
        {"collegerock,community-run", "community"},
        {"jazz, smooth jazz", ""},
        {"", ""},
    };
    for (const auto& [tags, kind] : cases) {
        SCOPED_TRACE(tags);
        EXPECT_EQ(station_kind(tags), kind);
    }
}

// A CSV list is told from M3U by its first line that is no comment, read as CSV.
TEST(PlaylistImport, TellsCsvFromM3uByItsFirstDataLine) {
    const struct {
        std::string text;
        PlaylistFormat format;
        std::size_t stations;
    } cases[] = {
        {"# my list\n\"Name, with comma\",  http://a.example/s,mp3\n", PlaylistFormat::csv_list, 1},
        {"Name,\"javascript:alert(1)\"\n", PlaylistFormat::csv_list, 0},
        {"stationuuid,name,URL_RESOLVED\nx,A,http://a.example/s\n", PlaylistFormat::csv_export, 1},
        {"name,\"url\"\nA,http://a.example/s\n", PlaylistFormat::csv_export, 1},
        // An address first, a relative or drive-letter second, an unclosed quote: M3U.
        {"http://a.example/s,x\n", PlaylistFormat::m3u, 1},
        {"Night Jazz,streams/x.mp3\n", PlaylistFormat::m3u, 0},
        {"Local,C:\\music\\a.mp3\n", PlaylistFormat::m3u, 0},
        {"\"Unclosed, http://a.example/s\n", PlaylistFormat::m3u, 0},
        {"Name,http://a b/\n", PlaylistFormat::m3u, 0},
        {"#EXTM3U\nName,http://a.example/s\nhttp://b.example/s\n", PlaylistFormat::extended_m3u, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PlaylistContents contents = read_playlist(PlaylistBytes(c.text), {});
        EXPECT_EQ(contents.format, c.format);
        EXPECT_EQ(contents.stations.size(), c.stations);
    }
}

// Windows editors save "Unicode" text as UTF-16 with a byte-order mark.
TEST(PlaylistImport, ReadsUtf16WithAByteOrderMarkInEitherOrder) {
    const std::string pls =
        "[playlist]\r\nFile1=http://a.example/s\r\nTitle1=Caf\xC3\xA9 \xE2\x82\xAC\r\n";
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        // The title's characters are all below U+0100 but the euro sign (U+20AC).
        for (std::size_t i = 0; i < pls.size(); ++i) {
            char16_t unit = static_cast<unsigned char>(pls[i]);
            if (pls.compare(i, 2, "\xC3\xA9") == 0) {
                unit = 0xE9;
                ++i;
            } else if (pls.compare(i, 3, "\xE2\x82\xAC") == 0) {
                unit = 0x20AC;
                i += 2;
            }
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        const PlaylistContents contents = read_playlist(PlaylistBytes(bytes), {});
        EXPECT_EQ(contents.format, PlaylistFormat::pls);
        ASSERT_EQ(contents.stations.size(), 1u);
        EXPECT_EQ(contents.stations[0].name, "Caf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_EQ(contents.stations[0].url, "http://a.example/s");
        EXPECT_EQ(contents.stations[0].position.line, 2u);
    }
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// A playlist whose one title, with its entities expanded, is 10 MB.
std::string entity_bomb() {
    std::string bytes =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY e0 \"0123456789\">\n";
    for (int level = 1; level <= 6; ++level) {
        bytes += "<!ENTITY e" + std::to_string(level) + " \"" +
                 repeated("&e" + std::to_string(level - 1) + ";", 10) + "\">\n";
    }
    return bytes +
           "]>\n<playlist><trackList><track><title>&e6;</title></track></trackList></playlist>\n";
}

TEST(PlaylistImport, MalformedInputFailsAtItsPosition) {
    const struct {
        const char* what;
        std::string bytes;  // a sample's name when it ends with its extension
        TextPosition position;
        const char* reason;
    } cases[] = {
        {"JSON cut off", "truncated.json", {2, 699}, "ends too early"},
        {"JSON cut off in a string", "[{\"name\":\"Jaz", {1, 14}, "ends too early"},
        {"JSON not an array", "{\"name\":\"A\",\"url\":\"http://a/\"}", {1, 1}, "an array"},
        {"JSON with more after it", "[]\n  {}", {2, 3}, "more after"},
        {"JSON with a missing comma", "[{\"name\":\"A\" \"url\":\"http://a/\"}]", {1, 14}, "JSON"},
        {"JSON not UTF-8", "[{\"name\":\"A\"},\n {\"name\":\"\xFF\"}]", {2, 11}, "UTF-8"},
        {"CSV with a stray quote", "broken-quote.csv", {4, 7}, "begins on line 3"},
        {"CSV quote never closed",
         "name,url\nA,http://a/\n\"B,http://b/\n",
         {3, 0},
         "never closed"},
        {"XSPF not well-formed", "not-well-formed.xspf", {5, 45}, "mismatched tag"},
        {"XML of another kind",
         "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"/>",
         {2, 1},
         "neither an XSPF playlist nor a station directory"},
        {"XSPF nested too deep",
         "<playlist>" + repeated("<a>", 2000),
         {1, 3008},
         "nested deeper than 1000"},
        {"XSPF whose entities expand to 10 MB", entity_bomb(), {11, 36}, "amplification"},
        {"nothing at all", "\xEF\xBB\xBF \r\n\t", {1, 0}, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes.find('.') != std::string::npos && c.bytes.size() < 30
                                      ? read_file(kSamples / c.bytes)
                                      : c.bytes;
        ASSERT_FALSE(bytes.empty());
        try {
            read_playlist(PlaylistBytes(bytes), {});
            ADD_FAILURE() << "read without an error";
        } catch (const PlaylistError& error) {
            EXPECT_EQ(error.position(), c.position) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// Lines are counted only where a position is asked for: an error after thousands of records
// (one a line, with non-ASCII names) is still at its line and column, and each record gathered
// has its own.
TEST(PlaylistImport, AJsonErrorAfterManyRecordsIsAtItsLine) {
    std::string text = "[\n";
    for (int i = 0; i < 5000; ++i) {
        text += i == 3999 ? " {\"name\":\"Bad\" \"url\":\"http://bad.example/\"},\n"
                          : " {\"name\":\"Caf\xC3\xA9 " + std::to_string(i) +
                                "\",\"url\":\"http://s" + std::to_string(i) + ".example/\"},\n";
    }
    text += " {\"name\":\"Last\",\"url\":\"http://last.example/\"}]\n";
    try {
        read_playlist(PlaylistBytes(text), {});
        ADD_FAILURE() << "read without an error";
    } catch (const PlaylistError& error) {
        EXPECT_EQ(error.position(), (TextPosition{4001, 16})) << error.what();
    }

    text.replace(text.find("\"Bad\" "), 6, "\"Bad\",");
    text.replace(text.find("http://s4499."), 4, "ftp");
    const PlaylistContents contents = read_playlist(PlaylistBytes(text), {});
    ASSERT_EQ(contents.stations.size(), 5000u);
    EXPECT_EQ(contents.stations[3999].name, "Bad");
    EXPECT_EQ(contents.stations[3999].position, (TextPosition{4001, 2}));
    EXPECT_EQ(contents.stations.back().position, (TextPosition{5002, 2}));
    ASSERT_EQ(contents.refused.size(), 1u);
    EXPECT_EQ(contents.refused[0].position, (TextPosition{4501, 2}));
}

TEST(PlaylistImport, RefusesInputsOverTheLimitWithoutReadingThem) {
    TemporaryDirectory dir;
    const auto big = dir.path() / "big.json";
    dir.write("big.json", "[]");
    std::filesystem::resize_file(big, kMaxPlaylistBytes + 1);  // sparse: no disk, no time
    try {
        read_playlist_bytes(big);
        ADD_FAILURE() << "read without an error";
    } catch (const PlaylistError& error) {
        EXPECT_NE(std::string(error.what()).find("larger than 256 MiB"), std::string::npos);
    }
    EXPECT_THROW(read_playlist_bytes(dir.path() / "missing.m3u"), PlaylistError);
}

TEST(PlaylistImport, AcceptsOnlyHttpAddressesAndNamesBlankStationsAfterTheirHost) {
    const struct {
        const char* name;
        const char* address;
        const char* station_name;  // nullptr: refused
    } cases[] = {
        {"", "http://user:secret@Stream.Example.org:8000/live", "Stream.Example.org"},
        {" \t ", "HTTPS://[2001:db8::1]:8443/aac", "2001:db8::1"},
        {"  Night\x01Jazz\r\n ", "  http://night.example.org/  ", "Night Jazz"},
        {"Odd\xC2\x85 marks \xEF\xBF\xBE", "http://odd.example.org/", "Odd  marks"},
        {"Latin-1 Caf\xE9", "http://cafe.example.org/", "Latin-1 Café"},
        {"A", "file:///etc/passwd", nullptr},
        {"A", "javascript:alert(1)", nullptr},
        {"A", "data:audio/mpeg;base64,AAAA", nullptr},
        {"A", "//host.example.org/live", nullptr},
        {"A", "../live.mp3", nullptr},
        {"A", "http:/host.example.org/", nullptr},
        {"A", "http://", nullptr},
        {"A", "http://host.example.org/a\tb", nullptr},
        {"A", "http://host.example.org/\xFF", nullptr},
        {"A", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto made = make_station(c.name, c.address, {}, {7, 0});
        if (c.station_name == nullptr) {
            const auto* refused = std::get_if<RefusedEntry>(&made);
            ASSERT_NE(refused, nullptr);
            EXPECT_FALSE(refused->reason.empty());
            EXPECT_EQ(refused->position, (TextPosition{7, 0}));
            continue;
        }
        const auto* station = std::get_if<StationEntry>(&made);
        ASSERT_NE(station, nullptr) << std::get<RefusedEntry>(made).reason;
        EXPECT_EQ(station->name, c.station_name);
        EXPECT_EQ(station->url, without_spaces_at_ends(c.address));
        EXPECT_EQ(station->genre, "internet");
        EXPECT_EQ(station->frequency, "-");
    }
}

}  // namespace
