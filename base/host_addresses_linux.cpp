/*
 * getaddrinfo and getnameinfo behind the host-address functions. resolve gives an owned address
 * list that freeaddrinfo releases, and numeric renders each entry as text. The local address is
 * the source the kernel picks once a UDP socket is connected to the peer.
 */
#include <memory>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/host_addresses.h"

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

AddressList resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Datagram only, so each address comes once instead of once per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The pointer is reset on failure so the deleter never receives an unset value; an empty list
    // then means no addresses.
    if (::getaddrinfo(host.c_str(), "80", &hints, &found) != 0) {
        found = nullptr;
    }
    return AddressList(found, &::freeaddrinfo);
}

std::string numeric(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = "";
    if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return text;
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
        const int fd = ::socket(target->ai_family, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        std::string found;
        // Connecting a UDP socket only chooses a route; getsockname then reads the source address
        // chosen for it.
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
    // One byte is held back and the buffer starts zeroed, so the name ends in a null even when it
    // is truncated.
    if (::gethostname(host, sizeof host - 1) != 0)
        return "";
    return host;
}
