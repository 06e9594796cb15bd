#pragma once

// The service's sockets as far as it handles them itself: the listening TCP socket, bound
// before the HTTP server takes it over so that a taken port is reported at once, and the
// shutdown of a connection too slow to send its request. One implementation per system: BSD
// sockets on Linux, Winsock on Windows.

#include <cstdint>
#include <stdexcept>

#include "directory/directory_service.h"

class ListenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ListeningSocket {
    // A descriptor on Linux, a SOCKET on Windows: the server's MHD_socket.
    std::intptr_t handle;
    // The port it listens on (the one the system picked when asked for port 0).
    int port;
    bool ipv6;
};

// Listens on `address`. Throws ListenError with the system's reason when it cannot.
ListeningSocket listen_on(const ServiceAddress& address);

// Shuts a connection's socket down both ways, so that the server sees the peer gone and closes
// it itself; the socket stays open until then.
void shut_down_connection(std::intptr_t socket);
