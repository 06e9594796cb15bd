#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/process.h"
#include "speech/file_server.h"
#include "tests/support/taken_port.h"
#include "tests/support/temporary_directory.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// A FileServer on a free loopback port, serving on a thread of its own until it goes.
class RunningServer {
  public:
    explicit RunningServer(const std::filesystem::path& dir, FileServerLimits limits = {})
        : server_(dir, limits) {
        port_ = server_.bind(kLoopback, 0);
        serving_ = std::thread([this] { server_.serve(); });
    }
    ~RunningServer() {
        server_.stop();
        serving_.join();
    }
    int port() const { return port_; }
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
        dir.write("configuration.ini", "[general]\nchumby_addy = 10.0.0.2\n");
        dir.write("pickled.ini", "secret state");
    }
    // The server with the program's own limits, started on first use.
    RunningServer& server() {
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
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A connection from `source` (any address of 127.0.0.0/8) to the server, for peers that behave
// as no client library would. Connecting and sending give up after 2 s.
class RawPeer {
  public:
    explicit RawPeer(int port, const std::string& source = kLoopback) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval limit{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd_);
            throw std::runtime_error("cannot connect from " + source + ": " + reason);
        }
    }
    RawPeer(RawPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_) {}
    RawPeer& operator=(RawPeer&&) = delete;
    ~RawPeer() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Sends all of `bytes`; false when the server does not take them.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Sends up to `count` bytes of `filler` until the server stops taking them; returns how many
    // it took.
    std::size_t push(std::size_t count, char filler) {
        const std::string chunk(64 * 1024, filler);
        std::size_t pushed = 0;
        while (pushed < count) {
            const ssize_t sent =
                ::send(fd_, chunk.data(), std::min(chunk.size(), count - pushed), MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            pushed += static_cast<std::size_t>(sent);
        }
        return pushed;
    }
    // What arrives until the server closes the connection or `wait` has passed.
    std::string receive(milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        std::string received;
        for (std::string more; !(more = receive_some(deadline)).empty();) received += more;
        return received;
    }
    // Whether the server has closed the connection, waiting up to `wait` for it; what arrives
    // before is dropped.
    bool closed_within(milliseconds wait) {
        receive(wait);
        return closed_;
    }
    // One whole answer (head and a body of its Content-Length), or empty when none came within
    // `wait`.
    std::string receive_answer(milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        std::string answer;
        for (;;) {
            const auto head_end = answer.find("\r\n\r\n");
            const auto length_at = answer.find("Content-Length: ");
            if (head_end != std::string::npos && length_at < head_end &&
                answer.size() >= head_end + 4 + std::stoul(answer.substr(length_at + 16))) {
                return answer;
            }
            const std::string more = receive_some(deadline);
            if (more.empty())
                return {};
            answer += more;
        }
    }

  private:
    // The next bytes that arrive before `deadline`; empty when none do or the server closed.
    std::string receive_some(Clock::time_point deadline) {
        if (closed_)
            return {};
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
            return {};
        char buffer[64 * 1024];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            closed_ = true;
            return {};
        }
        return std::string(buffer, static_cast<std::size_t>(got));
    }

    int fd_ = -1;
    bool closed_ = false;
};

std::string status_line(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Starts the kernel's count of this process's peak resident memory afresh.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// This process's peak resident memory since reset_peak_memory(), in KiB.
long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

long open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
}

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
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD");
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
    FileServerLimits limits;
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

TEST_F(FileServerTest, AnswersOneByteRangeWithinTheFile) {
    std::string sound(1000, '\0');
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<char>(i * 7 + 3);
    dir.write("output.wav", sound);
    const std::string nine_parts = "bytes=0-0,0-0,0-0,0-0,0-0,0-0,0-0,0-0,0-0";
    struct Case {
        std::string range;
        int status;
        std::size_t first, length;
        std::string content_range;
    };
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
        for (int i = 1; i < c.parts; ++i) range += ",0-";
        reset_peak_memory();
        const long memory_before = peak_memory_kib();
        std::vector<RawPeer> peers;
        for (int i = 0; i < 4; ++i) {
            peers.emplace_back(server().port());
            peers.back().send(kRequestHead + "Connection: close\r\nRange: " + range + "\r\n\r\n");
        }
        for (RawPeer& peer : peers) {
            const std::string answer = peer.receive(seconds(10));
            EXPECT_EQ(status_line(answer), c.status);
            EXPECT_LE(answer.size(), sound.size() + 1024);
            EXPECT_TRUE(peer.closed_within(milliseconds(0)));
        }
        const long growth = peak_memory_kib() - memory_before;
        RecordProperty("memory_growth_kib_" + std::to_string(c.parts), std::to_string(growth));
        EXPECT_LT(growth, 64 * 1024);
    }
}

