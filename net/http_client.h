#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One bounded HTTP GET on libcurl, the only place that sets up a libcurl transfer. Every
// exchange goes to http or https addresses only, redirections included, over HTTP/1.1 (whose
// status line carries the reason phrase), without a proxy from the environment, and within the
// bounds of its HttpLimits. Safe to call from several threads at once.

// What one exchange may cost. Each user sets the bounds that fit what it fetches.
struct HttpLimits {
    // The largest body accepted, in bytes: an answer that announces a larger one is refused
    // before its body, one that sends more is cut off. nullopt leaves ending the body to the
    // receiver (a stream, which never ends by itself).
    std::optional<std::size_t> max_body_bytes = std::size_t{1} << 20;
    // Header bytes of every answer in all, status lines and redirections included.
    std::size_t max_header_bytes = std::size_t{64} << 10;
    // From the start of each connection until it is made.
    std::chrono::seconds connect_time{5};
    // The whole exchange, its redirections included.
    std::chrono::seconds deadline{30};
    // An exchange that receives fewer than `minimum_bytes_per_second` over any `slow_time` ends.
    long minimum_bytes_per_second = 1024;
    std::chrono::seconds slow_time{5};
    // Redirections followed, to http and https addresses only.
    long max_redirects = 10;
};

// Tells an exchange in progress to give up: called while it runs, at least once a second; true
// ends it at once with HttpError::Kind::cancelled.
using HttpCancelled = std::function<bool()>;

struct HttpRequest {
    // An http:// or https:// address, scheme in any letter case.
    std::string address{};
    HttpLimits limits{};
    // Request header lines besides the client's own, e.g. "Icy-MetaData: 1".
    std::vector<std::string> header_lines{};
    // Sent as User-Agent when not empty.
    std::string user_agent{};
    // Also takes "ICY 200 OK", the oldest stream servers' status line, as status 200.
    bool accept_icy_status = false;
    // The socket's receive buffer in bytes, 0 for the system's default. A small one keeps what
    // is under way small when the receiver hangs up early on a fast sender.
    std::size_t receive_buffer_bytes = 0;
    // What the body is, in the error for a body over the bound ("The playlist from ...").
    std::string_view body_name = "answer";
    HttpCancelled cancelled{};
};

// The head of the answer that carries the body (status 200), redirections followed.
struct HttpHead {
    long status = 0;
    std::string reason;
    // The header lines after the status line, without their line ends.
    std::vector<std::string> lines;
    // The body's size as its Content-Length announces it; nothing when it announces none.
    std::optional<std::size_t> content_length;

    // The value of the last header line named `name` (without regard to case), white space at
    // its ends trimmed; nothing when no line has that name.
    std::optional<std::string> value(std::string_view name) const;
};

// An exchange failed. The message says why as a user reads it, e.g. "HTTP Error 404: Not
// Found" or "Cannot connect to http://10.0.0.2:8731"; it names the server by its origin and
// never holds a password from the address.
class HttpError : public std::runtime_error {
  public:
    enum class Kind {
        not_http,            // the address is not an http or https one
        no_client,           // libcurl cannot be started or lacks a needed option
        cannot_connect,      // no connection (refused, no such host)
        connect_timeout,     // no connection within connect_time
        deadline,            // the whole exchange took longer than its deadline
        too_slow,            // under the minimum rate
        no_answer,           // the connection closed or nothing arrived
        send_failed,         // the request could not be sent
        headers_too_large,   // more than max_header_bytes
        body_too_large,      // more than max_body_bytes
        too_many_redirects,  // more than max_redirects
        redirect_not_http,   // a redirection to another scheme
        status,              // the final answer's status is not 200: see status()
        cancelled,           // the request's `cancelled` said so
        other,
    };

    HttpError(Kind kind, const std::string& message, long status = 0)
        : std::runtime_error(message), kind_(kind), status_(status) {}

    Kind kind() const { return kind_; }
    // The final answer's status when kind() is Kind::status, else 0.
    long status() const { return status_; }

  private:
    Kind kind_;
    long status_;
};

// Takes an answer in as it arrives.
class HttpReceiver {
  public:
    virtual ~HttpReceiver() = default;
    // The head of the answer with status 200; false ends the exchange here, without an error.
    virtual bool on_head(const HttpHead&) { return true; }
    // The next piece of that answer's body; false ends the exchange here, without an error.
    virtual bool on_body(std::string_view piece) = 0;
    // Bytes handed over by the connection (headers and bodies of every answer), as they come.
    virtual void on_received(std::size_t) {}
};

// GETs `request.address`, following redirections, and hands the answer with status 200 to
// `receiver`. Returns when the body has ended or the receiver ended the exchange. Throws
// HttpError for anything else: a bound passed, a time-out, no connection, another final status.
void http_get(const HttpRequest& request, HttpReceiver& receiver);

// The whole body of the answer with status 200 to a GET of `request.address`; throws HttpError
// as http_get does.
std::string http_get_body(const HttpRequest& request);
