/*
 * Runs a FileServer on a background thread, bound to the loopback address on a port the system
 * picks, and talks to it with an httplib client as the device would. The first test checks what is
 * answered. The WAV file is served whole, by byte range and by HEAD. Another file in the same
 * directory gets 404, and POST gets 405. The second test replaces output.wav during a large
 * transfer and expects the rename to succeed. That transfer must still deliver the old bytes, and
 * the next fetch the new ones.
 */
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
        // Port 0 asks the system for any free port; bind returns the one chosen, which client()
        // then connects to.
        port = server.bind(kLoopback, 0);
        serving = std::thread([this] { server.serve(); });
    }
    void TearDown() override {
        // stop has to come before join: serve only returns once the server is stopped, so joining
        // first would hang the test.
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

    // The range is inclusive: offsets 5 to 10 of "RIFF spoken text" are six bytes, "spoken".
    answer = device.Get("/output.wav", {{"Range", "bytes=5-10"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->body, "spoken");

    answer = device.Head("/output.wav");
    ASSERT_TRUE(answer);
    // 16 is the length of "RIFF spoken text"; HEAD reports it without a body.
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
    // 16 << 20 bytes is 16 MiB, so the first chunk reaches the callback long before the last one
    // has been sent.
    const std::string old_version(16 << 20, 'o');
    const std::filesystem::path output = dir.write("output.wav", old_version);

    std::string body, failure;
    bool replaced = false;
    auto answer = client().Get("/output.wav", [&](const char* data, std::size_t length) {
        body.append(data, length);
        // The replacement runs once, on the first chunk, while the rest of the old file is still
        // to come.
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
    // EXPECT_TRUE with == instead of EXPECT_EQ keeps a failure from printing 16 MiB; only the size
    // is shown.
    EXPECT_TRUE(body == old_version) << body.size() << " bytes";
    answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->body == "new version") << answer->body.size() << " bytes";
}

}  // namespace
