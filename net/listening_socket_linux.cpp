/*
 * Opens, closes and shuts down the servers' TCP sockets with POSIX calls. listen_on resolves the
 * host, then binds and listens on the first address found. It reads the bound address back with
 * getsockname, so a request for port 0 returns the port the system chose. Each failure becomes a
 * ServerError, worded by gai_strerror or listen_failure_reason.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "net/listening_socket.h"

ListeningSocket listen_on(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        error != 0) {
        throw ServerError(::gai_strerror(error));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // Only the first address getaddrinfo returns is tried, and its family decides between IPv4 and
    // IPv6.
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw ServerError(listen_failure_reason(errno, port));
    }
    // SO_REUSEADDR only, so a restart need not wait for old connections to time out; never
    // SO_REUSEPORT, with which a second server on the port would start without complaint and
    // take half of the requests.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // errno is saved before close(), which may overwrite it.
        const int error = errno;
        ::close(fd);
        throw ServerError(listen_failure_reason(error, port));
    }
    const bool ipv6 = bound.ss_family == AF_INET6;
    // getsockname holds the actual port, which for a request on port 0 is the one the system
    // picked; ntohs turns it from network byte order.
    const int bound_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return {fd, bound_port, ipv6};
}

void close_listening_socket(std::intptr_t socket) {
    ::close(static_cast<int>(socket));
}

void shut_down_connection(std::intptr_t socket) {
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

std::string listen_failure_reason(int error, int port) {
    // An error of 0 has no system text, so a fixed reason is used.
    std::string reason = error ? std::strerror(error) : "cannot open the port";
    // The hint is added only for ports 1 to 1023, e.g. EACCES on port 80, never for port 0.
    if ((error == EACCES || error == EPERM) && port > 0 && port < 1024) {
        reason += " (port " + std::to_string(port) +
                  " needs root, or the bind capability: setcap 'cap_net_bind_service=+ep' on the "
                  "program)";
    }
    return reason;
}
