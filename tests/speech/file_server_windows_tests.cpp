#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <winsock2.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/atomic_file.h"
#include "speech/file_server.h"
#include "tests/support/temporary_directory.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

class FileServerOnWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        port = server.bind(kLoopback, 0);
        serving = std::thread([this] { server.serve(); });
    }
    void TearDown() override {
        server.stop();
        serving.join();
    }
    httplib::Client client() const { return httplib::Client(kLoopback, port); }

    TemporaryDirectory dir;
    FileServer server{dir.path()};
    int port = 0;
    std::thread serving;
};

TEST_F(FileServerOnWindows, ServesTheSpokenFileAndNothingElse) {
    dir.write("output.wav", "RIFF spoken text");
    dir.write("configuration.ini", "[general]\n");
    httplib::Client device = client();

    auto answer = device.Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "audio/wav");
    EXPECT_EQ(answer->body, "RIFF spoken text");

    answer = device.Get("/output.wav", {{"Range", "bytes=5-10"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->body, "spoken");

    answer = device.Head("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Length"), "16");

    answer = device.Get("/configuration.ini");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);

    answer = device.Post("/output.wav", "x", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 405);
}

// The file stays open while it is sent: the speech worker's rename over it must still succeed,
// and the answer under way must stay the old version.
TEST_F(FileServerOnWindows, TheFileCanBeReplacedWhileItIsBeingSent) {
    const std::string old_version(16 << 20, 'o');
    const std::filesystem::path output = dir.write("output.wav", old_version);

    std::string body, failure;
    bool replaced = false;
    auto answer = client().Get("/output.wav", [&](const char* data, std::size_t length) {
        body.append(data, length);
        if (!replaced) {
            replaced = true;
            const std::filesystem::path temporary = temporary_sibling(output);
            std::ofstream(temporary, std::ios::binary) << "new version";
            try {
                replace_file(temporary, output);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        return true;
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(body == old_version) << body.size() << " bytes";
    answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->body == "new version") << answer->body.size() << " bytes";
}

TEST_F(FileServerOnWindows, ATakenPortFailsAtOnceWithTheSystemsReason) {
    FileServer second(dir.path());
    try {
        second.bind(kLoopback, port);
        FAIL() << "a second server bound the port in use";
    } catch (const FileServerError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

// The request-head limit cuts off a peer that keeps sending header lines, through the
// Windows socket calls.
TEST(FileServerOnWindowsLimits, APeerThatNeverEndsItsRequestHeadIsCutOff) {
    using namespace std::chrono;
    TemporaryDirectory dir;
    FileServerLimits limits;
    limits.idle = seconds(1);
    limits.request_head = seconds(2);
    FileServer server(dir.path(), limits);
    const int port = server.bind(kLoopback, 0);
    std::thread serving([&] { server.serve(); });

    const SOCKET peer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string start_line = "GET /output.wav HTTP/1.1\r\n", header = "X-Slow: 1\r\n";
    ::send(peer, start_line.data(), static_cast<int>(start_line.size()), 0);
    const auto start = steady_clock::now();
    bool cut = false;
    while (!cut && steady_clock::now() - start < seconds(6)) {
        cut = ::send(peer, header.data(), static_cast<int>(header.size()), 0) <= 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(peer, &readable);
        timeval wait{0, 250 * 1000};
        char byte;
        cut = cut || (::select(0, &readable, nullptr, nullptr, &wait) == 1 &&
                      ::recv(peer, &byte, 1, 0) <= 0);
    }
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    ::closesocket(peer);
    server.stop();
    serving.join();
    EXPECT_TRUE(cut);
    EXPECT_GT(took, milliseconds(1500));
}

}  // namespace
