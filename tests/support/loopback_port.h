#pragma once

#include <cstdint>
#include <string>

// A loopback port that listens as a plain TCP socket and answers nothing, or (released) a port
// that was free a moment ago. One implementation per system.
class LoopbackPort {
  public:
    LoopbackPort();
    ~LoopbackPort() { release(); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    void release();
    int port() const { return port_; }
    std::string server() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    // A descriptor on Linux, a SOCKET on Windows; -1 once released.
    std::intptr_t socket_ = -1;
    int port_ = 0;
};
