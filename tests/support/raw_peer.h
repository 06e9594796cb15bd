#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// A TCP connection to a server on loopback that behaves as no client library would: it sends
// heads in pieces or never ends them, pushes bodies the server should not read, never reads
// its answer. POSIX sockets; Linux only.
class RawPeer {
  public:
    using milliseconds = std::chrono::milliseconds;

    // Connects from `source` (any address of 127.0.0.0/8) to 127.0.0.1:`port`. A
    // `receive_buffer` above 0 makes the socket's receive buffer that small, so that a peer
    // that never reads holds the server's answer. Sending gives up after 2 s. Throws
    // std::runtime_error when it cannot connect.
    explicit RawPeer(int port, const std::string& source = "127.0.0.1", int receive_buffer = 0);
    RawPeer(RawPeer&& other) noexcept;
    RawPeer& operator=(RawPeer&&) = delete;
    ~RawPeer();

    // Sends all of `bytes`; false when the server does not take them.
    bool send(std::string_view bytes);
    // Sends `piece` again and again, up to `budget` bytes or for `time`, until the server stops
    // taking it; returns how many bytes it took.
    std::size_t push(std::string_view piece, std::size_t budget,
                     milliseconds time = milliseconds::max());
    // What arrives until the server closes the connection, `wait` has passed or `most` bytes
    // have come.
    std::string receive(milliseconds wait,
                        std::size_t most = std::numeric_limits<std::size_t>::max());
    // Whether the server has closed the connection, waiting up to `wait` for it; what arrives
    // before is dropped.
    bool closed_within(milliseconds wait);
    // One whole answer (head and a body of its Content-Length), or empty when none came within
    // `wait`.
    std::string receive_answer(milliseconds wait);

  private:
    // The next bytes that arrive before `deadline`; empty when none do or the server closed.
    std::string receive_some(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    bool closed_ = false;
};

// The status line of `answer` ("HTTP/1.1 200 OK").
std::string status_line(const std::string& answer);
