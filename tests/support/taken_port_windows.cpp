/*
 * Takes a free loopback port on Windows the same way, binding to port 0 and asking getsockname()
 * which port was chosen.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "tests/support/taken_port.h"

TakenPort::TakenPort() {
    // The static initialiser calls WSAStartup once per process, however many ports are taken. Its
    // result is kept, so after a failed start each later construction throws.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    const SOCKET socket =
        started == 0 ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    if (socket == INVALID_SOCKET) {
        throw std::runtime_error("cannot take a port");
    }
    socket_ = static_cast<std::intptr_t>(socket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Winsock takes the address length as an int, not a socklen_t.
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket, 8) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        release();
        throw std::runtime_error("cannot take a port");
    }
    port_ = ntohs(address.sin_port);
}

void TakenPort::release() {
    if (socket_ != -1) {
        ::closesocket(static_cast<SOCKET>(socket_));
        socket_ = -1;
    }
}
