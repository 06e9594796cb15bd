/*
 * Tests how a stream's title is read from its metadata. clean_stream_title turns raw bytes into
 * bounded, printable UTF-8. stream_title_from_metadata takes the StreamTitle value out of one
 * block. read_stream_title connects to a TestStreamServer, reads up to the first block and hangs
 * up. Each read returns a StreamTitleRead holding an outcome, a title, a detail and a byte count,
 * which the tests check against bounds built from the reader's constants. Failures and hostile
 * streams must come back as outcomes, not exceptions.
 */
#include "net/icy_title_reader.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"

namespace {

using Outcome = StreamTitleRead::Outcome;

// Two multi-byte characters in UTF-8: e with acute accent, and a four-byte emoji.
const std::string kEAcute = "\xC3\xA9";
const std::string kEmoji = "\xF0\x9F\x8E\xB5";
const std::string kEllipsis = "\xE2\x80\xA6";

// Polls for up to 5 s until the server has no open connections, which shows the reader closed its
// side.
bool wait_for_hang_up(const TestStreamServer& server) {
    return wait_for([&] { return server.open_connections() == 0; }, std::chrono::seconds(5));
}

// With a multi-byte text the byte length grows with it: kEAcute repeated 300 times is 600 bytes.
std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// The cut cases expect kMaxTitleCharacters - 1 characters plus one ellipsis, so a cut title holds
// exactly kMaxTitleCharacters characters. With the leading "a", two characters are taken off for
// the emoji.
TEST(CleanStreamTitle, ShowsTextAsTextWithinBounds) {
    const struct {
        std::string raw;
        std::string cleaned;
    } cases[] = {
        {"Artist - Title", "Artist - Title"},
        {"Sigur R" + kEAcute + "s - Hoppip" + kEmoji, "Sigur R" + kEAcute + "s - Hoppip" + kEmoji},
        // Not valid UTF-8: read as Latin-1 (0xF3 is o with acute accent).
        {"Sigur R\xF3s", "Sigur R\xC3\xB3s"},
        // Overlong forms and surrogates are not valid UTF-8 either.
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},
        {"Cut\xE2\x82", "Cut\xC3\xA2"},
        // Control characters go (C0, DEL, and C1 both as UTF-8 and from Latin-1 bytes)...
        {"A\x01\x1B[2JB\x7F", "A[2JB"},
        // ...U+0085 is a line break, so it parts words as one...
        {"A\xC2\x85Z", "A Z"},
        {"A\x85\xFFZ", "A \xC3\xBFZ"},
        // ...and bidirectional and zero-width characters go, so no title turns the window's
        // name around.
        {"\xE2\x80\xAE"
         "Artist\xE2\x80\x8B"
         " - Title\xE2\x81\xA6",
         "Artist - Title"},
        // ...but a line break or tab still parts words, and space at the ends goes.
        {"  Artist\r\n-\tTitle\n", "Artist - Title"},
        {std::string("\0\0\0", 3), ""},
        // Cut on a character boundary, never inside one, and the cut is shown.
        {repeated("x", 500), repeated("x", kMaxTitleCharacters - 1) + kEllipsis},
        {repeated(kEAcute, 300), repeated(kEAcute, kMaxTitleCharacters - 1) + kEllipsis},
        {"a" + repeated(kEmoji, 300), "a" + repeated(kEmoji, kMaxTitleCharacters - 2) + kEllipsis},
    };
    // The trace shows only the first 40 bytes of raw, so long cases stay readable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.substr(0, 40));
        EXPECT_EQ(clean_stream_title(c.raw), c.cleaned);
    }
}

