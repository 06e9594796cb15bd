/*
 * Checks which addresses count as playlists and how PlaylistAddresses turns such an address into
 * the first stream address it lists, for handing to the device. Most tests fetch real HTTP from a
 * LoopbackWebServer, with a RefusingPort for a refused connection; the last two pass in a fetch
 * function of their own to control timing. resolve() captures stdout around for_device(), so each
 * check covers both the address given back and the lines written. Successful resolutions are kept
 * per address and failures are not, and calls for one address at the same time share a fetch.
 */
#include "targets/playlist_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "tests/targets/loopback_web_server.h"

namespace {

using namespace std::chrono_literals;

// What for_device() gives for `address`, and the lines it wrote.
std::pair<std::string, std::vector<std::string>> resolve(PlaylistAddresses& addresses,
                                                         const std::string& address) {
    // The capture ends before returning, so no other output in the test is caught.
    testing::internal::CaptureStdout();
    std::string stream = addresses.for_device(address);
    return {std::move(stream), lines_of(testing::internal::GetCapturedStdout())};
}

// The stream most playlists here list first; it is only compared as text, and nothing is served at
// it.
constexpr const char* kFirst = "http://127.0.0.1:9/first";

// Only http and https count, in any letter case, and the path must end in .pls, .m3u, .xspf or
// .asx, in any case, with query and fragment ignored; .m3u8, a trailing slash, a longer extension
// or an extension only in the query do not count.
TEST(IsPlaylistAddress, LooksAtThePathOfHttpAddressesOnly) {
    const struct {
        const char* address;
        bool playlist;
    } cases[] = {
        {"http://radio.example/listen.pls", true},
        {"HTTP://radio.example/LISTEN.PLS", true},
        {"https://radio.example/a/b.M3u?sid=1&type=.mp3", true},
        {"http://radio.example:8000/x.xspf#top", true},
        {"http://radio.example/live.asx", true},
        {"http://radio.example/live.m3u8", false},
        {"http://radio.example/stream", false},
        {"http://radio.example/stream.mp3", false},
        {"http://radio.example/play?file=list.pls", false},
        {"http://radio.example/list.pls/", false},
        {"http://radio.example/list.plsx", false},
        {"mms://radio.example/live.asx", false},
        {"ftp://radio.example/list.pls", false},
        {"list.pls", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_playlist_address(c.address), c.playlist);
    }
}

// Each case gets a fresh PlaylistAddresses so a kept result cannot answer it; the bodies cover
// PLS, extended M3U with CRLF line ends, M3U behind a UTF-8 byte order mark, XSPF, and ASX, whose
// file: entry is skipped and whose &amp; is decoded.
TEST(PlaylistAddresses, GivesTheFirstStreamOfPlaylistsServedAsRealServersServeThem) {
    LoopbackWebServer server;
    const struct {
        const char* path;
        const char* content_type;
        std::string body;
        std::string stream;
    } cases[] = {
        {"/listen.pls", "audio/x-scpls",
         "[playlist]\nNumberOfEntries=2\nFile1=http://127.0.0.1:9/first\nTitle1=One\n"
         "File2=http://127.0.0.1:9/second\nVersion=2\n",
         kFirst},
        {"/ext.m3u", "audio/x-mpegurl",
         "#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://127.0.0.1:9/first\r\nhttp://127.0.0.1:9/second\r\n",
         kFirst},
        {"/plain.m3u", "audio/mpegurl", "\xEF\xBB\xBFhttp://127.0.0.1:9/first\n", kFirst},
        // The content decides, not the address or the content type.
        {"/pls-in-disguise.M3U", "text/plain",
         "[playlist]\nFile1=http://127.0.0.1:9/first\nNumberOfEntries=1\n", kFirst},
        {"/list.xspf", "application/octet-stream",
         "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
         "<trackList><track><location>http://127.0.0.1:9/first</location></track>"
         "</trackList></playlist>",
         kFirst},
        {"/live.asx", "video/x-ms-asf",
         "<ASX version=\"3.0\"><Entry><Ref HREF = 'file:///etc/passwd'/></Entry>"
         "<Entry><Ref HREF=\"http://127.0.0.1:9/first?a=1&amp;b=2\"/></Entry></ASX>",
         "http://127.0.0.1:9/first?a=1&b=2"},
        // Entries that are no stream address are passed over.
        {"/mixed.m3u", "audio/x-mpegurl",
         "relative/stream.mp3\nfile:///etc/passwd\nhttps://127.0.0.1:9/first\n",
         "https://127.0.0.1:9/first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.serve(c.path, c.body, c.content_type);
        PlaylistAddresses addresses;
        const auto [stream, lines] = resolve(addresses, server.address(c.path));
        EXPECT_EQ(stream, c.stream);
        // One line names both the playlist address and the stream it gave.
        EXPECT_EQ(lines, (std::vector<std::string>{"The playlist " + server.address(c.path) +
                                                   " gives the stream " + c.stream}));
    }
    // Through a redirection too.
    server.redirect("/moved.pls", "/listen.pls");
    PlaylistAddresses addresses;
    EXPECT_EQ(addresses.for_device(server.address("/moved.pls")), kFirst);
}

TEST(PlaylistAddresses, OtherAddressesAndHlsPlaylistsArePassedOnAsTheyAre) {
    LoopbackWebServer server;
    // The .m3u8 and .mp3 paths are no playlist addresses, so they come back without a fetch;
    // /hls.m3u is fetched, but its #EXT-X- lines make it HLS, so its address is passed on
    // unchanged with no line.
    server.serve("/live.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\nchunk.ts\n", "application/x-mpegurl");
    server.serve("/stream.mp3", "audio bytes", "audio/mpeg");
    // HLS behind an .m3u address: the device's player reads it itself.
    server.serve("/hls.m3u", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhttp://127.0.0.1:9/a\n",
                 "audio/mpegurl");
    PlaylistAddresses addresses;
    for (const char* path : {"/live.m3u8", "/stream.mp3", "/hls.m3u"}) {
        SCOPED_TRACE(path);
        const auto [stream, lines] = resolve(addresses, server.address(path));
        EXPECT_EQ(stream, server.address(path));
        EXPECT_TRUE(lines.empty());
    }
    // Only the playlist address was fetched.
    EXPECT_EQ(server.requests("/live.m3u8"), 0);
    EXPECT_EQ(server.requests("/stream.mp3"), 0);
    EXPECT_EQ(server.requests("/hls.m3u"), 1);
}

TEST(PlaylistAddresses, APlaylistThatCannotBeFetchedOrReadLeavesTheAddressWithOneLine) {
    LoopbackWebServer server;
    // Bound but not listening, so a connection is refused at once rather than timing out.
    const RefusingPort closed;
    server.serve("/page.pls", "<html><body>Not here</body></html>", "text/html");
    server.serve("/empty.pls", "[playlist]\nNumberOfEntries=0\n", "audio/x-scpls");
    server.serve("/only-files.m3u", "file:///etc/passwd\n/local/path.mp3\n", "audio/x-mpegurl");
    // One byte over kMaxPlaylistDownloadBytes, so the size limit itself is what fails.
    server.serve("/huge.m3u", std::string(kMaxPlaylistDownloadBytes + 1, '#'), "audio/x-mpegurl");
    // The 403 carries a valid PLS body, so the status alone must make this a failure.
    server.serve("/refused.pls", "[playlist]\nFile1=http://127.0.0.1:9/first\n", "audio/x-scpls",
                 403);
    // Redirects to itself without end; the fetch must give up rather than follow it.
    server.redirect("/loop.pls", "/loop.pls");
    // A redirection to a file: address must not be followed to the local file.
    server.redirect("/to-file.pls", "file:///etc/passwd");
    const std::string addresses_to_try[] = {
        "http://127.0.0.3:" + std::to_string(closed.port()) + "/listen.pls",
        server.address("/missing.pls"),
        server.address("/page.pls"),
        server.address("/empty.pls"),
        server.address("/only-files.m3u"),
        server.address("/huge.m3u"),
        server.address("/refused.pls"),
        server.address("/loop.pls"),
        server.address("/to-file.pls"),
    };
    // One instance serves every address; each still writes its own line because failures are not
    // kept.
    PlaylistAddresses addresses;
    for (const std::string& address : addresses_to_try) {
        SCOPED_TRACE(address);
        const auto [stream, lines] = resolve(addresses, address);
        EXPECT_EQ(stream, address);
        ASSERT_EQ(lines.size(), 1u);
        // Only the frame of the line is checked, since the reason between prefix and suffix
        // differs per failure.
        EXPECT_TRUE(lines[0].starts_with("Cannot read the playlist " + address + ": "));
        EXPECT_TRUE(lines[0].ends_with("; the Chumby is given its address as it is"));
    }
}

TEST(PlaylistAddresses, KeepsWhatItResolvedButTriesAFailureAgain) {
    LoopbackWebServer server;
    const std::string address = server.address("/listen.pls");
    PlaylistAddresses addresses;
    // The 404 is a failure, so it is not kept and the next call fetches again.
    EXPECT_EQ(addresses.for_device(address), address);  // not served yet
    server.serve("/listen.pls", "[playlist]\nFile1=http://127.0.0.1:9/first\n", "audio/x-scpls");
    EXPECT_EQ(addresses.for_device(address), kFirst);
    // The changed body must not be seen: the earlier result is kept, nothing is written, and the
    // server counts only the two earlier requests.
    server.serve("/listen.pls", "[playlist]\nFile1=http://127.0.0.1:9/changed\n", "audio/x-scpls");
    const auto [stream, lines] = resolve(addresses, address);
    EXPECT_EQ(stream, kFirst);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(server.requests("/listen.pls"), 2);
}

TEST(PlaylistAddresses, ChoicesAtOnceShareOneFetch) {
    // Atomic because the fetch runs on several threads at once.
    std::atomic<int> fetches = 0;
    PlaylistAddresses addresses([&](const std::string&) {
        ++fetches;
        // The 200 ms sleep keeps the first fetch in flight while the other seven calls arrive, so
        // they must wait for it rather than start their own.
        std::this_thread::sleep_for(200ms);
        return std::string("[playlist]\nFile1=http://127.0.0.1:9/first\n");
    });
    std::vector<std::string> streams(8);
    std::vector<std::thread> choices;
    for (std::string& stream : streams) {
        choices.emplace_back(
            [&] { stream = addresses.for_device("http://127.0.0.1:9/listen.pls"); });
    }
    for (std::thread& choice : choices) {
        choice.join();
    }
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(streams, std::vector<std::string>(8, kFirst));
}

TEST(PlaylistAddresses, GivesUpOnAResolutionThatOutlastsItsTimeLimit) {
    // A fetch that hangs until the test lets it go, so that only the time limit can end the wait.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int fetches = 0;
        int finished = 0;
    };
    // Held by shared_ptr and captured by value, so the gate outlives this test body if a blocked
    // fetch is still running on another thread when it ends.
    const auto gate = std::make_shared<Gate>();
    PlaylistAddresses addresses(
        [gate](const std::string&) {
            std::unique_lock lock(gate->mutex);
            ++gate->fetches;
            // Blocks each fetch until the test opens the gate; the predicate is checked under the
            // lock, so an open that comes before the wait is not missed.
            gate->changed.wait(lock, [&] { return gate->open; });
            ++gate->finished;
            // Wakes the test waiting below for `finished` to reach 2.
            gate->changed.notify_all();
            return std::string("[playlist]\nFile1=http://127.0.0.1:9/first\n");
        },
        200ms);
    const std::string address = "http://127.0.0.1:9/listen.pls";
    const auto [stream, lines] = resolve(addresses, address);
    EXPECT_EQ(stream, address);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Cannot read the playlist " + address +
                         ": no stream address within 200 ms; the Chumby is given its address as "
                         "it is"}));
    // The late fetch is not kept: the next choice fetches again and gets the stream.
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // The open gate lets both the abandoned first fetch and this call's new one return.
    EXPECT_EQ(addresses.for_device(address), kFirst);
    std::unique_lock lock(gate->mutex);
    EXPECT_EQ(gate->fetches, 2);
    // Waits until both fetches have returned, so none still runs on the gate after the checks; 10
    // s only bounds a hang.
    EXPECT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->finished == 2; }));
}

}  // namespace