// A body is never read: the answer comes at once and the connection closes. A request or
// header line without an end is cut off after a few KB.
TEST_F(FileServerTest, BodiesAndEndlessLinesAreRefusedUnread) {
    dir.write("output.wav", "spoken");
    constexpr std::size_t k600MiB = 600u << 20;
    const struct {
        const char* what;
        std::string head;
        std::string status;
    } cases[] = {
        {"a 600 MiB POST",
         "POST /output.wav HTTP/1.1\r\nHost: pc\r\nContent-Length: " + std::to_string(k600MiB) +
             "\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"a chunked PUT", "PUT /x HTTP/1.1\r\nHost: pc\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"a request line without end", "GET /", "HTTP/1.1 414 URI Too Long"},
        {"a header line without end",
         kRequestHead + "X-Long: ", "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_peak_memory();
        const long memory_before = peak_memory_kib();
        RawPeer peer(server().port());
        ASSERT_TRUE(peer.send(c.head));
        const std::size_t pushed = peer.push(k600MiB, 'a');
        const std::string answer = peer.receive(seconds(5));
        const long growth = peak_memory_kib() - memory_before;
        RecordProperty(std::string("pushed_mib_") + c.what, std::to_string(pushed >> 20));
        RecordProperty(std::string("memory_growth_kib_") + c.what, std::to_string(growth));
        EXPECT_EQ(status_line(answer), c.status);
        EXPECT_TRUE(peer.closed_within(milliseconds(0)));
        // What the system's buffers took before the server closed, far from all of it.
        EXPECT_LT(pushed, 64u << 20);
        EXPECT_LT(growth, 64 * 1024);
    }
}

// 24 peers from three addresses send a request head one header line at a time and never end
// it, 100 more from a fourth say nothing; the device, elsewhere, is answered as if they were
// not there.
TEST_F(FileServerTest, TheDeviceIsAnsweredWhileSlowAndIdlePeersHangOn) {
    dir.write("output.wav", "spoken");
    const int port = server().port();
    std::vector<RawPeer> slow, idle;
    for (int i = 0; i < 24; ++i) {
        slow.emplace_back(port, "127.0.0." + std::to_string(2 + i / 8));
        slow.back().send("GET /output.wav HTTP/1.1\r\n");
    }
    for (int i = 0; i < 100; ++i) idle.emplace_back(port, "127.0.0.5");

    httplib::Client device = client();
    device.set_connection_timeout(30);
    device.set_read_timeout(30);
    milliseconds slowest{0};
    for (int round = 0; round < 4; ++round) {
        for (RawPeer& peer : slow) peer.send("X-Slow: " + std::to_string(round) + "\r\n");
        const auto start = Clock::now();
        auto answer = device.Get("/output.wav");
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        slowest = std::max(slowest, took);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "spoken");
        std::this_thread::sleep_for(milliseconds(500));
    }
    RecordProperty("slowest_answer_ms", std::to_string(slowest.count()));
    EXPECT_LT(slowest, milliseconds(2000));

    // The slow peers were held all along; of the idle ones from one address, only a few.
    int slow_open = 0, idle_open = 0;
    for (RawPeer& peer : slow) slow_open += !peer.closed_within(milliseconds(0));
    for (RawPeer& peer : idle) idle_open += !peer.closed_within(milliseconds(0));
    EXPECT_EQ(slow_open, 24);
    EXPECT_EQ(idle_open, 8);
}

// With an idle limit of 1 s and a request-head limit of 2 s: a silent peer goes after about
// 1 s, a peer that keeps sending header lines after about 2 s, and a client that keeps asking
// on one connection stays.
TEST_F(FileServerTest, IdleAndSlowPeersAreCutOffButKeptAliveClientsStay) {
    dir.write("output.wav", "spoken");
    FileServerLimits limits;
    limits.idle = seconds(1);
    limits.request_head = seconds(2);
    RunningServer server(dir.path(), limits);
    RawPeer idle(server.port()), slow(server.port()), steady(server.port());
    ASSERT_TRUE(slow.send("GET /output.wav HTTP/1.1\r\n"));

    const auto start = Clock::now();
    const auto since_start = [&] {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    };
    std::optional<milliseconds> idle_gone, slow_gone;
    int answered = 0, asked = 0;
    while (since_start() < seconds(4)) {
        if (!slow_gone && !slow.send("X-Slow: 1\r\n"))
            slow_gone = since_start();
        if (!slow_gone && slow.closed_within(milliseconds(0)))
            slow_gone = since_start();
        if (!idle_gone && idle.closed_within(milliseconds(0)))
            idle_gone = since_start();
        ++asked;
        steady.send(kRequestHead + "\r\n");
        answered += status_line(steady.receive_answer(seconds(2))) == "HTTP/1.1 200 OK";
        std::this_thread::sleep_for(milliseconds(250));
    }
    ASSERT_TRUE(idle_gone);
    ASSERT_TRUE(slow_gone);
    RecordProperty("idle_cut_ms", std::to_string(idle_gone->count()));
    RecordProperty("slow_cut_ms", std::to_string(slow_gone->count()));
    EXPECT_GT(*idle_gone, milliseconds(500));
    EXPECT_LT(*idle_gone, milliseconds(3000));
    EXPECT_GT(*slow_gone, milliseconds(1500));
    EXPECT_LT(*slow_gone, milliseconds(3500));
    EXPECT_EQ(answered, asked);
    EXPECT_FALSE(steady.closed_within(milliseconds(0)));
}

