/*
 * Resolves host names with getaddrinfo and turns socket addresses into numeric text with
 * getnameinfo. Each public function starts from the list that resolve returns and walks its
 * entries in order. The AddressList owner frees that list when it leaves scope. resolve_host
 * collects every entry, while local_address_towards and tcp_connects stop at the first entry that
 * works. Any failure comes back as an empty string, an empty list or false, never as an error.
 */
#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/host_addresses.h"

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// Port 80 and datagram sockets are only defaults that narrow the answer to one entry per address.
// A failed lookup yields an empty owner, which every caller's loop treats as no entries.
AddressList resolve(const std::string& host, const char* port = "80", int type = SOCK_DGRAM) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port, &hints, &found) != 0) {
        // Cleared so that only a successful result is ever handed to freeaddrinfo.
        found = nullptr;
    }
    return AddressList(found, &::freeaddrinfo);
}

std::string numeric(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = "";
    // NI_NUMERICHOST gives the address as digits without a reverse lookup. A failure becomes an
    // empty string, which resolve_host skips and local_address_towards passes over.
    if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return text;
}

// A peer reaching an IPv6 socket over IPv4 appears as ::ffff:a.b.c.d.
std::string without_mapping(std::string numeric) {
    constexpr std::string_view kMappedPrefix = "::ffff:";
    if (numeric.starts_with(kMappedPrefix) && numeric.find('.') != std::string::npos) {
        numeric.erase(0, kMappedPrefix.size());
    }
    return numeric;
}

// Whether a non-blocking connection to `target` is made within `limit`.
bool connects(const addrinfo& target, std::chrono::milliseconds limit) {
    const int fd = ::socket(target.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool made = ::connect(fd, target.ai_addr, target.ai_addrlen) == 0;
    // EINPROGRESS means the handshake goes on in the background. It counts as made only if the
    // socket turns writable within limit and SO_ERROR then reads zero. Any other connect error is
    // a failure.
    if (!made && errno == EINPROGRESS) {
        pollfd ready{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        made = ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 &&
               ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return made;
}

}  // namespace

std::vector<std::string> resolve_host(const std::string& host) {
    std::vector<std::string> addresses;
    AddressList found = resolve(host);
    for (addrinfo* address = found.get(); address; address = address->ai_next) {
        std::string text = numeric(address->ai_addr, address->ai_addrlen);
        if (!text.empty())
            addresses.push_back(text);
    }
    return addresses;
}

std::string local_address_towards(const std::string& peer) {
    AddressList targets = resolve(peer);
    for (addrinfo* target = targets.get(); target; target = target->ai_next) {
        // Connecting a UDP socket sends nothing and only picks a route. getsockname then reports
        // the local address the system would use towards the peer.
        const int fd = ::socket(target->ai_family, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        std::string found;
        if (::connect(fd, target->ai_addr, target->ai_addrlen) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            found = numeric(reinterpret_cast<sockaddr*>(&local), length);
        }
        ::close(fd);
        if (!found.empty())
            return found;
    }
    return "";
}

std::string own_host_name() {
    char host[256] = "";
    // One byte is held back so the text stays terminated even if the name is cut short.
    if (::gethostname(host, sizeof host - 1) != 0)
        return "";
    return host;
}

std::string numeric_address(const sockaddr* address, std::size_t length) {
    return without_mapping(numeric(address, static_cast<socklen_t>(length)));
}

bool tcp_connects(const std::string& host, int port, std::chrono::milliseconds limit) {
    // Unlike the other lookups, this one asks for stream sockets and the real port, because each
    // entry is dialled.
    const AddressList targets = resolve(host, std::to_string(port).c_str(), SOCK_STREAM);
    for (addrinfo* target = targets.get(); target; target = target->ai_next) {
        if (connects(*target, limit)) {
            return true;
        }
    }
    return false;
}
