#pragma once

#include <cstdint>
#include <string>

// A free loopback port taken by a listening TCP socket that answers nothing, without any reuse
// option, so nobody else can bind it. release() frees it again: a port that was free a moment
// ago, for a server under test to take. One implementation per system.
class TakenPort {
  public:
    TakenPort();
    ~TakenPort() { release(); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    void release();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string server() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    // A descriptor on Linux, a SOCKET on Windows; -1 once released.
    std::intptr_t socket_ = -1;
    int port_ = 0;
};
