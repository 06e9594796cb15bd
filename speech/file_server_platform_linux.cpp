#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "speech/file_server.h"
#include "speech/file_server_platform.h"

namespace {

[[noreturn]] void fail(int error, int port) {
    throw FileServerError(bind_failure_reason(error, port));
}

}  // namespace

MHD_socket open_listening_socket(const std::string& host, int port, int& bound_port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        fail(EADDRNOTAVAIL, port);
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        ::freeaddrinfo(found);
        fail(error, port);
    }
    // SO_REUSEADDR only, so a restart need not wait for old connections to time out; never
    // SO_REUSEPORT, which lets a second server bind the same port and take half of its requests.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool listening =
        ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!listening || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error, port);
    }
    bound_port =
        ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

void close_listening_socket(MHD_socket socket) {
    ::close(socket);
}

void cut_off_connection(MHD_socket socket) {
    ::shutdown(socket, SHUT_RDWR);
}

int open_file_to_send(const std::filesystem::path& file, std::uint64_t& size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Opened without blocking so that a FIFO put in its place cannot hang the server; a regular
    // file is read in blocking mode, as the library expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length) {
    // Sent straight from the open file (sendfile); a rename over the file leaves this one as it
    // was, and the response closes it when done.
    MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, first);
    if (response == nullptr) {
        ::close(fd);
    }
    return response;
}

void close_file_to_send(int fd) {
    ::close(fd);
}
