#include "speech/file_server.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <microhttpd.h>

#include "base/diagnostics.h"
#include "base/text.h"
#include "net/host_addresses.h"
#include "speech/file_server_platform.h"
#include "speech/speech_request.h"

namespace {

constexpr const char* kFailureLine = "Whoops, webserver couldn't initialize. ";
constexpr std::string_view kServedPath = "/output.wav";
// A player asks for one range; a Range header with more parts than this is no player's, and is
// ignored (the whole file goes out, once).
constexpr std::size_t kMostRangeParts = 8;

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// What a GET with a Range header gets.
struct RangeChoice {
    enum Kind { whole, part, unsatisfiable } kind = whole;
    ByteRange range;
};

// The decimal number that is all of `text`, saturated at the largest value; nullopt when
// `text` is empty or holds anything but digits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
    }
    return value;
}

// Reads one part of a range set, "first-last", "first-" or "-suffix", for a file of `size`
// bytes: stores the bytes it selects in `selected` if it selects any. Returns false when the
// part is malformed.
bool read_range_part(std::string_view part, std::uint64_t size,
                     std::optional<ByteRange>& selected) {
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    const std::string_view first_text = part.substr(0, dash);
    const std::string_view last_text = part.substr(dash + 1);
    const std::optional<std::uint64_t> last = whole_number(last_text);
    if (first_text.empty()) {
        if (!last) {
            return false;
        }
        if (*last > 0 && size > 0) {
            selected = ByteRange{size - std::min(*last, size), size - 1};
        }
        return true;
    }
    const std::optional<std::uint64_t> first = whole_number(first_text);
    if (!first || (!last_text.empty() && (!last || *last < *first))) {
        return false;
    }
    if (*first < size) {
        selected = ByteRange{*first, last_text.empty() ? size - 1 : std::min(*last, size - 1)};
    }
    return true;
}

// The answer to "Range: `header`" for a file of `size` bytes. Only a single range (after
// overlapping and adjacent parts are merged) is answered as a part: a header that is malformed,
// has too many parts or selects several separate ranges gets the whole file.
RangeChoice choose_range(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!starts_with_ignoring_case(header, kUnit)) {
        return {};
    }
    header.remove_prefix(kUnit.size());
    std::vector<ByteRange> selected;
    std::size_t parts = 0;
    for (bool more = true; more;) {
        const auto comma = header.find(',');
        more = comma != std::string_view::npos;
        const std::string_view part = trim(header.substr(0, comma));
        header.remove_prefix(more ? comma + 1 : header.size());
        // Empty list elements are allowed and mean nothing.
        if (part.empty()) {
            continue;
        }
        std::optional<ByteRange> range;
        if (++parts > kMostRangeParts || !read_range_part(part, size, range)) {
            return {};
        }
        if (range) {
            selected.push_back(*range);
        }
    }
    if (parts == 0) {
        return {};
    }
    if (selected.empty()) {
        return {RangeChoice::unsatisfiable, {}};
    }
    std::sort(selected.begin(), selected.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    ByteRange merged = selected.front();
    for (const ByteRange& range : selected) {
        // `last` is below the size, so last + 1 cannot overflow.
        if (range.first > merged.last + 1) {
            return {};
        }
        merged.last = std::max(merged.last, range.last);
    }
    return {RangeChoice::part, merged};
}

