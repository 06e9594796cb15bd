// The server core against hostile peers: each case runs a real server in this process on a
// loopback port, with peers as raw sockets from other 127.x addresses, and records its figures
// as test properties for docs/reliability.md.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/atomic_file.h"
#include "base/process.h"
#include "net/http_server.h"
#include "tests/net/server_under_test.h"
#include "tests/support/process_memory.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

long open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
}

std::string source(int index) {
    return "127.0.0." + std::to_string(2 + index);
}

const std::string kRequestHead = "GET /answer HTTP/1.1\r\nHost: pc\r\n";

// A server that answers every path with `body`, by default a short one; it counts its calls.
class HostilePeersTest : public ::testing::Test {
  protected:
    ServerUnderTest& server(HttpLimits limits = {}, AcceptPolicy accepts = {}) {
        if (!server_) {
            server_ = std::make_unique<ServerUnderTest>(
                [this](const HttpRequest&) {
                    ++calls;
                    HttpResponse response;
                    response.body = body;
                    return response;
                },
                limits, std::move(accepts));
        }
        return *server_;
    }

    // How long a normal GET from 127.0.0.1 takes to be answered whole; -1 when it is not
    // answered within 30 s.
    long normal_fetch_ms() {
        httplib::Client client = server().client();
        client.set_connection_timeout(30);
        client.set_read_timeout(30);
        const auto start = Clock::now();
        const auto answer = client.Get("/answer");
        const long took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        return answer && answer->status == 200 && answer->body == *body ? took : -1;
    }

    std::shared_ptr<const std::string> body = std::make_shared<const std::string>("answered");
    std::atomic<int> calls{0};

  private:
    std::unique_ptr<ServerUnderTest> server_;
};

