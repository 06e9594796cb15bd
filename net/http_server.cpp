#include "net/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include <microhttpd.h>

#include "net/file_response.h"
#include "net/host_addresses.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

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

MHD_socket socket_of(MHD_Connection* connection) {
    return MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
}

// The body goes to the socket as it is, with no copy; the response holds it until sent.
MHD_Response* body_response(std::shared_ptr<const std::string> body) {
    if (!body || body->empty()) {
        return empty_response();
    }
    auto held = std::make_unique<std::shared_ptr<const std::string>>(std::move(body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*held)->size(), const_cast<char*>((*held)->data()),
        [](void* bytes) { delete static_cast<std::shared_ptr<const std::string>*>(bytes); },
        held.get());
    if (response != nullptr) {
        held.release();
    }
    return response;
}

MHD_Response* library_response(HttpResponse& answer) {
    MHD_Response* response =
        answer.file ? respond_with_file(answer.file.release(), answer.first, answer.length)
                    : body_response(std::move(answer.body));
    if (response == nullptr) {
        return nullptr;
    }
    for (const auto& [name, value] : answer.headers) {
        if (MHD_add_response_header(response, name.c_str(), value.c_str()) != MHD_YES) {
            MHD_destroy_response(response);
            return nullptr;
        }
    }
    return response;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(const char* name) const {
    const char* value = header_value(static_cast<MHD_Connection*>(connection_), name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return value;
}

struct HttpServer::Impl {
    HttpHandler handler;
    HttpLimits limits;
    AcceptPolicy accepts;
    std::optional<ListeningSocket> listening;
    int port = 0;
    MHD_Daemon* daemon = nullptr;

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

    void await_request_head(MHD_Connection* connection);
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
            impl->await_request_head(connection);
        } else {
            impl->forget(connection);
        }
    }
    // A request ended; on a connection that stays open the next one may follow.
    static void on_request_done(void* server, MHD_Connection* connection, void**,
                                MHD_RequestTerminationCode) {
        static_cast<Impl*>(server)->await_request_head(connection);
    }
    static MHD_Result on_accept(void* server, const sockaddr* address, socklen_t length) {
        const AcceptPolicy& accepts = static_cast<Impl*>(server)->accepts;
        return !accepts || accepts(numeric_address(address, static_cast<std::size_t>(length)))
                   ? MHD_YES
                   : MHD_NO;
    }
};

void HttpServer::Impl::await_request_head(MHD_Connection* connection) {
    const MHD_socket socket = socket_of(connection);
    const Clock::time_point due = Clock::now() + limits.request_head;
    std::lock_guard lock(mutex);
    connections.insert_or_assign(connection, Watched{socket, due});
    if (due < next_check) {
        next_check = due;
        changed.notify_all();
    }
}

void HttpServer::Impl::request_head_arrived(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    if (auto found = connections.find(connection); found != connections.end()) {
        found->second.head_due = kNever;
    }
}

void HttpServer::Impl::forget(MHD_Connection* connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
}

// Called with the mutex held. The library closes a socket only after it has told forget() so,
// under the same mutex: a socket cut off here is always still this connection's.
Clock::time_point HttpServer::Impl::cut_off_late_heads() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = kNever;
    for (auto& [connection, watched] : connections) {
        if (watched.head_due <= now) {
            shut_down_connection(static_cast<std::intptr_t>(watched.socket));
            watched.head_due = kNever;
        } else {
            next = std::min(next, watched.head_due);
        }
    }
    return next;
}

MHD_Result HttpServer::Impl::answer(MHD_Connection* connection, std::string_view url,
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
    try {
        HttpResponse answer = handler(HttpRequest(url, head, connection));
        return queue(connection, answer.status, library_response(answer));
    } catch (const std::exception&) {
        return MHD_NO;
    }
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, AcceptPolicy accepts)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->limits = limits;
    impl_->accepts = std::move(accepts);
}

HttpServer::~HttpServer() {
    if (impl_->daemon != nullptr) {
        MHD_stop_daemon(impl_->daemon);
    }
    if (impl_->listening) {
        close_listening_socket(impl_->listening->handle);
    }
}

int HttpServer::bind(const std::string& host, int port) {
    impl_->listening = listen_on(host, port);
    impl_->port = impl_->listening->port;
    return impl_->port;
}

int HttpServer::port() const {
    return impl_->port;
}

void HttpServer::start() {
    if (!impl_->listening) {
        throw ServerError("the server was not bound to a port");
    }
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) {
            return;
        }
    }
    const HttpLimits& limits = impl_->limits;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC;
    if (impl_->listening->ipv6) {
        flags |= MHD_USE_IPv6;
    }
    // From here the library owns the socket, also when it fails to start (it may have closed it).
    const auto listening = static_cast<MHD_socket>(impl_->listening->handle);
    impl_->listening.reset();
    impl_->daemon = MHD_start_daemon(
        flags, 0, &Impl::on_accept, impl_.get(), &Impl::on_request, impl_.get(),
        MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.idle.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connection_memory, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::on_connection, impl_.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_request_done,
        impl_.get(), MHD_OPTION_END);
    if (impl_->daemon == nullptr) {
        throw ServerError("the server could not start serving");
    }
}

void HttpServer::serve() {
    if (impl_->daemon == nullptr) {
        start();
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
    if (impl_->daemon != nullptr) {
        MHD_stop_daemon(std::exchange(impl_->daemon, nullptr));
    }
}

void HttpServer::stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
}
