#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "speech/file_server.h"
#include "tests/support/temporary_directory.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// A listening TCP socket on a free loopback port, without any reuse option: the port is taken.
class TakenPort {
  public:
    TakenPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot take a port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class FileServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("configuration.ini", "[general]\nchumby_addy = 10.0.0.2\n");
        dir.write("pickled.ini", "secret state");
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

// Version `number` of a 64 KB file, different at every byte position from every other version.
std::string version_of_file(int number) {
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(number) * 7 + 1) & 0xff);
    }
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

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

    answer = client().Head("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(sound.size()));
    EXPECT_TRUE(answer->body.empty());
}

TEST_F(FileServerTest, AnswersNotFoundForEverythingElse) {
    dir.write("output.wav", "sound");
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
    auto posted = client().Post("/output.wav", "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->status, 200);
}

TEST_F(FileServerTest, AnswersNotFoundWhileNothingHasBeenSpoken) {
    auto answer = client().Get("/output.wav");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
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

    std::atomic<bool> done{false};
    std::atomic<int> answers{0}, torn{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client device = client();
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
                if (number < 0 || number > kVersions || answer->body != version_of_file(number)) {
                    ++torn;
                }
                ++answers;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int v = 1; v <= kVersions && std::chrono::steady_clock::now() < deadline; ++v) {
        const std::filesystem::path temporary = temporary_sibling(output);
        std::ofstream(temporary, std::ios::binary) << version_of_file(v);
        replace_file(temporary, output);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    for (std::thread& c : clients) c.join();

    RecordProperty("answers", answers.load());
    EXPECT_GT(answers, kVersions);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed, 0);
}

TEST(FileServerStart, ATakenPortGivesTheFailureLineAndReturns) {
    TemporaryDirectory dir;
    TakenPort taken;

    ::testing::internal::CaptureStdout();
    const auto server = start_file_server(dir.path(), taken.port(), kLoopback);
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(output, "Launching the webserver on port " + std::to_string(taken.port()) +
                          "...\n\nWhoops, webserver couldn't initialize. Address already in use\n");
}

TEST(FileServerStart, ServesOnItsWorkerUntilStopped) {
    TemporaryDirectory dir;
    dir.write("output.wav", "spoken");
    int port = 0;
    {
        TakenPort probe;  // a port that was free a moment ago
        port = probe.port();
    }

    ::testing::internal::CaptureStdout();
    const auto server = start_file_server(dir.path(), port, kLoopback);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(output, "Launching the webserver on port " + std::to_string(port) + "...\n\n");

    auto answer = httplib::Client(kLoopback, port).Get("/output.wav");
    server->stop();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "spoken");
}

TEST(FileServerStart, ReasonsNameTheCauseAndThePortEightyRemedy) {
    struct Case {
        int error;
        int port;
        bool remedy;
    };
    const Case cases[] = {{EACCES, 80, true}, {EADDRINUSE, 80, false}, {EACCES, 8080, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " on " + std::to_string(c.port));
        const std::string reason = bind_failure_reason(c.error, c.port);
        EXPECT_EQ(reason.rfind(std::strerror(c.error), 0), 0u) << reason;
        EXPECT_EQ(reason.find("cap_net_bind_service") != std::string::npos, c.remedy) << reason;
    }
}

// Binds port 80 in a private network namespace (so no other process's port 80 is involved) with
// the bind capability dropped, writes the failure to standard error and ends the process.
[[noreturn]] void bind_port_eighty_without_the_right() {
    if (::unshare(CLONE_NEWNET) != 0)
        ::_exit(2);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        ::_exit(3);
    data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    if (::syscall(SYS_capset, &header, data) != 0)
        ::_exit(4);
    TemporaryDirectory dir;
    try {
        FileServer(dir.path()).bind("0.0.0.0", 80);
    } catch (const FileServerError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ::_exit(0);
    }
    ::_exit(5);
}

TEST(FileServerStart, PortEightyWithoutTheRightSaysWhatItNeeds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a private network namespace";
    EXPECT_EXIT(bind_port_eighty_without_the_right(), ::testing::ExitedWithCode(0),
                "Permission denied .port 80 needs root");
}