// A body is never read: the answer comes at once and the connection closes. A request line, a
// header line or header lines without an end are cut off once the head passes the bound.
TEST_F(HostilePeersTest, BodiesAndEndlessHeadsAreRefusedUnread) {
    constexpr std::size_t k600MiB = 600u << 20;
    const struct {
        const char* what;
        std::string head;
        std::string piece;
        std::string status;
    } cases[] = {
        {"post_body",
         "POST /answer HTTP/1.1\r\nHost: pc\r\nContent-Length: " + std::to_string(k600MiB) +
             "\r\n\r\n",
         "a", "HTTP/1.1 405 Method Not Allowed"},
        {"chunked_body", "PUT /x HTTP/1.1\r\nHost: pc\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1000\r\n" + std::string(4096, 'a') + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"request_line", "GET /", "a", "HTTP/1.1 414 URI Too Long"},
        {"header_line", kRequestHead + "X-Long: ", "a",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"header_lines", kRequestHead, "a:b\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    server();
    for (int i = 0; const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_peak_memory();
        const long memory_before = status_kib("VmHWM");
        RawPeer peer(server().port(), source(i++));
        ASSERT_TRUE(peer.send(c.head));
        const std::size_t pushed = peer.push(c.piece, k600MiB, seconds(5));
        const std::string answer = peer.receive(seconds(5));
        const long growth = status_kib("VmHWM") - memory_before;
        RecordProperty(std::string("pushed_kib_") + c.what, std::to_string(pushed >> 10));
        RecordProperty(std::string("memory_growth_kib_") + c.what, std::to_string(growth));
        EXPECT_EQ(status_line(answer), c.status);
        EXPECT_TRUE(peer.closed_within(milliseconds(0)));
        // What the system's buffers took before the server closed, far from all of it.
        EXPECT_LT(pushed, 64u << 20);
        EXPECT_LT(growth, 64 * 1024);
        EXPECT_GE(normal_fetch_ms(), 0);
    }
    EXPECT_EQ(calls, static_cast<int>(std::size(cases)));  // only the normal fetches
}

// 24 peers from three addresses send a request head one header line at a time and never end
// it, 100 more from a fourth say nothing; a normal client, elsewhere, is answered as if they
// were not there.
TEST_F(HostilePeersTest, ANormalClientIsAnsweredWhileSlowAndIdlePeersHangOn) {
    const int port = server().port();
    std::vector<RawPeer> slow, idle;
    for (int i = 0; i < 24; ++i) {
        slow.emplace_back(port, source(i / 8));
        slow.back().send(kRequestHead);
    }
    for (int i = 0; i < 100; ++i) {
        idle.emplace_back(port, source(3));
    }
    long slowest = 0;
    for (int round = 0; round < 4; ++round) {
        for (RawPeer& peer : slow) {
            peer.send("X-Slow: " + std::to_string(round) + "\r\n");
        }
        const long took = normal_fetch_ms();
        ASSERT_GE(took, 0) << "the normal fetch was not answered within 30 s";
        slowest = std::max(slowest, took);
        std::this_thread::sleep_for(milliseconds(500));
    }
    RecordProperty("slowest_answer_ms", std::to_string(slowest));
    EXPECT_LT(slowest, 2000);

    // The slow peers were held all along; of the idle ones from one address, only a few.
    int slow_open = 0, idle_open = 0;
    for (RawPeer& peer : slow) {
        slow_open += !peer.closed_within(milliseconds(0));
    }
    for (RawPeer& peer : idle) {
        idle_open += !peer.closed_within(milliseconds(0));
    }
    EXPECT_EQ(slow_open, 24);
    EXPECT_EQ(idle_open, 8);
}

// With an idle limit of 1 s and a request-head limit of 2 s: a silent peer goes after about
// 1 s, a peer that keeps sending header lines after about 2 s, and a client that keeps asking
// on one connection stays.
TEST_F(HostilePeersTest, IdleAndSlowPeersAreCutOffButKeptAliveClientsStay) {
    HttpLimits limits;
    limits.idle = seconds(1);
    limits.request_head = seconds(2);
    const int port = server(limits).port();
    RawPeer idle(port), slow(port), steady(port);
    ASSERT_TRUE(slow.send(kRequestHead));

    const auto start = Clock::now();
    const auto since_start = [&] {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    };
    std::optional<milliseconds> idle_gone, slow_gone;
    int answered = 0, asked = 0;
    while (since_start() < seconds(4)) {
        if (!slow_gone && !slow.send("X-Slow: 1\r\n")) {
            slow_gone = since_start();
        }
        if (!slow_gone && slow.closed_within(milliseconds(0))) {
            slow_gone = since_start();
        }
        if (!idle_gone && idle.closed_within(milliseconds(0))) {
            idle_gone = since_start();
        }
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
// the server holds only its bounded number, so the program can still write its files. The
// peers run in a child process, which needs more descriptors than the limit it inherits.
TEST_F(HostilePeersTest, ThousandsOfIdlePeersLeaveTheProgramItsDescriptors) {
    constexpr int kPeers = 1100;
    TemporaryDirectory dir;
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
        std::vector<RawPeer> peers;
        int connected = 0;
        for (int i = 1; i <= kPeers; ++i) {
            try {
                peers.emplace_back(
                    port, "127.1." + std::to_string(i >> 8) + "." + std::to_string(i & 0xff));
                ++connected;
            } catch (const std::runtime_error&) {
            }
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

// Peers that ask for a 2 MB answer and never read it: 8 from each of 7 addresses, which leave
// room for others, then 8 from each of 59, which fill every connection.
TEST_F(HostilePeersTest, NeverReadingPeersHoldFewDescriptors) {
    body = std::make_shared<const std::string>(2 << 20, 'd');
    raise_open_file_limit();
    const int port = server().port();
    const long descriptors_before = open_descriptors();
    std::vector<RawPeer> stuck;
    const auto ask_and_never_read = [&](int count) {
        while (static_cast<int>(stuck.size()) < count) {
            try {
                stuck.emplace_back(port, source(static_cast<int>(stuck.size()) / 8), 4096);
            } catch (const std::runtime_error&) {
                return;  // the system's queue is full
            }
            stuck.back().send(kRequestHead + "\r\n");
        }
    };
    ask_and_never_read(56);
    const long among_few = normal_fetch_ms();
    RecordProperty("normal_fetch_ms_7_addresses", std::to_string(among_few));
    EXPECT_GE(among_few, 0);

    ask_and_never_read(472);
    std::this_thread::sleep_for(milliseconds(500));  // the server takes what it will
    // The peers' own sockets are this process's too.
    const long held = open_descriptors() - descriptors_before - static_cast<long>(stuck.size());
    RecordProperty("server_descriptors_59_addresses", std::to_string(held));
    EXPECT_LT(held, 64 + 16);
    // Figure only: every connection is taken, and the rest wait in the system's queue until
    // the idle limit (5 s) frees 64 more at a time.
    httplib::Client client = server().client();
    client.set_read_timeout(10);
    client.set_connection_timeout(10);
    const auto start = Clock::now();
    const bool answered = static_cast<bool>(client.Get("/answer"));
    RecordProperty(
        "normal_fetch_ms_59_addresses",
        answered
            ? std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count())
            : std::string("none within 10 s"));
}

// An accept policy that lets in only 127.0.0.1: floods from other addresses never reach the
// server's connections, so 127.0.0.1 is answered at once during and after them.
TEST_F(HostilePeersTest, ThePolicyKeepsFloodsFromOtherHostsOutOfTheConnections) {
    raise_open_file_limit();
    std::mutex seen_mutex;
    std::set<std::string> seen;
    const int port = server({}, [&](const std::string& peer) {
                         std::lock_guard lock(seen_mutex);
                         seen.insert(peer);
                         return peer == kLoopback;
                     }).port();

    RawPeer stranger(port, "127.0.0.9");
    stranger.send(kRequestHead + "\r\n");
    EXPECT_TRUE(stranger.closed_within(milliseconds(2000)));
    EXPECT_EQ(stranger.receive(milliseconds(0)), "");
    {
        std::lock_guard lock(seen_mutex);
        EXPECT_EQ(seen, (std::set<std::string>{"127.0.0.9"}));
    }

    const auto allowed_answer_ms = [&] {
        const auto start = Clock::now();
        RawPeer allowed(port, kLoopback);
        allowed.send(kRequestHead + "\r\n");
        const std::string answer = allowed.receive_answer(milliseconds(5000));
        EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    };
    const auto flood_source = [](int i) {
        return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    };

    // A burst of 3,000 connections from 500 addresses, each closed at once.
    for (int i = 0; i < 3000; ++i) {
        try {
            RawPeer burst(port, flood_source(i % 500));
        } catch (const std::runtime_error&) {
        }
    }
    const long after_burst = allowed_answer_ms();
    // 400 addresses with 8 connections each, held open while 127.0.0.1 asks.
    std::vector<RawPeer> held;
    for (int i = 0; i < 3200; ++i) {
        try {
            held.emplace_back(port, flood_source(i / 8));
        } catch (const std::runtime_error&) {
        }
    }
    const long during_hold = allowed_answer_ms();
    held.clear();
    const long after_hold = allowed_answer_ms();

    RecordProperty("allowed_after_burst_ms", std::to_string(after_burst));
    RecordProperty("allowed_during_hold_ms", std::to_string(during_hold));
    RecordProperty("allowed_after_hold_ms", std::to_string(after_hold));
    EXPECT_LT(after_burst, 1000);
    EXPECT_LT(during_hold, 1000);
    EXPECT_LT(after_hold, 1000);
}

}  // namespace
