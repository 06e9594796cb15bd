#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "net/http_server.h"

inline constexpr const char* kLoopback = "127.0.0.1";

// An HttpServer on a free loopback port, serving on a thread of its own until it goes.
class ServerUnderTest {
  public:
    explicit ServerUnderTest(HttpHandler handler, HttpLimits limits = {}, AcceptPolicy accepts = {})
        : server_(std::move(handler), limits, std::move(accepts)) {
        port_ = server_.bind(kLoopback, 0);
        serving_ = std::thread([this] { server_.serve(); });
    }
    ~ServerUnderTest() {
        server_.stop();
        serving_.join();
    }
    int port() const { return port_; }
    httplib::Client client() const { return httplib::Client(kLoopback, port_); }

  private:
    HttpServer server_;
    int port_ = 0;
    std::thread serving_;
};

// A response of `status` with `text` as its body.
inline HttpResponse text_response(std::string text, unsigned status = 200) {
    HttpResponse response;
    response.status = status;
    response.body = std::make_shared<const std::string>(std::move(text));
    return response;
}
