/*
 * Takes a free loopback port on Linux by binding a listening socket to port 0 and reading back the
 * port the kernel chose.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/taken_port.h"

TakenPort::TakenPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The descriptor is stored before any check so that release() closes it on every failure path;
    // a negative one short-circuits the checks.
    socket_ = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        release();
        throw std::runtime_error("cannot take a port");
    }
    port_ = ntohs(address.sin_port);
}

void TakenPort::release() {
    if (socket_ >= 0) {
        ::close(static_cast<int>(socket_));
        socket_ = -1;
    }
}