// The value ends at a quote followed by ';' or by NUL padding, not at just any quote, as the
// apostrophe case shows. An empty value gives an empty title, and a block with no StreamTitle
// gives nullopt.
TEST(StreamTitleFromMetadata, TakesTheValueUpToItsEnd) {
    const struct {
        std::string block;
        std::optional<std::string> title;
    } cases[] = {
        {"StreamTitle='Artist - Title';StreamUrl='';", "Artist - Title"},
        {"StreamTitle='Guns N' Roses - Patience';", "Guns N' Roses - Patience"},
        {std::string("StreamTitle='Unended'\0\0\0", 24), "Unended"},
        {"StreamUrl='x';StreamTitle='';", ""},
        {"StreamUrl='http://a/';", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(stream_title_from_metadata(c.block), c.title);
    }
}

// Everything one read may take from a stream: headers, the largest interval and block, and what
// libcurl hands over with the last piece (at most 16 KiB).
constexpr std::size_t kMostBytesOfOneRead =
    kMaxStreamHeaderBytes + kMaxMetadataInterval + 1 + kMaxMetadataBlock + (16 << 10);

// Each case starts its own server. Intervals of 1 and 65536 are both accepted, as are an ICY
// status line and a redirection.
TEST(ReadStreamTitle, ReadsTheFirstBlockAndHangsUp) {
    const struct {
        const char* name;
        TestStreamOptions options;
        std::string path;
    } cases[] = {
        {"plain", {}, "/stream"},
        {"oldest servers' status line", {.status_line = "ICY 200 OK"}, "/stream"},
        {"after a redirection", {}, "/moved"},
        {"largest interval", {.announced_interval = "65536", .interval = 65536}, "/stream"},
        {"smallest interval", {.announced_interval = "1", .interval = 1}, "/stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestStreamServer server(c.options);
        const StreamTitleRead read = read_stream_title(server.address(c.path));
        EXPECT_EQ(read.outcome, Outcome::title) << read.detail;
        EXPECT_EQ(read.title, "Test Artist - First Song");
        // Staying under kMostBytesOfOneRead shows the reader stopped after the first block.
        EXPECT_LE(read.bytes_read, kMostBytesOfOneRead);
        EXPECT_TRUE(wait_for_hang_up(server));
    }
}

TEST(ReadStreamTitle, AStreamWithoutUsableMetadataSaysSo) {
    const struct {
        const char* name;
        std::optional<std::string> announced;
    } cases[] = {
        {"none", std::nullopt},
        {"zero", "0"},
        {"2^31, refused before any audio", "2147483648"},
        {"just over the bound", "65537"},
        {"not a number", "16k"},
        {"empty", ""},
    };
    // Every announcement here is refused: a missing one, 0, 65537 just past the largest accepted
    // 65536, 2147483648 one past the largest 32-bit signed int, one with a unit suffix, and an
    // empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestStreamServer server({.announced_interval = c.announced});
        const StreamTitleRead read = read_stream_title(server.address());
        EXPECT_EQ(read.outcome, Outcome::no_metadata) << read.detail;
        EXPECT_EQ(read.title, "");
        // Headers only: not one interval of audio.
        EXPECT_LT(read.bytes_read, 16000u);
    }
}

TEST(ReadStreamTitle, HostileStreamsGiveSomethingSaneOrNothing) {
    {
        SCOPED_TRACE("an interval that lies: the block read is audio");
        // The block is read after 1 byte, so it is audio with no StreamTitle in it. The reader
        // still reports a title outcome, with an empty title, rather than a failure.
        TestStreamServer server({.announced_interval = "1"});
        const StreamTitleRead read = read_stream_title(server.address());
        EXPECT_EQ(read.outcome, Outcome::title);
        EXPECT_EQ(read.title, "");
    }
    {
        SCOPED_TRACE("the largest block");
        TestStreamServer server;
        // Once "StreamTitle='';" is added, the block is exactly kMaxMetadataBlock bytes long, and
        // the title comes back cut to the character bound.
        const std::string title =
            repeated("y", kMaxMetadataBlock - std::string("StreamTitle='';").size());
        server.set_title(title);
        const StreamTitleRead read = read_stream_title(server.address());
        EXPECT_EQ(read.outcome, Outcome::title);
        EXPECT_EQ(read.title, repeated("y", kMaxTitleCharacters - 1) + kEllipsis);
    }
    {
        SCOPED_TRACE("control characters and invalid UTF-8");
        TestStreamServer server;
        server.set_title("\x07\x1B]0;owned\x07 Art\xEFst\r\n- Ti\x9Btle\x01");
        const StreamTitleRead read = read_stream_title(server.address());
        EXPECT_EQ(read.outcome, Outcome::title);
        // The title is not valid UTF-8, so each byte is read as Latin-1. BEL, ESC, 0x9B and 0x01
        // are dropped, and CR LF becomes one space.
        EXPECT_EQ(read.title, "]0;owned Art\xC3\xAFst - Title");
    }
}

TEST(ReadStreamTitle, EndsWithinItsBounds) {
    // Each read here must fail within 12 s and within the byte bound, whether the headers never
    // end, the server drips, or the caller cancels.
    const auto timed_read = [](const TestStreamServer& server,
                               const ReadCancelled& cancelled = {}) {
        const auto started = std::chrono::steady_clock::now();
        StreamTitleRead read = read_stream_title(server.address(), cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
        EXPECT_EQ(read.outcome, Outcome::failed);
        EXPECT_LE(read.bytes_read, kMostBytesOfOneRead);
        return read;
    };
    {
        SCOPED_TRACE("headers that never end");
        TestStreamServer server({.endless_headers = true});
        EXPECT_NE(timed_read(server).detail.find("header"), std::string::npos);
    }
    {
        SCOPED_TRACE("a server that drips");
        // A 50 ms pause between pieces never leaves the connection silent for long, yet the read
        // must still fail inside 12 s.
        TestStreamServer server({.drip = std::chrono::milliseconds(50)});
        timed_read(server);
    }
    {
        SCOPED_TRACE("cancelled");
        TestStreamServer server({.drip = std::chrono::milliseconds(50)});
        // The cancel callback turns true 300 ms in. The reader must notice it during the dripping
        // transfer and report "cancelled".
        const auto cancel_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        const StreamTitleRead read =
            timed_read(server, [&] { return std::chrono::steady_clock::now() > cancel_at; });
        EXPECT_EQ(read.detail, "cancelled");
    }
}

TEST(ReadStreamTitle, FailuresAreReportedNotThrown) {
    TestStreamServer server;
    const struct {
        std::string address;
        Outcome outcome;
        std::string detail;
    } cases[] = {
        {server.address("/missing"), Outcome::failed, "HTTP status 404"},
        // Never worth asking again.
        {"ftp://127.0.0.1/stream", Outcome::no_metadata, "not an HTTP address"},
        {"file:///etc/passwd", Outcome::no_metadata, "not an HTTP address"},
        {"mms://127.0.0.1/stream", Outcome::no_metadata, "not an HTTP address"},
        {"not an address", Outcome::no_metadata, "not an HTTP address"},
    };
    // Every outcome comes back in the read and none is thrown. The connection count below shows
    // that the non-HTTP addresses never reach the test server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const StreamTitleRead read = read_stream_title(c.address);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.detail, c.detail);
    }
    // Only the 404 connected.
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
