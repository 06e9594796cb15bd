/*
 * Checks first_stream_of_playlist, which takes the address a playlist was fetched from and the
 * fetched body, and returns the first stream address it finds or throws std::runtime_error. The
 * bodies cover PLS, M3U, XSPF, HLS and ASX, in plain bytes and in UTF-16 of either byte order. One
 * table pairs each body with the stream it must give. A second pairs bodies that give nothing with
 * a phrase the error must contain. A third feeds generated hostile bodies of about 1 MiB.
 */
#include "playlists/playlist_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "playlists/playlist_import.h"
#include "tests/support/hostile_playlists.h"

namespace {

using namespace std::string_literals;

// The address the body was fetched from. Only the HLS row expects it back: for HLS the stream is
// the playlist's own address, not a line inside it.
constexpr const char* kAddress = "http://127.0.0.1:9/listen.pls";

// `utf8` (ASCII here) as UTF-16 with its byte-order mark.
std::string utf16(std::string_view utf8, bool big_endian) {
    // The mark comes first. Each input character then adds two bytes, so "AB" big-endian becomes
    // FE FF 00 41 00 42.
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : utf8) {
        // "\0"s is a one-byte std::string holding a zero. A bare "\0" concatenated with a char
        // would treat the literal as an empty C string, and the zero byte would be lost.
        bytes += big_endian ? "\0"s + c : std::string(1, c) + '\0';
    }
    return bytes;
}

// A one-entry PLS with CR LF line ends. It is used raw and in both UTF-16 orders, so those three
// rows differ only in encoding.
constexpr const char* kPls =
    "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.0.1:9/first\r\n";

TEST(FirstStreamOfPlaylist, ReadsEachFormatTheDeviceIsGiven) {
    // what labels the row in the failure trace, body is the exact bytes handed over, and stream is
    // the expected result.
    const struct {
        const char* what;
        std::string body;
        std::string stream;
    } cases[] = {
        {"PLS", kPls, "http://127.0.0.1:9/first"},
        {"PLS in UTF-16, little-endian", utf16(kPls, false), "http://127.0.0.1:9/first"},
        {"PLS in UTF-16, big-endian", utf16(kPls, true), "http://127.0.0.1:9/first"},
        {"M3U in UTF-16", utf16("#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/first\n", false),
         "http://127.0.0.1:9/first"},
        {"XSPF in UTF-16",
         utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><playlist><trackList><track>"
               "<location>http://127.0.0.1:9/first</location></track></trackList></playlist>",
               false),
         "http://127.0.0.1:9/first"},
        {"HLS", "\xEF\xBB\xBF#EXTM3U\n#EXT-X-VERSION:3\nchunk.ts\n", kAddress},
        {"ASX in UTF-16",
         utf16("<asx version=\"3.0\"><entry><ref href=\"http://127.0.0.1:9/first\"/></entry></asx>",
               true),
         "http://127.0.0.1:9/first"},
        {"ASX in any case, with references and spaces",
         "  <ASX><Entry><REF Href = \" http://127.0.0.1:9/a?x=1&amp;y=2 \"/></Entry></ASX>",
         "http://127.0.0.1:9/a?x=1&y=2"},
        {"ASX that is not well-formed XML",
         "<asx><entry><ref href='mms://127.0.0.1/live'><ref href='http://127.0.0.1:9/b'",
         "http://127.0.0.1:9/b"},
        // A second href of a tag counts, the tag's end is its first '>', an <entryref> is no
        // stream and a quote that is never closed ends the search.
        {"ASX with a tag of two hrefs",
         "<asx><ref href=\"file:///x\" href=\"http://127.0.0.1:9/c\"></asx>",
         "http://127.0.0.1:9/c"},
        {"ASX with an address cut at '>'",
         "<asx><ref href=\"http://127.0.0.1:9/?a>b\"/><ref href=\"http://127.0.0.1:9/d\"/></asx>",
         "http://127.0.0.1:9/d"},
        {"ASX with an entry reference",
         "<asx><entryref href=\"http://127.0.0.1:9/more.asx\"/><ref href='http://127.0.0.1:9/e'/>"
         "</asx>",
         "http://127.0.0.1:9/e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first_stream_of_playlist(kAddress, c.body), c.stream);
    }
}

// Each row's reason is a substring that must appear in the thrown message, not the whole message.
TEST(FirstStreamOfPlaylist, SaysWhyABodyGivesNoStream) {
    const struct {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"empty PLS", "[playlist]\nNumberOfEntries=0\n", "the PLS playlist holds no http"},
        {"PLS of files in UTF-16", utf16("[playlist]\nFile1=file:///etc/passwd\n", false),
         "the PLS playlist holds no http"},
        {"ASX without a stream", "<asx><ref href=\"mms://127.0.0.1/a\"/><ref href='http", "ASX"},
        {"unclosed quote in ASX", "<asx><ref href=\"http://127.0.0.1:9/f'/></asx>", "ASX"},
        {"web page", "<html><body>Not here</body></html>", "not a playlist"},
        {"JSON export", "[{\"name\":\"A\",\"url\":\"http://127.0.0.1:9/a\"}]",
         "JSON station export"},
        {"nothing", "\xFF\xFE", "not a playlist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // If the call returns, ADD_FAILURE records it and the loop still runs the remaining rows.
        // An exception other than std::runtime_error is not caught here and fails the whole test.
        try {
            first_stream_of_playlist(kAddress, c.body);
            ADD_FAILURE() << "gave a stream";
        } catch (const std::runtime_error& error) {
            // The full message is streamed on mismatch, so a failure shows what was said instead.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// Each reader takes one pass over its input whatever it holds: these hostile playlists of the
// largest size fetched read like any other (bench/playlist_benchmarks.cpp measures how fast).
TEST(FirstStreamOfPlaylist, ReadsHostilePlaylistsOfTheLargestSizeFetched) {
    const struct {
        const char* what;
        // Each generator takes a target size in bytes and returns a body whose first stream is
        // kHostileStream.
        std::function<std::string(std::size_t)> make;
    } cases[] = {
        {"ASX", hostile_asx},
        {"PLS", hostile_pls},
        {"M3U", hostile_m3u},
        {"XSPF", hostile_xspf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 1 << 20 asks for 1048576 bytes.
        const std::string body = c.make(std::size_t{1} << 20);
        // 1000 << 10 is 1024000, so the generator must really have built a body close to the size
        // asked for.
        ASSERT_GT(body.size(), std::size_t{1000} << 10);
        EXPECT_EQ(first_stream_of_playlist(kAddress, body), kHostileStream);
    }
}

}  // namespace