MHD_Result queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    if (response == nullptr) {
        return MHD_NO;
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Response* empty_response() {
    return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
}

const char* header_value(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

bool has_body(MHD_Connection* connection) {
    const char* length = header_value(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return (length != nullptr && std::string_view(length) != "0") ||
           header_value(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

}  // namespace

struct FileServer::Impl {
    std::filesystem::path file;
    FileServerLimits limits;
    MHD_socket listening = MHD_INVALID_SOCKET;
    int port = 0;

    // The only peers accepted, when set; guarded by its own lock, because the library's accept
    // callback runs on its thread while start-up sets the list.
    std::mutex peers_mutex;
    std::optional<std::vector<std::string>> allowed_peers;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // Every open connection, with the time by which the head of its next request must have
    // arrived (kNever while a request is being answered).
    struct Watched {
        MHD_socket socket;
        Clock::time_point head_due;
    };
    std::unordered_map<MHD_Connection*, Watched> connections;
    // When serve() next looks at the connections; kNever while none waits for a request.
    Clock::time_point next_check = kNever;

    void await_request_head(MHD_Connection* connection, MHD_socket socket);
    void request_head_arrived(MHD_Connection* connection);
    void forget(MHD_Connection* connection);
    Clock::time_point cut_off_late_heads();
    MHD_Result answer(MHD_Connection* connection, std::string_view url, std::string_view method,
                      void** request);

    // The library's callbacks; `server` is the Impl.
    static MHD_Result on_request(void* server, MHD_Connection* connection, const char* url,
                                 const char* method, const char*, const char*, std::size_t*,
                                 void** request) {
        return static_cast<Impl*>(server)->answer(connection, url, method, request);
    }
    static void on_connection(void* server, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode event) {
        auto* impl = static_cast<Impl*>(server);
        if (event == MHD_CONNECTION_NOTIFY_STARTED) {
            impl->await_request_head(connection, socket_of(connection));
        } else {
            impl->forget(connection);
        }
    }
    // A request ended; on a connection that stays open the next one may follow.
    static void on_request_done(void* server, MHD_Connection* connection, void**,
                                MHD_RequestTerminationCode) {
        static_cast<Impl*>(server)->await_request_head(connection, socket_of(connection));
    }
    static MHD_Result on_accept(void* server, const sockaddr* address, socklen_t length) {
        return static_cast<Impl*>(server)->accepts(address, length) ? MHD_YES : MHD_NO;
    }
    bool accepts(const sockaddr* address, socklen_t length);
    static MHD_socket socket_of(MHD_Connection* connection) {
        return MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    }
};

bool FileServer::Impl::accepts(const sockaddr* address, socklen_t length) {
    std::lock_guard lock(peers_mutex);
    if (!allowed_peers) {
        return true;
    }
    const std::string peer = numeric_address(address, static_cast<std::size_t>(length));
    return std::find(allowed_peers->begin(), allowed_peers->end(), peer) != allowed_peers->end();
}

void FileServer::Impl::await_request_head(MHD_Connection* connection, MHD_socket socket) {
    const Clock::time_point due = Clock::now() + limits.request_head;
    std::lock_guard lock(mutex);
    connections.insert_or_assign(connection, Watched{socket, due});
    if (due < next_check) {
        next_check = due;
        changed.notify_all();
    }
}

void FileServer::Impl::request_head_arrived(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    if (auto found = connections.find(connection); found != connections.end()) {
        found->second.head_due = kNever;
    }
}

void FileServer::Impl::forget(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
}

// Called with the mutex held. The library closes a socket only after it has told forget() so,
// under the same mutex: a socket cut off here is always still this connection's.
Clock::time_point FileServer::Impl::cut_off_late_heads() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = kNever;
    for (auto& [connection, watched] : connections) {
        if (watched.head_due <= now) {
            cut_off_connection(watched.socket);
            watched.head_due = kNever;
        } else {
            next = std::min(next, watched.head_due);
        }
    }
    return next;
}

MHD_Result FileServer::Impl::answer(MHD_Connection* connection, std::string_view url,
                                    std::string_view method, void** request) {
    const bool get = method == MHD_HTTP_METHOD_GET;
    const bool head = method == MHD_HTTP_METHOD_HEAD;
    if (*request == nullptr) {
        *request = this;
        request_head_arrived(connection);
        // A GET or HEAD without a body is answered on the library's next call, which keeps the
        // connection open for further requests. Anything else is answered now: the library
        // then never reads the body and closes the connection after the answer.
        if ((get || head) && !has_body(connection)) {
            return MHD_YES;
        }
    }
    if (!get && !head) {
        MHD_Response* response = empty_response();
        if (response != nullptr) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        }
        return queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
    }
    if (url != kServedPath) {
        return queue(connection, MHD_HTTP_NOT_FOUND, empty_response());
    }
    // One open: a rename over the file while it is sent cannot mix two versions, because the
    // open file stays the version it was when opened.
    std::uint64_t size = 0;
    const int fd = open_file_to_send(file, size);
    if (fd < 0) {
        return queue(connection, MHD_HTTP_NOT_FOUND, empty_response());
    }
    RangeChoice choice;
    const char* range = header_value(connection, MHD_HTTP_HEADER_RANGE);
    // No validators are sent, so an If-Range can never match: it asks for the whole file.
    if (get && range != nullptr && header_value(connection, MHD_HTTP_HEADER_IF_RANGE) == nullptr) {
        choice = choose_range(range, size);
    }
    const std::string total = std::to_string(size);
    if (choice.kind == RangeChoice::unsatisfiable) {
        close_file_to_send(fd);
        MHD_Response* response = empty_response();
        if (response != nullptr) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                    ("bytes */" + total).c_str());
        }
        return queue(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, response);
    }
    const bool part = choice.kind == RangeChoice::part;
    const std::uint64_t first = part ? choice.range.first : 0;
    const std::uint64_t length = part ? choice.range.last - choice.range.first + 1 : size;
    MHD_Response* response = respond_with_file(fd, first, length);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "audio/wav");
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    if (part) {
        const std::string content_range = "bytes " + std::to_string(choice.range.first) + "-" +
                                          std::to_string(choice.range.last) + "/" + total;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, content_range.c_str());
    }
    return queue(connection, part ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK, response);
}

