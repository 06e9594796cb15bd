/*
 * Finds the numeric local address this host would use to reach a given peer. It resolves the peer,
 * connects an unbound datagram socket to each result in turn and reads back the source address the
 * system picked; a datagram connect sends no packet. When that yields nothing, it falls back to
 * the first non-loopback address the host name resolves to, then to any loopback address found
 * there, and finally to 127.0.0.1.
 */
#include "app/local_address.h"

#include <cstring>
#include <memory>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The port "80" only gives getaddrinfo a service to fill in. On failure the list holds null, so
// freeaddrinfo is never called for it and callers' loops run zero times.
AddressList resolve(const char* host, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, "80", &hints, &found) != 0) {
        found = nullptr;
    }
    return AddressList(found, &::freeaddrinfo);
}

std::string numeric(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = "";
    // NI_NUMERICHOST gives the dotted or colon text without a reverse lookup; any failure returns
    // an empty string, which every caller treats as nothing found.
    if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return text;
}

bool is_loopback(const std::string& address) {
    // Matches the whole 127.x.x.x IPv4 block by prefix, but the IPv6 loopback only in its exact
    // text "::1".
    return address.rfind("127.", 0) == 0 || address == "::1";
}

std::string address_facing(const std::string& peer) {
    AddressList targets = resolve(peer.c_str(), AF_UNSPEC);
    for (addrinfo* target = targets.get(); target; target = target->ai_next) {
        const int fd = ::socket(target->ai_family, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        std::string found;
        // Connecting a datagram socket only fixes its route, so getsockname then reports the
        // source address for that peer; the descriptor is closed on every path before the next
        // target is tried.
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

std::string address_of_host_name() {
    char host[256] = "";
    // One byte short of the buffer, so the zero-filled last byte still ends the string if the name
    // is cut off without a terminator.
    if (::gethostname(host, sizeof host - 1) != 0)
        return "";
    AddressList addresses = resolve(host, AF_UNSPEC);
    std::string first;
    for (addrinfo* address = addresses.get(); address; address = address->ai_next) {
        std::string text = numeric(address->ai_addr, address->ai_addrlen);
        if (text.empty())
            continue;
        if (!is_loopback(text))
            return text;
        if (first.empty())
            first = text;
    }
    return first;
}

}  // namespace

std::string find_local_ip(const std::string& peer) {
    // Resolving the host name gives 127.0.1.1 on Debian; the device cannot fetch from that.
    std::string address = address_facing(peer);
    if (address.empty())
        address = address_of_host_name();
    // Never returns empty: each fallback runs only when the step before gave nothing.
    if (address.empty())
        address = "127.0.0.1";
    return address;
}
