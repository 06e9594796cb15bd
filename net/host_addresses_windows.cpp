/*
 * Gives the same address helpers on Winsock, using its wide-character lookups. Host and port text
 * is widened for GetAddrInfoW, and numeric results are narrowed back. resolve and own_host_name
 * first make sure Winsock has started through sockets_ready, and a failed start makes them return
 * nothing. local_address_towards and tcp_connects then open sockets only for entries that resolve
 * produced. Each function walks the list in order and turns any failure into an empty string, an
 * empty list or false.
 */
#include <memory>
#include <string_view>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/windows_text.h"
#include "net/host_addresses.h"

namespace {

// Winsock answers nothing before WSAStartup; once per process is enough, and it is never undone
// because the process ends without clean-up.
bool sockets_ready() {
    // The function-local static runs the start-up once, even under several threads. It also
    // remembers a failure, so every later call reports it too.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

using AddressList = std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)>;

AddressList resolve(const std::string& host, const std::string& port = "80",
                    int type = SOCK_DGRAM) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    ADDRINFOW* found = nullptr;
    if (!sockets_ready() ||
        ::GetAddrInfoW(widen(host).c_str(), widen(port).c_str(), &hints, &found) != 0) {
        found = nullptr;
    }
    return AddressList(found, &::FreeAddrInfoW);
}

std::string numeric(const sockaddr* address, socklen_t length) {
    wchar_t text[NI_MAXHOST] = L"";
    // GetNameInfoW takes the buffer size in wide characters, so NI_MAXHOST is passed rather than
    // sizeof text.
    if (::GetNameInfoW(address, length, text, NI_MAXHOST, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "";
    }
    return narrow(text);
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
bool connects(const ADDRINFOW& target, std::chrono::milliseconds limit) {
    // Created without handle inheritance, so child processes get no copy of the socket.
    const SOCKET socket = ::WSASocketW(target.ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return false;
    }
    u_long non_blocking = 1;
    ::ioctlsocket(socket, FIONBIO, &non_blocking);
    bool made = ::connect(socket, target.ai_addr, static_cast<int>(target.ai_addrlen)) == 0;
    if (!made && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        WSAPOLLFD ready{socket, POLLWRNORM, 0};
        int error = 0;
        int size = sizeof error;
        // Only a writable socket counts. A refused connection can come back as an error or hang-up
        // event instead, which fails this check before SO_ERROR is read.
        made = ::WSAPoll(&ready, 1, static_cast<INT>(limit.count())) == 1 &&
               (ready.revents & POLLWRNORM) != 0 &&
               ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) ==
                   0 &&
               error == 0;
    }
    ::closesocket(socket);
    return made;
}

}  // namespace

std::vector<std::string> resolve_host(const std::string& host) {
    std::vector<std::string> addresses;
    AddressList found = resolve(host);
    for (ADDRINFOW* address = found.get(); address; address = address->ai_next) {
        std::string text = numeric(address->ai_addr, static_cast<socklen_t>(address->ai_addrlen));
        if (!text.empty())
            addresses.push_back(text);
    }
    return addresses;
}

std::string local_address_towards(const std::string& peer) {
    AddressList targets = resolve(peer);
    for (ADDRINFOW* target = targets.get(); target; target = target->ai_next) {
        // Connecting a UDP socket sends nothing and only picks a route, so getsockname reveals the
        // local address used towards the peer.
        const SOCKET socket = ::socket(target->ai_family, SOCK_DGRAM, 0);
        if (socket == INVALID_SOCKET)
            continue;
        sockaddr_storage local{};
        // Winsock takes the length as int, and numeric receives the length that getsockname shrank
        // it to.
        int length = sizeof local;
        std::string found;
        if (::connect(socket, target->ai_addr, static_cast<int>(target->ai_addrlen)) == 0 &&
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            found = numeric(reinterpret_cast<sockaddr*>(&local), length);
        }
        ::closesocket(socket);
        if (!found.empty())
            return found;
    }
    return "";
}

std::string own_host_name() {
    char host[256] = "";
    // gethostname is a Winsock call here, so it also needs the start-up.
    if (!sockets_ready() || ::gethostname(host, sizeof host - 1) != 0)
        return "";
    return host;
}

std::string numeric_address(const sockaddr* address, std::size_t length) {
    return without_mapping(numeric(address, static_cast<socklen_t>(length)));
}

bool tcp_connects(const std::string& host, int port, std::chrono::milliseconds limit) {
    // Stream sockets and the real port are used because each entry is dialled.
    const AddressList targets = resolve(host, std::to_string(port), SOCK_STREAM);
    for (ADDRINFOW* target = targets.get(); target; target = target->ai_next) {
        if (connects(*target, limit)) {
            return true;
        }
    }
    return false;
}