FileServer::FileServer(std::filesystem::path program_dir, FileServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(program_dir) / kSpeechFileName;
    impl_->limits = limits;
}

FileServer::~FileServer() {
    if (impl_->listening != MHD_INVALID_SOCKET) {
        close_listening_socket(impl_->listening);
    }
}

int FileServer::bind(const std::string& host, int port) {
    int bound = 0;
    impl_->listening = open_listening_socket(host, port, bound);
    impl_->port = bound;
    return bound;
}

int FileServer::port() const {
    return impl_->port;
}

void FileServer::allow_only(std::vector<std::string> peers) {
    std::lock_guard lock(impl_->peers_mutex);
    impl_->allowed_peers = std::move(peers);
}

void FileServer::serve() {
    if (impl_->listening == MHD_INVALID_SOCKET) {
        throw FileServerError("the server was not bound to a port");
    }
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) {
            return;
        }
    }
    const FileServerLimits& limits = impl_->limits;
    // From here the library owns the socket, also when it fails to start (it may have closed it).
    const MHD_socket listening = std::exchange(impl_->listening, MHD_INVALID_SOCKET);
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC, 0, &Impl::on_accept,
        impl_.get(), &Impl::on_request, impl_.get(), MHD_OPTION_LISTEN_SOCKET, listening,
        MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits.connections_per_address, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idle.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.connection_memory, MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, impl_.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_request_done, impl_.get(), MHD_OPTION_END);
    if (daemon == nullptr) {
        throw FileServerError("the server could not start serving");
    }
    {
        // The library has no time limit for a request's head, only for silence: a peer that
        // sends a header line now and then would hold its connection for ever.
        std::unique_lock lock(impl_->mutex);
        while (!impl_->stopping) {
            impl_->next_check = impl_->cut_off_late_heads();
            if (impl_->next_check == kNever) {
                impl_->changed.wait(lock);
            } else {
                impl_->changed.wait_until(lock, impl_->next_check);
            }
        }
    }
    MHD_stop_daemon(daemon);
}

void FileServer::stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
}

std::string bind_failure_reason(int error, int port) {
    std::string reason = error ? std::strerror(error) : "cannot open the port";
    if ((error == EACCES || error == EPERM) && port > 0 && port < 1024) {
        reason += " (port " + std::to_string(port) +
                  " needs root, or the bind capability: setcap 'cap_net_bind_service=+ep' on the "
                  "program)";
    }
    return reason;
}

std::shared_ptr<FileServer> start_file_server(const std::filesystem::path& program_dir, int port,
                                              const std::string& host, int fallback_port) {
    print_line("Launching the webserver on port " + std::to_string(port) + "...");
    print_line("");
    auto server = std::make_shared<FileServer>(program_dir);
    try {
        try {
            server->bind(host, port);
        } catch (const FileServerError& error) {
            if (fallback_port <= 0 || fallback_port == port) {
                throw;
            }
            print_line("The webserver cannot open port " + std::to_string(port) + " (" +
                       error.what() + "): it listens on port " + std::to_string(fallback_port) +
                       " instead");
            server->bind(host, fallback_port);
        }
    } catch (const FileServerError& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    try {
        std::thread([server] {
            try {
                server->serve();
            } catch (const FileServerError& error) {
                print_line(std::string(kFailureLine) + error.what());
            }
        }).detach();
    } catch (const std::system_error& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    return server;
}
