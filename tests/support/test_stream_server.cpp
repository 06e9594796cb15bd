/*
 * Serves a fake Icecast-style HTTP audio stream on a kernel-chosen loopback port. An acceptor
 * thread polls the listener and starts one thread per connection. Each connection thread reads the
 * request head, then answers /moved with a redirect, any other path but /stream with 404, and
 * /stream with headers and endless filler audio, optionally interleaved with ICY metadata blocks
 * carrying the current title. send_all paces output as the options say and counts every byte sent.
 * Every loop checks stopping_ at least every 50 ms, which lets the destructor set it and then join
 * all threads.
 */
#include "tests/support/test_stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/text.h"

namespace {

// A request head that grows past this without its blank line ends the connection unanswered.
constexpr std::size_t kMaxRequestBytes = 8192;
// Every poll waits at most this long, which bounds how late a loop notices stopping_.
constexpr int kPollMilliseconds = 50;

}  // namespace

TestStreamServer::TestStreamServer(TestStreamOptions options) : options_(std::move(options)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // address keeps port 0, so the kernel picks a free port, and getsockname reads the chosen one
    // back into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("the test stream server cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    title_ = "Test Artist - First Song";
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestStreamServer::~TestStreamServer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& client : clients_) {
        client.join();
    }
    ::close(listener_);
}

std::string TestStreamServer::address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestStreamServer::set_title(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::string TestStreamServer::block_for_title() {
    std::string block;
    {
        std::lock_guard lock(mutex_);
        block = "StreamTitle='" + title_ + "';";
    }
    // The ICY length byte counts 16-byte units. The default title makes a 39-byte block, so
    // (39+15)/16 = 3 units, padded with NULs to 48 bytes and prefixed by byte 3. Over 255 units
    // cannot be expressed in one byte.
    const std::size_t units = (block.size() + 15) / 16;
    if (units > 255) {
        throw std::logic_error("the test title does not fit one metadata block");
    }
    block.resize(units * 16, '\0');
    return static_cast<char>(units) + block;
}

void TestStreamServer::accept_loop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // A small send buffer, so that what bytes_sent() counts is close to what reached the
        // client, not what waited in this side's kernel.
        const int send_buffer = 8192;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        ++connections_;
        ++open_connections_;
        // Connection threads are only collected here and joined in the destructor, after the
        // acceptor has ended.
        clients_.emplace_back([this, client] {
            serve(client);
            ::close(client);
            --open_connections_;
        });
    }
}

bool TestStreamServer::send_all(int client, Pace& pace, std::string_view bytes) {
    while (!bytes.empty()) {
        if (stopping_) {
            return false;
        }
        std::size_t piece = std::min<std::size_t>(bytes.size(), 4096);
        // Drip mode sends one byte per send and sleeps for drip after each one, taking precedence
        // over the byte-rate cap.
        if (options_.drip.count() > 0) {
            piece = 1;
        } else if (options_.bytes_per_second > 0) {
            // The rate is measured over the whole connection from pace.start. At 1000 bytes/s
            // after 0.5 s, 500 bytes are allowed, so with 300 already sent the next piece is at
            // most 200.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - pace.start)
                    .count();
            const auto allowed = static_cast<std::size_t>(seconds * options_.bytes_per_second);
            if (pace.sent >= allowed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            piece = std::min(piece, allowed - pace.sent);
        }
        pollfd ready{client, POLLOUT, 0};
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) {
            continue;
        }
        // A failed or hung-up peer ends the send instead of being polled forever.
        if (ready.revents & (POLLERR | POLLHUP)) {
            return false;
        }
        // MSG_NOSIGNAL stops a vanished client from raising SIGPIPE. MSG_DONTWAIT, with the EAGAIN
        // retry, keeps the loop returning to its stopping_ check.
        const ssize_t sent = ::send(client, bytes.data(), piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes_sent_ += static_cast<std::size_t>(sent);
        pace.sent += static_cast<std::size_t>(sent);
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        if (options_.drip.count() > 0) {
            std::this_thread::sleep_for(options_.drip);
        }
    }
    return true;
}

void TestStreamServer::serve(int client) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (stopping_ || request.size() > kMaxRequestBytes) {
            return;
        }
        pollfd ready{client, POLLIN, 0};
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // The path is the second word of the request line: "GET /stream HTTP/1.1" gives "/stream".
    const std::size_t path_start = request.find(' ') + 1;
    const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
    Pace pace;
    if (path == "/moved") {
        send_all(client, pace,
                 "HTTP/1.1 302 Found\r\nLocation: /stream\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (path != "/stream") {
        send_all(client, pace, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // lower_case makes the match case-insensitive, but it still needs one space after the colon
    // and the header on a line after the first.
    const bool wants_metadata =
        lower_case(request).find("\r\nicy-metadata: 1\r\n") != std::string::npos;
    std::string headers = options_.status_line + "\r\nContent-Type: audio/mpeg\r\n";
    // These headers never end with a blank line. Filler lines go out until the client leaves or
    // the server stops.
    if (options_.endless_headers) {
        const std::string filler = "X-Filler: " + std::string(60, 'x') + "\r\n";
        if (!send_all(client, pace, headers)) {
            return;
        }
        while (send_all(client, pace, filler)) {
        }
        return;
    }
    headers += "icy-name: Loopback Radio\r\n";
    // Metadata follows only when the client asked for it and an interval is announced. The
    // announced text may differ from options_.interval, which is the real spacing.
    const bool sends_metadata = wants_metadata && options_.announced_interval.has_value();
    if (sends_metadata) {
        headers += "icy-metaint: " + *options_.announced_interval + "\r\n";
    }
    headers += "\r\n";
    if (!send_all(client, pace, headers)) {
        return;
    }
    // Audio that holds no metadata text, so that a client reading at a wrong interval finds none.
    const std::string audio(options_.interval, 'U');
    // Each round sends interval bytes of audio, then one title block if metadata is on, so a title
    // set with set_title appears in the next block.
    while (send_all(client, pace, audio)) {
        if (sends_metadata && !send_all(client, pace, block_for_title())) {
            return;
        }
    }
}
