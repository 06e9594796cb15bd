#pragma once

// One HTTP server core for this program's servers, on libmicrohttpd: it keeps the bounds and
// the method rules, and a server hands it a handler from a request's path and head to a
// response. It answers GET and HEAD through the handler (HEAD without the body) and every other
// method with 405 and "Allow: GET, HEAD" without reading its body, closing the connection
// after. Requests are answered by one event-driven thread, so slow or idle peers never delay
// the others.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/file_to_send.h"
#include "net/listening_socket.h"

// The bounds that keep peers on the network from tying up a server. Each server picks its own,
// small, yet far above what its real clients need.
struct HttpLimits {
    // Connections served at once; further ones wait in the system's queue until one ends.
    unsigned connections = 64;
    // Of those, connections from one peer address; further ones are closed at once.
    unsigned connections_per_address = 8;
    // A connection that sends and receives nothing for this long is closed.
    std::chrono::seconds idle{5};
    // The request line and headers must have arrived this long after the connection opened or
    // its previous answer was sent, or the connection is closed.
    std::chrono::seconds request_head{10};
    // Bytes of memory per connection for the request line, the headers and the answer's
    // headers; a request whose head does not fit gets 414 or 431 and the connection closes.
    std::size_t connection_memory = 8 * 1024;
};

// A GET or HEAD request whose head has arrived. Valid only during the handler's call.
class HttpRequest {
  public:
    HttpRequest(std::string_view path, bool head, void* connection)
        : path_(path), head_(head), connection_(connection) {}

    // The path as the library gives it: without the query, percent-escapes decoded.
    std::string_view path() const { return path_; }
    // Whether it is a HEAD request (the body of the response is then not sent).
    bool is_head() const { return head_; }
    // The value of the first header `name` (any case), or nullopt when there is none.
    std::optional<std::string_view> header(const char* name) const;

  private:
    std::string_view path_;
    bool head_;
    void* connection_;
};

// What a handler answers.
struct HttpResponse {
    // The status code, e.g. 200.
    unsigned status = 200;
    // Header lines (name, value) to send; a response with a value the library refuses (one
    // holding a line break) is not sent and its connection closes.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body, held (never copied) until it has been sent; none: an empty body. Not used when
    // `file` is open.
    std::shared_ptr<const std::string> body;
    // Or the `length` bytes at `first` of an open file, sent from that file.
    FileToSend file;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Answers a request; runs on the server's thread. An exception closes the connection
// unanswered.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Whether the peer with the numeric address `peer` ("192.168.2.65", "fe80::1") may connect;
// asked at accept, before a byte of the connection is read. Runs on the server's thread.
using AcceptPolicy = std::function<bool(const std::string& peer)>;

class HttpServer {
  public:
    // A server answering with `handler` within `limits`; `accepts` empty: every peer may
    // connect.
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {}, AcceptPolicy accepts = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on TCP `port` of `host` (see listen_on); port 0 takes any free port. Returns the
    // port bound. Throws ServerError with the system's reason when the port is taken or may
    // not be opened.
    int bind(const std::string& host, int port);
    // The port bound, or 0 before bind().
    int port() const;
    // Starts answering requests on a thread of the library's own. Call once, after bind();
    // does nothing after stop(). Throws ServerError when the server cannot start.
    void start();
    // Starts (when start() was not called) and serves until stop(), blocking the calling
    // thread, which closes connections whose request head is late. Throws as start() does.
    void serve();
    // Makes serve() return; safe from any thread, also before serve() has begun.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
