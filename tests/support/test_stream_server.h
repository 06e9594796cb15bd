#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// How a TestStreamServer answers; the defaults make a well-behaved radio stream.
struct TestStreamOptions {
    // The answer's first line ("ICY 200 OK" for the oldest servers).
    std::string status_line = "HTTP/1.0 200 OK";
    // The icy-metaint value announced to a client that asks for metadata; nothing: none.
    std::optional<std::string> announced_interval = "16000";
    // The interval the stream really keeps between metadata blocks, in audio bytes.
    std::size_t interval = 16000;
    // Header lines without end, sent as fast as the client takes them.
    bool endless_headers = false;
    // Sends one byte at a time with this pause after each, headers included; zero: no pause.
    std::chrono::milliseconds drip{0};
    // Paces the stream at this many bytes a second (a real station's rate); zero: as fast as
    // the client reads.
    std::size_t bytes_per_second = 0;
};

// A radio stream on loopback for tests: GET /stream answers with audio bytes and, when the
// request holds "Icy-MetaData: 1", a metadata block carrying the current title after every
// interval. GET /moved redirects to /stream; any other path is 404. Each connection is served on
// a thread of its own until the client hangs up or the server stops.
class TestStreamServer {
  public:
    explicit TestStreamServer(TestStreamOptions options = {});
    // Stops serving and closes every connection.
    ~TestStreamServer();
    TestStreamServer(const TestStreamServer&) = delete;
    TestStreamServer& operator=(const TestStreamServer&) = delete;

    // http://127.0.0.1:PORT`path`.
    std::string address(const std::string& path = "/stream") const;
    // The title sent in the blocks from now on, bytes as given (any bytes, invalid UTF-8 too).
    // Its block must fit the format's 255 x 16 bytes.
    void set_title(std::string title);
    // Connections accepted so far.
    int connections() const { return connections_; }
    // Connections open at this moment.
    int open_connections() const { return open_connections_; }
    // Bytes the kernel took from the server for every connection so far: what reached the
    // clients, plus at most the 8 KiB send buffer of each connection.
    std::size_t bytes_sent() const { return bytes_sent_; }

  private:
    // The progress of one connection's sending, for pacing.
    struct Pace {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::size_t sent = 0;
    };

    void accept_loop();
    void serve(int client);
    // Sends all of `bytes` (pacing or dripping as the options say); false once the client is
    // gone or the server stops.
    bool send_all(int client, Pace& pace, std::string_view bytes);
    std::string block_for_title();

    const TestStreamOptions options_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> open_connections_{0};
    std::atomic<std::size_t> bytes_sent_{0};
    std::mutex mutex_;
    std::string title_;
    std::vector<std::thread> clients_;
    std::thread acceptor_;
};