// 1,100 peers from as many addresses hold connections open, under a descriptor limit of 256:
// the server holds only its bounded number, so the program can still save its settings. The
// peers run in a child process, which needs more descriptors than the limit it inherits.
TEST_F(FileServerTest, ThousandsOfIdlePeersLeaveTheProgramItsDescriptors) {
    constexpr int kPeers = 1100;
    const int port = server().port();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const long descriptors_before = open_descriptors();

    int report[2], hold[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        raise_open_file_limit();
        int connected = 0;
        for (int i = 0; i < kPeers; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | static_cast<unsigned>(i + 1));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            connected += fd >= 0 &&
                         ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                         ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        }
        (void)!::write(report[1], &connected, sizeof connected);
        char until_closed;
        (void)!::read(hold[0], &until_closed, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    int connected = 0;
    const bool reported = ::read(report[0], &connected, sizeof connected) == sizeof connected;
    std::this_thread::sleep_for(milliseconds(500));  // the server takes what it will
    const long held = open_descriptors() - descriptors_before;
    bool saved_settings = true;
    try {
        write_file_atomically(dir.path() / "pickled.ini", "[settings]\n");
    } catch (const std::exception&) {
        saved_settings = false;
    }
    ::close(hold[1]);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(reported);
    EXPECT_EQ(connected, kPeers);  // the child raised its limit
    RecordProperty("server_descriptors", std::to_string(held));
    EXPECT_LE(held, 64 + 8);  // the server's own few besides its connections
    EXPECT_TRUE(saved_settings);
    EXPECT_EQ(dir.read("pickled.ini"), "[settings]\n");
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

// The device's own address only: floods from other addresses never reach the server's
// connections, so the device is served at once during and after them.
TEST_F(FileServerTest, OnlyTheDeviceIsServedDuringAndAfterFloodsFromOtherHosts) {
    dir.write("output.wav", "spoken");
    raise_open_file_limit();
    server();
    // The fixture's server runs with the program's limits; the device is 127.0.0.1.
    const int port = server().port();
    RawPeer before(port, "127.0.0.9");
    ASSERT_TRUE(before.send(kRequestHead + "\r\n"));
    EXPECT_NE(before.receive_answer(milliseconds(2000)), "");  // anyone, until it is narrowed

    allow_only_device();
    RawPeer stranger(port, "127.0.0.9");
    stranger.send(kRequestHead + "\r\n");
    EXPECT_TRUE(stranger.closed_within(milliseconds(2000)));
    EXPECT_EQ(stranger.receive(milliseconds(0)), "");

    const auto device_answer_ms = [&] {
        const auto start = Clock::now();
        RawPeer device(port, kLoopback);
        device.send(kRequestHead + "\r\n");
        const std::string answer = device.receive_answer(milliseconds(5000));
        EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    };
    const auto source = [](int i) {
        return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    };

    // A burst of 3,000 connections from 500 addresses, each closed at once.
    for (int i = 0; i < 3000; ++i) {
        try {
            RawPeer burst(port, source(i % 500));
        } catch (const std::runtime_error&) {
        }
    }
    const long after_burst = device_answer_ms();
    // 400 addresses with 8 connections each, held open while the device asks.
    std::vector<RawPeer> held;
    for (int i = 0; i < 3200; ++i) {
        try {
            held.emplace_back(port, source(i / 8));
        } catch (const std::runtime_error&) {
        }
    }
    const long during_hold = device_answer_ms();
    held.clear();
    const long after_hold = device_answer_ms();

    RecordProperty("device_after_burst_ms", std::to_string(after_burst));
    RecordProperty("device_during_hold_ms", std::to_string(during_hold));
    RecordProperty("device_after_hold_ms", std::to_string(after_hold));
    EXPECT_LT(after_burst, 1000);
    EXPECT_LT(during_hold, 1000);
    EXPECT_LT(after_hold, 1000);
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
    const auto server = start_file_server(dir.path(), taken.port(), kLoopback, fallback);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(server, nullptr);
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
