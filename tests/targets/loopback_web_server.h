#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// A web server on a free port of 127.0.0.1 for one test: answers each path with what the test
// set for it (404 for any other) and counts the requests of each path.
class LoopbackWebServer {
  public:
    LoopbackWebServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++requests_[request.path];
            const auto found = answers_.find(request.path);
            if (found == answers_.end()) {
                response.status = 404;
                return;
            }
            const Answer& answer = found->second;
            response.status = answer.status;
            if (!answer.location.empty()) {
                response.set_redirect(answer.location);
            } else {
                response.set_content(answer.body, answer.content_type);
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        worker_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not running yet.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~LoopbackWebServer() {
        server_.stop();
        worker_.join();
    }

    void serve(const std::string& path, std::string body, std::string content_type,
               int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = Answer{status, std::move(body), std::move(content_type), {}};
    }

    void redirect(const std::string& path, std::string location) {
        std::lock_guard lock(mutex_);
        answers_[path] = Answer{302, {}, {}, std::move(location)};
    }

    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

    // The address of `path` (which begins with '/') on this server.
    std::string address(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type;
        std::string location;
    };

    httplib::Server server_;
    std::thread worker_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> requests_;
};

// A TCP port on 127.0.0.3 that is bound but never listens, so a connection to it is refused
// and no other process can take it while the object lives.
class RefusingPort {
  public:
    RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7f000003);
        socklen_t size = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot reserve a port on 127.0.0.3");
        }
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(socket_); }
    int port() const { return port_; }

  private:
    int socket_;
    int port_ = 0;
};
