/*
 * A test TCP client on loopback built on blocking POSIX sockets. A peer binds to a chosen source
 * address before connecting; send() and push() write through the same socket, and reads go through
 * receive_some(), which waits with poll() up to a deadline and records in closed_ that the server
 * closed. receive(), closed_within() and receive_answer() all loop over receive_some() with one
 * deadline shared by their reads.
 */
#include "tests/support/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

using Clock = std::chrono::steady_clock;

// Port 0 in `from` lets the kernel choose the local port. The 2 s SO_SNDTIMEO makes a blocked send
// return an error, which is how send() and push() notice a server that stops reading. The receive
// buffer is set before connecting.
RawPeer::RawPeer(int port, const std::string& source, int receive_buffer) {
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
    if (receive_buffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // The reason is taken before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot connect from " + source + ": " + reason);
    }
}

// The source's descriptor becomes -1, so only the new object closes it.
RawPeer::RawPeer(RawPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_) {}

RawPeer::~RawPeer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed connection return an error here instead of
// raising SIGPIPE in the test process.
bool RawPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The chunk holds at least 64 KiB of whole copies of `piece`: a 10-byte piece gives 6554 copies,
// 65540 bytes. Each send is capped at budget - pushed, so no more than `budget` bytes go out. An
// unlimited `time` maps to time_point::max() so that now() + time cannot overflow. The loop also
// ends when a send fails, which includes the 2 s send timeout.
std::size_t RawPeer::push(std::string_view piece, std::size_t budget, milliseconds time) {
    std::string chunk;
    while (chunk.size() < 64 * 1024) {
        chunk += piece;
    }
    const auto end = time == milliseconds::max() ? Clock::time_point::max() : Clock::now() + time;
    std::size_t pushed = 0;
    while (pushed < budget && Clock::now() < end) {
        const ssize_t sent =
            ::send(fd_, chunk.data(), std::min(chunk.size(), budget - pushed), MSG_NOSIGNAL);
        if (sent <= 0) {
            break;
        }
        pushed += static_cast<std::size_t>(sent);
    }
    return pushed;
}

// `most` is checked between reads, so the result can exceed it by up to one read of 64 KiB.
std::string RawPeer::receive(milliseconds wait, std::size_t most) {
    const auto deadline = Clock::now() + wait;
    std::string received;
    while (received.size() < most) {
        const std::string more = receive_some(deadline);
        if (more.empty()) {
            break;
        }
        received += more;
    }
    return received;
}

bool RawPeer::closed_within(milliseconds wait) {
    receive(wait);
    return closed_;
}

// An answer is complete once the head's end is seen, a Content-Length header lies inside the head
// and the body has that many bytes. For example, with "\r\n\r\n" at index 40 and Content-Length 5
// it needs 49 bytes. The header name must match case exactly; an answer without it never
// completes, and a partial answer is dropped and returns empty.
std::string RawPeer::receive_answer(milliseconds wait) {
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
        if (more.empty()) {
            return {};
        }
        answer += more;
    }
}

// After the server has closed this returns empty without polling. A deadline already past gives a
// zero poll timeout, so nothing waits. recv() returning 0 or an error marks the connection closed.
std::string RawPeer::receive_some(Clock::time_point deadline) {
    if (closed_) {
        return {};
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) {
        return {};
    }
    char buffer[64 * 1024];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
        closed_ = true;
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(got));
}

// An answer without "\r\n" is returned whole.
std::string status_line(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}
