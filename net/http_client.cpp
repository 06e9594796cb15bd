#include "net/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "base/display_text.h"
#include "base/text.h"
#include "net/web_address.h"

namespace {

using Kind = HttpError::Kind;

// What libcurl's callbacks learn about one exchange.
struct Transfer {
    enum class Stop { none, receiver, headers_too_large, body_too_large, status };

    const HttpRequest* request = nullptr;
    HttpReceiver* receiver = nullptr;
    CURL* handle = nullptr;
    std::size_t header_bytes = 0;
    std::size_t body_bytes = 0;
    // The head of the latest answer, and whether it is the one whose body is read.
    HttpHead head;
    bool head_taken = false;
    bool has_location = false;
    // True from a new socket until its connection is made: tells a connect time-out apart.
    bool connecting = false;
    Stop stop = Stop::none;
    // An exception from the receiver, carried across libcurl (a C library) and rethrown.
    std::exception_ptr failure;
};

// "HTTP/1.1 404 Not Found", or "ICY 200 OK" from the oldest stream servers.
bool is_status_line(std::string_view line) {
    return line.starts_with("HTTP/") || line.starts_with("ICY ");
}

void read_status_line(std::string_view line, HttpHead& head) {
    const auto code_start = line.find(' ');
    if (code_start == std::string_view::npos || line.size() < code_start + 4) {
        return;
    }
    long status = 0;
    for (const char digit : line.substr(code_start + 1, 3)) {
        if (digit < '0' || digit > '9') {
            return;
        }
        status = status * 10 + (digit - '0');
    }
    std::string_view reason = line.substr(code_start + 4);
    if (reason.starts_with(' ')) {
        reason.remove_prefix(1);
    }
    head.status = status;
    head.reason = reason;
}

// Called with the blank line after a head: whether to read on.
bool end_of_head(Transfer& transfer) {
    const long status = transfer.head.status;
    // An interim answer; the real one follows on the same connection.
    if (status >= 100 && status < 200) {
        return true;
    }
    // libcurl follows it (or fails with too many redirections or another scheme).
    if (status >= 300 && status < 400 && transfer.has_location) {
        return true;
    }
    if (status != 200) {
        transfer.stop = Transfer::Stop::status;
        return false;
    }
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced >= 0) {
        transfer.head.content_length = static_cast<std::size_t>(announced);
    }
    transfer.head_taken = true;
    if (!transfer.receiver->on_head(transfer.head)) {
        transfer.stop = Transfer::Stop::receiver;
        return false;
    }
    return true;
}

// libcurl hands over one whole header line per call; a count other than `length` ends the
// exchange.
std::size_t on_header(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        if (length > transfer.request->limits.max_header_bytes - transfer.header_bytes) {
            transfer.stop = Transfer::Stop::headers_too_large;
            return 0;
        }
        transfer.header_bytes += length;
        transfer.receiver->on_received(length);
        // Trailers after the body are counted, not read.
        if (transfer.head_taken) {
            return length;
        }
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        if (is_status_line(line)) {
            transfer.head = HttpHead{};
            transfer.has_location = false;
            read_status_line(line, transfer.head);
            return length;
        }
        if (trim(line).empty()) {
            return end_of_head(transfer) ? length : 0;
        }
        if (starts_with_ignoring_case(line, "location:")) {
            transfer.has_location = true;
        }
        transfer.head.lines.emplace_back(line);
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        transfer.receiver->on_received(length);
        // Bodies of followed redirections never get here; an error page is not worth reading.
        if (!transfer.head_taken) {
            transfer.stop = Transfer::Stop::status;
            return 0;
        }
        const std::optional<std::size_t>& max_bytes = transfer.request->limits.max_body_bytes;
        if (max_bytes && length > *max_bytes - transfer.body_bytes) {
            transfer.stop = Transfer::Stop::body_too_large;
            return 0;
        }
        transfer.body_bytes += length;
        if (!transfer.receiver->on_body(std::string_view(data, length))) {
            transfer.stop = Transfer::Stop::receiver;
            return 0;
        }
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

int on_socket(void* user, curl_socket_t socket, curlsocktype) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.connecting = true;
    if (const std::size_t bytes = transfer.request->receive_buffer_bytes; bytes > 0) {
        const int size = static_cast<int>(bytes);
        // A buffer that cannot be made smaller costs bytes, not the exchange.
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
                   sizeof size);
    }
    return CURL_SOCKOPT_OK;
}

