#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "base/windows_text.h"
#include "net/listening_socket.h"

ListeningSocket listen_on(const std::string& host, int port) {
    // Winsock is started once for the whole run and never stopped: the servers listen until
    // the process ends, and the HTTP library counts its own start.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        throw ServerError(listen_failure_reason(started, port));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        error != 0) {
        throw ServerError(listen_failure_reason(error, port));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    const SOCKET socket = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        throw ServerError(listen_failure_reason(::WSAGetLastError(), port));
    }
    // On Windows SO_REUSEADDR would let another program bind the same port and take the
    // requests; exclusive use makes a second server fail at once, as on Linux.
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    sockaddr_storage bound{};
    int length = sizeof bound;
    if (::bind(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        ::listen(socket, SOMAXCONN) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        throw ServerError(listen_failure_reason(error, port));
    }
    const bool ipv6 = bound.ss_family == AF_INET6;
    const int bound_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return {static_cast<std::intptr_t>(socket), bound_port, ipv6};
}

void close_listening_socket(std::intptr_t socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

void shut_down_connection(std::intptr_t socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

// Windows has no privileged ports, so the system's text says it all.
std::string listen_failure_reason(int error, int) {
    return system_error_text(static_cast<unsigned long>(error));
}
