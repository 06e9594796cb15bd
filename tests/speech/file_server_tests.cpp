/*
 * Tests FileServer, which answers only GET and HEAD for /output.wav in one directory. It gives 404
 * for every other path, 405 with an Allow header for other methods, and handles single byte
 * ranges. Further tests cover answers while the file is atomically replaced and memory under huge
 * Range headers. They also cover start_file_server's printed lines and port fallback, and
 * narrowing service to one peer address. RunningServer binds a free loopback port, serves on its
 * own thread, and stops and joins in its destructor. FileServerTest starts one lazily over a
 * directory that also holds files whose contents must never appear in an answer.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/atomic_file.h"
#include "speech/file_server.h"
#include "tests/support/process_memory.h"
#include "tests/support/raw_peer.h"
#include "tests/support/taken_port.h"
#include "tests/support/temporary_directory.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// A FileServer on a free loopback port, serving on a thread of its own until it goes.
class RunningServer {
  public:
    // Binding to port 0 lets the system pick a free port, and bind returns the one chosen. Binding
    // happens before the serving thread starts, so port() is valid as soon as the constructor
    // returns.
    explicit RunningServer(const std::filesystem::path& dir, HttpLimits limits = {})
        : server_(dir, limits) {
        port_ = server_.bind(kLoopback, 0);
        serving_ = std::thread([this] { server_.serve(); });
    }
    // stop must come before join, or serve would not return and join would block. server_ is
    // declared before serving_, so the server is built before the thread and still exists while
    // the thread is joined.
    ~RunningServer() {
        server_.stop();
        serving_.join();
    }
    int port() const { return port_; }
    // Each call makes a fresh client, so tests that need one kept-alive connection hold on to a
    // single client.
    httplib::Client client() const { return httplib::Client(kLoopback, port_); }
    FileServer& server() { return server_; }

  private:
    FileServer server_;
    int port_ = 0;
    std::thread serving_;
};

class FileServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both files hold strings the not-found test searches answers for, so any leak of their
        // contents fails it.
        dir.write("configuration.ini", "[general]\nchumby_addy = 10.0.0.2\n");
        dir.write("pickled.ini", "secret state");
    }
    // The server with the program's own limits, started on first use.
    RunningServer& server() {
        // Started only on first use, so tests that build their own RunningServer with other limits
        // do not also start this one.
        if (!server_) {
            server_ = std::make_unique<RunningServer>(dir.path());
        }
        return *server_;
    }
    httplib::Client client() { return server().client(); }
    // From now on the server accepts only the device at 127.0.0.1.
    void allow_only_device() { server().server().allow_only({kLoopback}); }

    TemporaryDirectory dir;

  private:
    std::unique_ptr<RunningServer> server_;
};

// Version `number` of a 64 KB file, different at every byte position from every other version.
std::string version_of_file(int number) {
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(number) * 7 + 1) & 0xff);
    }
    // The first bytes then hold the version number in host byte order. The replacement test reads
    // it back the same way to know which whole version to compare against.
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The head has no closing blank line, so each test appends its own headers and then "\r\n".
const std::string kRequestHead = "GET /output.wav HTTP/1.1\r\nHost: pc\r\n";

}  // namespace

TEST_F(FileServerTest, ServesOutputWavWholeForGetAndHead) {
    std::string sound = "RIFF";
    for (int i = 0; i < 300000; ++i) sound += static_cast<char>(i * 13);
    dir.write("output.wav", sound);

    auto answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "audio/wav");
    EXPECT_EQ(answer->body, sound);

    // HEAD must report the same length as the GET body while sending no body.
    answer = client().Head("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(sound.size()));
    EXPECT_TRUE(answer->body.empty());
}

TEST_F(FileServerTest, AnswersNotFoundForEverythingElse) {
    dir.write("output.wav", "sound");
    // These are traversal attempts, plain and percent-encoded, a 4,000-byte path, and near misses
    // of the one served name. All must get 404 without any text from the other files.
    const std::string paths[] = {
        "/configuration.ini",
        "/../configuration.ini",
        "/%2e%2e/pickled.ini",
        "/pickled.ini",
        "/",
        "/" + std::string(4000, 'a'),
        "/outputXwav",
        "/output.wav/",
        "/output.wav.tmp",
        "/sub/output.wav",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 40));
        auto answer = client().Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
        EXPECT_EQ(answer->body.find("chumby_addy"), std::string::npos);
        EXPECT_EQ(answer->body.find("secret"), std::string::npos);
    }
    // Any method but GET or HEAD is refused with 405, naming the allowed methods.
    auto posted = client().Post("/output.wav", "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(FileServerTest, AnswersNotFoundWhileNothingHasBeenSpoken) {
    auto answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    // A directory named output.wav must also be treated as not found, not served.
    std::filesystem::create_directory(dir.path() / "output.wav");
    answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
}

// 20 clients fetch the file without pause while it is replaced 100 times; every answer must be
// one whole version. Bounded: it ends after the last replacement, or after 10 s at most.
TEST_F(FileServerTest, ReplacingTheFileNeverTearsAnAnswer) {
    constexpr int kClients = 20;
    constexpr int kVersions = 100;
    dir.write("output.wav", version_of_file(0));
    const std::filesystem::path output = dir.path() / "output.wav";
    HttpLimits limits;
    limits.connections_per_address = kClients;  // all clients come from one address
    RunningServer server(dir.path(), limits);

    std::atomic<bool> done{false};
    std::atomic<int> answers{0}, torn{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client device = server.client();
            device.set_keep_alive(true);
            while (!done) {
                auto answer = device.Get("/output.wav");
                if (!answer || answer->status != 200) {
                    ++failed;
                    continue;
                }
                int number = -1;
                if (answer->body.size() >= sizeof number) {
                    std::memcpy(&number, answer->body.data(), sizeof number);
                }
                // Anything other than an exact copy of one version from 0 to kVersions counts as
                // torn, including a body that mixes two versions.
                if (number < 0 || number > kVersions || answer->body != version_of_file(number)) {
                    ++torn;
                }
                ++answers;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int v = 1; v <= kVersions && std::chrono::steady_clock::now() < deadline; ++v) {
        // The new version is written beside the old one, then swapped in by replace_file, so
        // readers meet either the old file or the new one whole.
        const std::filesystem::path temporary = temporary_sibling(output);
        std::ofstream(temporary, std::ios::binary) << version_of_file(v);
        replace_file(temporary, output);
        // The pause gives clients time to fetch between replacements.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    for (std::thread& c : clients) c.join();

    RecordProperty("answers", answers.load());
    // More answers than versions shows the clients were reading while the file was being replaced.
    EXPECT_GT(answers, kVersions);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(FileServerTest, AnswersOneByteRangeWithinTheFile) {
    std::string sound(1000, '\0');
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<char>(i * 7 + 3);
    dir.write("output.wav", sound);
    // This is nine "0-0" parts. Dropping the last four characters leaves eight, which are merged
    // into one range, while all nine get the whole file.
    const std::string nine_parts = "bytes=0-0,0-0,0-0,0-0,0-0,0-0,0-0,0-0,0-0";
    struct Case {
        std::string range;
        int status;
        std::size_t first, length;
        std::string content_range;
    };
    // Worked examples: -100 is a suffix and means 900-999 of 1000 bytes. -5000 and 990-2000 are
    // clipped to the file. The parts 20-29, 0-9 and 5-19 merge into 0-29, and 5000- past the end
    // is dropped. Gaps such as 0-9,20-29 get the whole file, as does anything malformed. 416 comes
    // only when no part starts inside the file.
    const Case cases[] = {
        {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
        {"bytes=900-", 206, 900, 100, "bytes 900-999/1000"},
        {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},
        {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
        {"bytes=990-2000", 206, 990, 10, "bytes 990-999/1000"},
        {"Bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},
        // Overlapping and adjacent parts are one range; parts past the end add nothing.
        {"bytes=20-29, 0-9,5-19 ,5000-", 206, 0, 30, "bytes 0-29/1000"},
        {nine_parts.substr(0, nine_parts.size() - 4), 206, 0, 1, "bytes 0-0/1000"},
        // What is not answered exactly gets the whole file.
        {"bytes=0-9,20-29", 200, 0, 1000, ""},
        {nine_parts, 200, 0, 1000, ""},
        {"bytes=5-1", 200, 0, 1000, ""},
        {"bytes=x-1", 200, 0, 1000, ""},
        {"bytes=0-1;", 200, 0, 1000, ""},
        {"bytes=", 200, 0, 1000, ""},
        {"lines=0-1", 200, 0, 1000, ""},
        {"bytes=1000-", 416, 0, 0, "bytes */1000"},
        {"bytes=-0", 416, 0, 0, "bytes */1000"},
        {"bytes=1000-1001, 99999999999999999999999-", 416, 0, 0, "bytes */1000"},
    };
    httplib::Client device = client();
    device.set_keep_alive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto answer = device.Get("/output.wav", {{"Range", c.range}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, sound.substr(c.first, c.length));
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.content_range);
    }
    // No validators are given out, so an If-Range never matches; HEAD ignores ranges.
    auto answer = device.Get("/output.wav", {{"Range", "bytes=0-9"}, {"If-Range", "\"x\""}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, sound);
    // HEAD ignores the range, so it reports the full length.
    answer = device.Head("/output.wav", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Length"), "1000");
}

// Four requests at once, each with a Range header of thousands of "0-" parts, for a 200 KB
// file: 8 KB of them is more than a request head may hold, 4 KB fits and is ignored.
TEST_F(FileServerTest, ThousandsOfRangePartsGetAtMostTheFileOnce) {
    const std::string sound(200 * 1024, 'w');
    dir.write("output.wav", sound);
    const struct {
        int parts;
        std::string status;
    } cases[] = {{2700, "HTTP/1.1 431 Request Header Fields Too Large"}, {1300, "HTTP/1.1 200 OK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        std::string range = "bytes=0-";
        // Each part after the first adds three bytes: 2,700 parts come to 8,105 bytes and 1,300
        // parts to 3,905 bytes.
        for (int i = 1; i < c.parts; ++i) range += ",0-";
        // The peak is reset first so the growth below counts only these four requests.
        reset_peak_memory();
        const long memory_before = status_kib("VmHWM");
        std::vector<RawPeer> peers;
        for (int i = 0; i < 4; ++i) {
            peers.emplace_back(server().port());
            peers.back().send(kRequestHead + "Connection: close\r\nRange: " + range + "\r\n\r\n");
        }
        for (RawPeer& peer : peers) {
            const std::string answer = peer.receive(seconds(10));
            EXPECT_EQ(status_line(answer), c.status);
            // One file plus a kilobyte of head at most, so overlapping parts never make the body
            // repeat.
            EXPECT_LE(answer.size(), sound.size() + 1024);
            // The request asked for Connection: close, so the server must already have closed once
            // the answer is read.
            EXPECT_TRUE(peer.closed_within(milliseconds(0)));
        }
        const long growth = status_kib("VmHWM") - memory_before;
        RecordProperty("memory_growth_kib_" + std::to_string(c.parts), std::to_string(growth));
        // The four requests together must stay under 64 MiB of peak growth.
        EXPECT_LT(growth, 64 * 1024);
    }
}

TEST(FileServerStart, ATakenPortGivesTheFailureLineAndReturns) {
    TemporaryDirectory dir;
    TakenPort taken;

    ::testing::internal::CaptureStdout();
    const auto server = start_file_server(dir.path(), taken.port(), kLoopback);
    const std::string output = ::testing::internal::GetCapturedStdout();

    // On a taken port with no fallback, start_file_server prints its launch line and the failure
    // reason, then returns nullptr instead of throwing.
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(output, "Launching the webserver on port " + std::to_string(taken.port()) +
                          "...\n\nWhoops, webserver couldn't initialize. Address already in use\n");
}

TEST(FileServerStart, ServesOnItsWorkerUntilStopped) {
    TemporaryDirectory dir;
    dir.write("output.wav", "spoken");
    int port = 0;
    {
        // The probe's port is freed when the block ends, leaving a port that was free just before
        // the server asks for it.
        TakenPort probe;  // a port that was free a moment ago
        port = probe.port();
    }

    ::testing::internal::CaptureStdout();
    const auto server = start_file_server(dir.path(), port, kLoopback);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(output, "Launching the webserver on port " + std::to_string(port) + "...\n\n");

    auto answer = httplib::Client(kLoopback, port).Get("/output.wav");
    // The server is stopped before the assertions, so it runs even if an assertion ends the test
    // early.
    server->stop();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "spoken");
}

// Once narrowed to the device's own address, the server closes every other peer at accept,
// unanswered; until then it serves anyone. (Floods kept out this way: the core's suite.)
TEST_F(FileServerTest, OnlyTheDeviceIsServedOnceNarrowed) {
    dir.write("output.wav", "spoken");
    const int port = server().port();
    RawPeer before(port, "127.0.0.9");
    ASSERT_TRUE(before.send(kRequestHead + "\r\n"));
    EXPECT_EQ(status_line(before.receive_answer(milliseconds(2000))), "HTTP/1.1 200 OK");

    allow_only_device();
    RawPeer stranger(port, "127.0.0.9");
    stranger.send(kRequestHead + "\r\n");
    EXPECT_TRUE(stranger.closed_within(milliseconds(2000)));
    // A stranger gets no bytes at all, not even an error status, before the connection closes.
    EXPECT_EQ(stranger.receive(milliseconds(0)), "");
    RawPeer device(port, kLoopback);
    device.send(kRequestHead + "\r\n");
    EXPECT_EQ(status_line(device.receive_answer(milliseconds(2000))), "HTTP/1.1 200 OK");
}

TEST(FileServerStart, ATakenPortFallsBackToTheOtherPortWithOneLine) {
    TemporaryDirectory dir;
    dir.write("output.wav", "spoken");
    TakenPort taken;
    int fallback = 0;
    {
        TakenPort probe;
        fallback = probe.port();
    }

    ::testing::internal::CaptureStdout();
    // The fifth argument is the port tried when the first cannot be opened. One line then names
    // both ports and the reason.
    const auto server = start_file_server(dir.path(), taken.port(), kLoopback, fallback);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(server, nullptr);
    // port() reports the fallback actually in use, not the port that was asked for.
    EXPECT_EQ(server->port(), fallback);
    EXPECT_EQ(output, "Launching the webserver on port " + std::to_string(taken.port()) +
                          "...\n\nThe webserver cannot open port " + std::to_string(taken.port()) +
                          " (Address already in use): it listens on port " +
                          std::to_string(fallback) + " instead\n");
    auto answer = httplib::Client(kLoopback, fallback).Get("/output.wav");
    server->stop();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "spoken");
}
