#include "stations/directory_download.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "net/web_address.h"

namespace {

// Bounds on what a directory server may make the download cost. A slow or endless server must
// not hold start-up for long: the whole exchange, redirects included, has one deadline, and a
// transfer that stays under the minimum rate ends earlier.
constexpr long kConnectSeconds = 5;
constexpr long kMinimumBytesPerSecond = 1024;
constexpr long kSlowSeconds = 5;
constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 10;

// What libcurl's callbacks learn about one download.
struct Transfer {
    enum class Stop { none, headers_too_large, body_too_large, not_ok };

    CURL* handle = nullptr;
    std::size_t max_bytes = 0;
    std::string body;
    // Header bytes of every response so far, redirects included.
    std::size_t header_bytes = 0;
    // Status and reason phrase of the latest response's status line.
    long status = 0;
    std::string reason;
    // True from a new socket until its connection is made: tells a connect time-out apart.
    bool connecting = false;
    Stop stop = Stop::none;
};

// Parses a status line such as "HTTP/1.1 404 Not Found\r\n"; other header lines are left alone.
void read_status_line(std::string_view line, Transfer& transfer) {
    if (!line.starts_with("HTTP/")) {
        return;
    }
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
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
    }
    transfer.status = status;
    transfer.reason = reason;
}

// libcurl hands over one whole header line per call; a count other than `length` ends the
// transfer.
std::size_t on_header(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (length > kMaxHeaderBytes - transfer.header_bytes) {
        transfer.stop = Transfer::Stop::headers_too_large;
        return 0;
    }
    transfer.header_bytes += length;
    read_status_line(std::string_view(data, length), transfer);
    return length;
}

std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Bodies of followed redirects never get here; an error page is not worth reading.
    if (transfer.status != 200) {
        transfer.stop = Transfer::Stop::not_ok;
        return 0;
    }
    if (length > transfer.max_bytes - transfer.body.size()) {
        transfer.stop = Transfer::Stop::body_too_large;
        return 0;
    }
    if (transfer.body.empty()) {
        // One allocation for the whole document when the server announces its size (libcurl
        // has already refused a size over the bound).
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && static_cast<std::size_t>(announced) <= transfer.max_bytes) {
            transfer.body.reserve(static_cast<std::size_t>(announced));
        }
    }
    transfer.body.append(data, length);
    return length;
}

int on_socket(void* user, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(user)->connecting = true;
    return CURL_SOCKOPT_OK;
}

int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connecting = false;
    return CURL_PREREQFUNC_OK;
}

// "64 MiB", "256 KiB" or "100 bytes": the bound as a person reads it.
std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string failure_text(CURLcode code, const Transfer& transfer,
                         std::chrono::steady_clock::duration elapsed, const std::string& server,
                         const DownloadLimits& limits, const char* detail) {
    const auto too_large = [&] {
        return "The " + std::string(limits.document_name) + " from " + server + " is larger than " +
               size_text(limits.max_bytes);
    };
    const auto headers_too_large = [&] {
        return "The answer from " + server + " has more than " +
               std::to_string(kMaxHeaderBytes >> 10) + " KiB of header lines";
    };
    const auto no_answer = [&] {
        return "No complete answer from " + server + " (nothing arrived for " +
               std::to_string(kSlowSeconds) + " seconds, or the connection was closed)";
    };
    switch (transfer.stop) {
        case Transfer::Stop::headers_too_large:
            return headers_too_large();
        case Transfer::Stop::body_too_large:
            return too_large();
        case Transfer::Stop::not_ok:
        case Transfer::Stop::none:
            break;
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to " + server;
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl gives one code for all its time limits.
            if (elapsed >= std::chrono::seconds(limits.deadline_seconds)) {
                return "No complete answer from " + server + " within " +
                       std::to_string(limits.deadline_seconds) + " seconds";
            }
            if (transfer.connecting) {
                return "No connection to " + server + " within " + std::to_string(kConnectSeconds) +
                       " seconds";
            }
            if (transfer.header_bytes == 0) {
                return no_answer();
            }
            return "The answer from " + server + " came slower than " +
                   std::to_string(kMinimumBytesPerSecond >> 10) + " KB/s for " +
                   std::to_string(kSlowSeconds) + " seconds";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return no_answer();
        case CURLE_SEND_ERROR:
            return "Cannot send the request to " + server;
        case CURLE_FILESIZE_EXCEEDED:
            return too_large();
        case CURLE_OUT_OF_MEMORY:
            // libcurl's word for one header line over its own bound (100 KB).
            if (transfer.body.empty()) {
                return headers_too_large();
            }
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            return "Too many redirections from " + server;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The address itself was checked: a redirection led elsewhere.
            return "A redirection from " + server + " leads to an address that is not HTTP";
        default:
            break;
    }
    return "Download from " + server + " failed (" + (*detail ? detail : curl_easy_strerror(code)) +
           ")";
}

// Sets an option whose failure would leave the download without one of its bounds.
template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw DownloadError("The HTTP client lacks a needed option (" +
                            std::to_string(static_cast<int>(option)) + ")");
    }
}

}  // namespace

std::string download_document(const std::string& address, const DownloadLimits& limits) {
    const auto parsed = parse_web_address(address);
    if (!parsed || !parsed->is_http()) {
        throw DownloadError("Not an HTTP address: " + address_for_output(address));
    }
    // The server names itself in error texts; never with a password from the address.
    const std::string server = parsed->origin();
    // Once per process, before the first handle; thread-safe as a function-local static.
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(
        global_init == CURLE_OK ? curl_easy_init() : nullptr, &curl_easy_cleanup);
    if (!handle) {
        throw DownloadError("Cannot start the HTTP client");
    }
    Transfer transfer;
    transfer.handle = handle.get();
    transfer.max_bytes = limits.max_bytes;
    char detail[CURL_ERROR_SIZE] = "";
    CURL* const h = handle.get();
    set_option(h, CURLOPT_URL, address.c_str());
    // file:, ftp: and the rest never, not even through a redirection.
    set_option(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The status line's reason phrase is part of an error text; HTTP/2 has none.
    set_option(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // No proxy from the environment: the directory server is reached directly.
    set_option(h, CURLOPT_PROXY, "");
    set_option(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    set_option(h, CURLOPT_TIMEOUT, limits.deadline_seconds);
    set_option(h, CURLOPT_LOW_SPEED_LIMIT, kMinimumBytesPerSecond);
    set_option(h, CURLOPT_LOW_SPEED_TIME, kSlowSeconds);
    set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_bytes));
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

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (transfer.stop == Transfer::Stop::not_ok || (code == CURLE_OK && transfer.status != 200)) {
        throw DownloadError("HTTP Error " + std::to_string(transfer.status) + ": " +
                            transfer.reason);
    }
    if (code == CURLE_URL_MALFORMAT) {
        throw DownloadError("Not a usable HTTP address: " + address_for_output(address));
    }
    if (code != CURLE_OK) {
        throw DownloadError(failure_text(code, transfer, elapsed, server, limits, detail));
    }
    return std::move(transfer.body);
}
