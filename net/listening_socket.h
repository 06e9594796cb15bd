#pragma once

// The listening sockets of this program's servers, as far as they handle them themselves: the
// TCP socket is bound before the HTTP library takes it over, so that a taken port is reported
// at once, and a connection too slow to send its request is shut down from outside the
// library. One implementation per system: BSD sockets on Linux, Winsock on Windows.

#include <cstdint>
#include <stdexcept>
#include <string>

// A server could not listen or could not start serving; the message is the reason.
class ServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ListeningSocket {
    // A descriptor on Linux, a SOCKET on Windows: the HTTP library's MHD_socket.
    std::intptr_t handle;
    // The port it listens on (the one the system picked when asked for port 0).
    int port;
    bool ipv6;
};

// A TCP socket bound to `port` on `host` (a numeric address such as "0.0.0.0" or "::1", or a
// name; port 0: any free port) and listening, not inherited by child processes. Only this
// server may use the port: no option lets a second server share it. Throws ServerError with
// the system's reason when the host does not resolve or the port is taken or may not be opened.
ListeningSocket listen_on(const std::string& host, int port);

// Closes a socket from listen_on() that no server took over.
void close_listening_socket(std::intptr_t socket);

// Shuts a connection's socket down both ways, so that the server sees the peer gone and closes
// it itself; the socket stays open until then. Safe while another thread waits on the socket.
void shut_down_connection(std::intptr_t socket);

// The reason text for a failed listen on `port` with the system's error `error` (errno on
// Linux, a Winsock error on Windows): the system's text, and on Linux, for a refused
// privileged port, the hint that it needs root or the bind capability.
std::string listen_failure_reason(int error, int port);