int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connecting = false;
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    try {
        return transfer.request->cancelled() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

// "64 MiB", "256 KiB" or "100 bytes": a bound as a person reads it.
std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string rate_text(long bytes_per_second) {
    if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0) {
        return std::to_string(bytes_per_second >> 10) + " KB/s";
    }
    return std::to_string(bytes_per_second) + " bytes/s";
}

HttpError failure(CURLcode code, const Transfer& transfer,
                  std::chrono::steady_clock::duration elapsed, const std::string& server,
                  const char* detail) {
    const HttpRequest& request = *transfer.request;
    const HttpLimits& limits = request.limits;
    const auto too_large = [&] {
        return HttpError(Kind::body_too_large, "The " + std::string(request.body_name) + " from " +
                                                   server + " is larger than " +
                                                   size_text(limits.max_body_bytes.value_or(0)));
    };
    const auto headers_too_large = [&] {
        return HttpError(Kind::headers_too_large, "The answer from " + server + " has more than " +
                                                      size_text(limits.max_header_bytes) +
                                                      " of header lines");
    };
    const auto no_answer = [&] {
        return HttpError(Kind::no_answer, "No complete answer from " + server +
                                              " (nothing arrived for " +
                                              std::to_string(limits.slow_time.count()) +
                                              " seconds, or the connection was closed)");
    };
    switch (transfer.stop) {
        case Transfer::Stop::headers_too_large:
            return headers_too_large();
        case Transfer::Stop::body_too_large:
            return too_large();
        case Transfer::Stop::status:
            return HttpError(
                Kind::status,
                // The reason phrase is the server's own text, and error texts are shown.
                "HTTP Error " + std::to_string(transfer.head.status) + ": " +
                    display_text(transfer.head.reason),
                transfer.head.status);
        case Transfer::Stop::receiver:
        case Transfer::Stop::none:
            break;
    }
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return HttpError(Kind::not_http,
                             "Not a usable HTTP address: " + address_for_output(request.address));
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpError(Kind::cannot_connect, "Cannot connect to " + server);
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl gives one code for all its time limits.
            if (elapsed >= limits.deadline) {
                return HttpError(Kind::deadline, "No complete answer from " + server + " within " +
                                                     std::to_string(limits.deadline.count()) +
                                                     " seconds");
            }
            if (transfer.connecting) {
                return HttpError(Kind::connect_timeout,
                                 "No connection to " + server + " within " +
                                     std::to_string(limits.connect_time.count()) + " seconds");
            }
            if (transfer.header_bytes == 0) {
                return no_answer();
            }
            return HttpError(Kind::too_slow,
                             "The answer from " + server + " came slower than " +
                                 rate_text(limits.minimum_bytes_per_second) + " for " +
                                 std::to_string(limits.slow_time.count()) + " seconds");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return no_answer();
        case CURLE_SEND_ERROR:
            return HttpError(Kind::send_failed, "Cannot send the request to " + server);
        case CURLE_FILESIZE_EXCEEDED:
            return too_large();
        case CURLE_OUT_OF_MEMORY:
            // libcurl's word for one header line over its own bound (100 KB).
            if (transfer.body_bytes == 0) {
                return headers_too_large();
            }
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpError(Kind::too_many_redirects, "Too many redirections from " + server);
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The address itself was checked: a redirection led elsewhere.
            return HttpError(Kind::redirect_not_http, "A redirection from " + server +
                                                          " leads to an address that is not HTTP");
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpError(Kind::cancelled, "The exchange with " + server + " was cancelled");
        default:
            break;
    }
    return HttpError(Kind::other, "Download from " + server + " failed (" +
                                      (*detail ? detail : curl_easy_strerror(code)) + ")");
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

HeaderList list_of(const std::vector<std::string>& lines) {
    HeaderList list;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) {
            throw std::bad_alloc();
        }
        static_cast<void>(list.release());
        list.reset(longer);
    }
    return list;
}

// Sets an option whose failure would leave the exchange without one of its bounds.
template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw HttpError(Kind::no_client, "The HTTP client lacks a needed option (" +
                                             std::to_string(static_cast<int>(option)) + ")");
    }
}

class BodyCollector : public HttpReceiver {
  public:
    explicit BodyCollector(std::optional<std::size_t> max_bytes) : max_bytes_(max_bytes) {}

    bool on_head(const HttpHead& head) override {
        // One allocation for the whole body when the server announces its size (libcurl has
        // already refused a size over the bound).
        if (head.content_length && max_bytes_ && *head.content_length <= *max_bytes_) {
            body_.reserve(*head.content_length);
        }
        return true;
    }

    bool on_body(std::string_view piece) override {
        body_.append(piece);
        return true;
    }

    std::string take() { return std::move(body_); }

  private:
    std::optional<std::size_t> max_bytes_;
    std::string body_;
};

}  // namespace

std::optional<std::string> HttpHead::value(std::string_view name) const {
    std::optional<std::string> found;
    for (const std::string& line : lines) {
        const std::string_view text = line;
        if (text.size() > name.size() && text[name.size()] == ':' &&
            starts_with_ignoring_case(text, name)) {
            found = std::string(trim(text.substr(name.size() + 1)));
        }
    }
    return found;
}

void http_get(const HttpRequest& request, HttpReceiver& receiver) {
    const auto parsed = parse_web_address(request.address);
    if (!parsed || !parsed->is_http()) {
        throw HttpError(Kind::not_http,
                        "Not an HTTP address: " + address_for_output(request.address));
    }
    // The server names itself in error texts; never with a password from the address.
    const std::string server = parsed->origin();
    // Once per process, before the first handle; thread-safe as a function-local static.
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(
        global_init == CURLE_OK ? curl_easy_init() : nullptr, &curl_easy_cleanup);
    if (!handle) {
        throw HttpError(Kind::no_client, "Cannot start the HTTP client");
    }
    const HeaderList header_lines = list_of(request.header_lines);
    const HeaderList icy_status =
        list_of(request.accept_icy_status ? std::vector<std::string>{"ICY 200 OK"}
                                          : std::vector<std::string>{});
    Transfer transfer;
    transfer.request = &request;
    transfer.receiver = &receiver;
    transfer.handle = handle.get();
    const HttpLimits& limits = request.limits;
    char detail[CURL_ERROR_SIZE] = "";
    CURL* const h = handle.get();
    set_option(h, CURLOPT_URL, request.address.c_str());
    // file:, ftp: and the rest never, not even through a redirection.
    set_option(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(h, CURLOPT_MAXREDIRS, limits.max_redirects);
    // The status line's reason phrase is part of an error text; HTTP/2 has none.
    set_option(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // No proxy from the environment: servers and streams are reached directly.
    set_option(h, CURLOPT_PROXY, "");
    set_option(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_time.count()));
    set_option(h, CURLOPT_TIMEOUT, static_cast<long>(limits.deadline.count()));
    set_option(h, CURLOPT_LOW_SPEED_LIMIT, limits.minimum_bytes_per_second);
    set_option(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.slow_time.count()));
    if (limits.max_body_bytes) {
        set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*limits.max_body_bytes));
    }
    if (header_lines) {
        set_option(h, CURLOPT_HTTPHEADER, header_lines.get());
    }
    if (icy_status) {
        set_option(h, CURLOPT_HTTP200ALIASES, icy_status.get());
    }
    if (!request.user_agent.empty()) {
        set_option(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    // Signals cannot time out name resolution in a program with threads.
    set_option(h, CURLOPT_NOSIGNAL, 1L);
    set_option(h, CURLOPT_ERRORBUFFER, detail);
    set_option(h, CURLOPT_HEADERFUNCTION, &on_header);
    set_option(h, CURLOPT_HEADERDATA, &transfer);
    set_option(h, CURLOPT_WRITEFUNCTION, &on_body);
    set_option(h, CURLOPT_WRITEDATA, &transfer);
    set_option(h, CURLOPT_SOCKOPTFUNCTION, &on_socket);
    set_option(h, CURLOPT_SOCKOPTDATA, &transfer);
    set_option(h, CURLOPT_PREREQFUNCTION, &on_connected);
    set_option(h, CURLOPT_PREREQDATA, &transfer);
    if (request.cancelled) {
        set_option(h, CURLOPT_NOPROGRESS, 0L);
        set_option(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        set_option(h, CURLOPT_XFERINFODATA, &transfer);
    }

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (transfer.stop == Transfer::Stop::receiver) {
        return;
    }
    if (code == CURLE_OK && !transfer.head_taken) {
        // The last answer was a redirection libcurl did not follow.
        transfer.stop = Transfer::Stop::status;
    }
    if (code != CURLE_OK || transfer.stop != Transfer::Stop::none) {
        throw failure(code, transfer, elapsed, server, detail);
    }
}

std::string http_get_body(const HttpRequest& request) {
    BodyCollector collector(request.limits.max_body_bytes);
    http_get(request, collector);
    return collector.take();
}
